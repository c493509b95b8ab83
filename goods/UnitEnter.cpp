#include "goods/UnitEnter.h"

#include "app/Session.h"
#include "checkout/KeyPress.h"
#include "goods/Barcodes.h"
#include "goods/GoodsValues.h"
#include "goods/LabelFill.h"
#include "goods/StockIn.h"
#include "platform/Platform.h"
#include "platform/PrinterChoice.h"
#include "reports/UnitData.h"
#include "reports/UnitSell.h"
#include "services/Bounds.h"
#include "services/Json.h"
#include "services/ServerApi.h"
#include "services/ServerReplies.h"
#include "services/UDm.h"
#include "services/uGetDataThread.h"
#include "settings/UnitApi.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kNotSubmitted = QStringLiteral("(暂未提交)");
const QString kTip = QStringLiteral("提示");
const QString kFillInToSubmit = QStringLiteral("请填写好以上数据信息再点击提交按钮");
const QString kFillInToPrint = QStringLiteral("请填写好以上数据信息再点击打印预览");

const QStringList kDesignCategories{
    QStringLiteral("食品"),   QStringLiteral("饮料"),     QStringLiteral("水果"),
    QStringLiteral("蔬菜"),   QStringLiteral("鱼肉类"),   QStringLiteral("化妆品"),
    QStringLiteral("男装"),   QStringLiteral("女装"),     QStringLiteral("童装"),
    QStringLiteral("五金"),   QStringLiteral("家电电器"), QStringLiteral("装修材料"),
    QStringLiteral("工艺品"), QStringLiteral("学习工具"), QStringLiteral("书籍"),
    QStringLiteral("其它")};

const QStringList kUnits{
    QStringLiteral("个"), QStringLiteral("条"),   QStringLiteral("瓶"),   QStringLiteral("件"),
    QStringLiteral("Kg"), QStringLiteral("袋"),   QStringLiteral("盒"),   QStringLiteral("箱"),
    QStringLiteral("台"), QStringLiteral("米/m"), QStringLiteral("升/L"), QStringLiteral("张"),
    QStringLiteral("双"), QStringLiteral("本"),   QStringLiteral("台"),   QStringLiteral("支"),
    QStringLiteral("套"), QStringLiteral("把"),   QStringLiteral("副"),   QStringLiteral("对"),
    QStringLiteral("扎"), QStringLiteral("捆"),   QStringLiteral("束")};

// A group box with a two-column form grid, and named labels and edits made inside it.
struct FormBox
{
    FormBox(const QString& title, const QString& name, QWidget* parent)
        : box(new QGroupBox(title, parent)), grid(new QGridLayout(box))
    {
        box->setObjectName(name);
        grid->setContentsMargins(16, 18, 16, 14);
        grid->setHorizontalSpacing(10);
        grid->setVerticalSpacing(9);
        grid->setColumnStretch(1, 1);
        grid->setColumnStretch(3, 1);
    }
    QLabel* label(const QString& name, const QString& text) const
    {
        auto* l = new QLabel(text, box);
        l->setObjectName(name);
        return l;
    }
    QLineEdit* edit(const QString& name) const
    {
        auto* e = new QLineEdit(box);
        e->setObjectName(name);
        return e;
    }

    QGroupBox* box;
    QGridLayout* grid;
};

// The fixed category list of online accounts whose user is not a phone number.
QStringList fixedCategories(bool withOther)
{
    QStringList list{QStringLiteral("食品"),     QStringLiteral("饮料"),   QStringLiteral("水果"),
                     QStringLiteral("蔬菜"),     QStringLiteral("鱼肉类"), QStringLiteral("化妆品"),
                     QStringLiteral("男装"),     QStringLiteral("女装"),   QStringLiteral("童装"),
                     QStringLiteral("老年装"),   QStringLiteral("五金"),   QStringLiteral("家电电器"),
                     QStringLiteral("装修材料"), QStringLiteral("工艺品"), QStringLiteral("学习工具"),
                     QStringLiteral("书籍")};
    if (withOther)
        list.append(QStringLiteral("其它"));
    return list;
}

void tip(const QString& caption, const QString& text)
{
    DM->Tip(caption, text);
}

void messageBox(const QString& caption, const QString& text)
{
    platform::get<platform::MessageBoxes>().show(caption, text);
}

bool isDigit(QChar key)
{
    return key >= u'0' && key <= u'9';
}

QLabel* hintLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: #8a94a6;"));
    return label;
}

// The row under a label kind's fields: its preview and print buttons and the hint that a print
// needs no preview.
struct PrintRow
{
    QPushButton* preview;
    QPushButton* print;
    QLabel* hint;
    QHBoxLayout* layout;
};

PrintRow printRow(QWidget* box, const QString& previewName, const QString& printName, const QString& hintName)
{
    PrintRow row{new QPushButton(QStringLiteral("预览"), box), new QPushButton(QStringLiteral("打印"), box),
                 hintLabel(QStringLiteral("(可直接打印不用预览)"), box), new QHBoxLayout};
    row.preview->setObjectName(previewName);
    row.print->setObjectName(printName);
    row.hint->setObjectName(hintName);
    row.layout->setSpacing(8);
    row.layout->addWidget(row.preview);
    row.layout->addWidget(row.print);
    row.layout->addSpacing(6);
    row.layout->addWidget(row.hint);
    row.layout->addStretch(1);
    return row;
}

// Finds the item whose text equals `name`. When there is none the box goes back to what it showed
// before, so what the clerk sees stays the category that will be submitted.
bool selectItem(QComboBox* box, const QString& name)
{
    const int previousIndex = box->currentIndex();
    const QString previousText = box->currentText();
    for (int i = 0; i < box->count(); ++i) {
        box->setCurrentIndex(i);
        if (box->itemText(i) == name)
            return true;
    }
    box->setCurrentIndex(previousIndex);
    if (box->isEditable())
        box->setEditText(previousText);
    return false;
}

// The categories of a pconeList or pctwoList reply.
QList<replies::Category> categoriesOf(const QString& reply)
{
    return replies::ReadCategories(Json::parseObject(reply));
}

// The id of the category of that name, or the given id when the list has none of that name.
QString idOf(const QList<replies::Category>& categories, const QString& name, const QString& otherwise)
{
    QString id = otherwise;
    for (const replies::Category& category : categories)
        if (category.name == name)
            id = category.id;
    return id;
}

} // namespace

TFormEnter::TFormEnter(QWidget* parent)
    : QWidget(parent), m_programFolder(QCoreApplication::applicationDirPath()),
      m_printerNames(platform::SystemPrinterNames())
{
    setObjectName(QStringLiteral("TFormEnter"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    buildToolbar();
    root->addWidget(dxBarManager1Bar1);
    auto* body = new QHBoxLayout;
    body->setContentsMargins(12, 6, 12, 12);
    body->setSpacing(12);
    body->addWidget(buildEntryBox(), 11);
    body->addWidget(buildDesignBox(), 10);
    root->addLayout(body, 1);

    // The clerk's order: code, name and category, then quantity and prices, then submit.
    const QList<QWidget*> tabOrder{edt_tiaoma,  btn_tiaoma, edt_mingcheng, cbb_yijifenlei,
                                   cbb_fenlei,  cbb_danwei, edt_xinzeng,   edt_jinjia,
                                   edt_shoujia, chk_zhekou, edt_zhekou,    btn_tijiao};
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);

    frxrprt1.setBeforePrint([this](platform::LabelObject& object) { frxrprt1BeforePrint(object); });

    keypress::Install(
        edt_tiaoma, [this](QChar& key) { edt_tiaomaKeyPress(key); }, false);
    keypress::Install(
        edt_xinzeng, [this](QChar& key) { edt_xinzengKeyPress(key); }, false);
    keypress::Install(
        edt_jinjia, [this](QChar& key) { edt_jinjiaKeyPress(key); }, false);
    for (QLineEdit* edit : {edt_dadayinshu, Edit_xiaodayinshu})
        keypress::Install(
            edit, [this](QChar& key) { edt_dadayinshuKeyPress(key); }, false);
    // Pasted or dropped text is held to what the keys may type.
    for (QLineEdit* edit : {edt_tiaoma, edt_xinzeng, edt_dadayinshu, Edit_xiaodayinshu})
        keypress::Restrict(edit, keypress::Accepts::Digits);
    keypress::Restrict(edt_jinjia, keypress::Accepts::Price);
    // Whatever the clerk types or pastes into the barcode field is what the 90*30 label prints.
    connect(edt_tiaoma, &QLineEdit::textEdited, this, [this](const QString& text) {
        Edit_barcode->setText(text);
        lbl_tijiao->setText(kNotSubmitted);
    });
    connect(btn_tiaoma, &QPushButton::clicked, this, &TFormEnter::btn_tiaomaClick);
    connect(btn_tijiao, &QPushButton::clicked, this, &TFormEnter::btn_tijiaoClick);
    connect(cbb_yijifenlei, &QComboBox::activated, this, &TFormEnter::cbb_yijifenleiChange);
    connect(cbb_fenlei, &QComboBox::activated, this, &TFormEnter::cbb_fenleiChange);
    connect(RadioButton_xiao, &QRadioButton::clicked, this, &TFormEnter::RadioButton_xiaoClick);
    connect(RadioButton_da, &QRadioButton::clicked, this, &TFormEnter::RadioButton_daClick);
    connect(Button_xiaoyulan, &QPushButton::clicked, this, &TFormEnter::Button_xiaoyulanClick);
    connect(Button_xiaodayin, &QPushButton::clicked, this, &TFormEnter::Button_xiaodayinClick);
    connect(Button_dayulan, &QPushButton::clicked, this, &TFormEnter::Button_dayulanClick);
    connect(Button_dadayin, &QPushButton::clicked, this, &TFormEnter::Button_dadayinClick);
    connect(dxBarLargeButton2, &QToolButton::clicked, this, &TFormEnter::dxBarLargeButton2Click);
    connect(dxBarLargeButton5, &QToolButton::clicked, this, &TFormEnter::dxBarLargeButton5Click);
    connect(dxBarLargeButton4, &QToolButton::clicked, this, &TFormEnter::dxBarLargeButton4Click);
}

void TFormEnter::buildToolbar()
{
    dxBarManager1Bar1 = new QToolBar(this);
    dxBarManager1Bar1->setObjectName(QStringLiteral("enterToolBar"));
    dxBarManager1Bar1->setMovable(false);
    dxBarManager1Bar1->setStyleSheet(QStringLiteral(
        "QToolBar#enterToolBar { background: #eef3fb; border: none; border-bottom: 1px solid #d0d7e2;"
        " padding: 6px 10px; spacing: 8px; }"
        "QToolBar#enterToolBar QToolButton { color: #2459ad; font-weight: bold; font-size: 11pt;"
        " border: 1px solid transparent; border-radius: 6px; padding: 8px 18px; }"
        "QToolBar#enterToolBar QToolButton:hover { background: white; border: 1px solid #c5cfdc; }"
        "QToolBar#enterToolBar QToolButton:checked { background: white; border: 1px solid #2f6fcf; }"));
    auto addButton = [this](const QString& name, const QString& caption) {
        auto* button = new QToolButton(dxBarManager1Bar1);
        button->setObjectName(name);
        button->setText(caption);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        dxBarManager1Bar1->addWidget(button);
        return button;
    };
    dxBarLargeButton1 = addButton(QStringLiteral("dxBarLargeButton1"), QStringLiteral("商品入库"));
    // The stock-in page is the one this window shows: its button stays marked.
    dxBarLargeButton1->setCheckable(true);
    dxBarLargeButton1->setChecked(true);
    connect(dxBarLargeButton1, &QToolButton::clicked, dxBarLargeButton1,
            [this] { dxBarLargeButton1->setChecked(true); });
    dxBarLargeButton2 = addButton(QStringLiteral("dxBarLargeButton2"), QStringLiteral("经营数据分析"));
    dxBarLargeButton5 = addButton(QStringLiteral("dxBarLargeButton5"), QStringLiteral("绩效考核"));
    auto* spacer = new QWidget(dxBarManager1Bar1);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    dxBarManager1Bar1->addWidget(spacer);
    dxBarLargeButton4 = addButton(QStringLiteral("dxBarLargeButton4"), QStringLiteral("接口设置"));
}

QGroupBox* TFormEnter::buildEntryBox()
{
    const FormBox form(QStringLiteral("入库信息   小标签打印"), QStringLiteral("GroupBox1"), this);
    GroupBox1 = form.box;
    QGridLayout* grid = form.grid;
    const auto label = [&form](const QString& name, const QString& text) { return form.label(name, text); };
    const auto edit = [&form](const QString& name) { return form.edit(name); };

    Label19 = label(QStringLiteral("Label19"), QStringLiteral("一级分类:"));
    cbb_yijifenlei = new QComboBox(GroupBox1);
    cbb_yijifenlei->setObjectName(QStringLiteral("cbb_yijifenlei"));
    cbb_yijifenlei->addItem(QString());
    cbb_yijifenlei->setCurrentIndex(0);
    cbb_yijifenlei->setEnabled(false);
    Label20 = hintLabel(QStringLiteral("(单机模式下无一级分类)"), GroupBox1);
    Label20->setObjectName(QStringLiteral("Label20"));
    grid->addWidget(Label19, 0, 0);
    grid->addWidget(cbb_yijifenlei, 0, 1);
    grid->addWidget(Label20, 0, 2, 1, 2);

    lbl1 = label(QStringLiteral("lbl1"), QStringLiteral("商品分类:"));
    cbb_fenlei = new QComboBox(GroupBox1);
    cbb_fenlei->setObjectName(QStringLiteral("cbb_fenlei"));
    cbb_fenlei->setEditable(true);
    cbb_fenlei->setInsertPolicy(QComboBox::NoInsert);
    cbb_fenlei->addItems(kDesignCategories);
    cbb_fenlei->setCurrentIndex(0);
    cbb_fenlei->setEditText(QStringLiteral("食品"));
    lbl6 = label(QStringLiteral("lbl6"), QStringLiteral("计量单位:"));
    cbb_danwei = new QComboBox(GroupBox1);
    cbb_danwei->setObjectName(QStringLiteral("cbb_danwei"));
    cbb_danwei->setEditable(true);
    cbb_danwei->setInsertPolicy(QComboBox::NoInsert);
    cbb_danwei->addItems(kUnits);
    cbb_danwei->setCurrentIndex(0);
    grid->addWidget(lbl1, 1, 0);
    grid->addWidget(cbb_fenlei, 1, 1);
    grid->addWidget(lbl6, 1, 2);
    grid->addWidget(cbb_danwei, 1, 3);

    lbl2 = label(QStringLiteral("lbl2"), QStringLiteral("商品名称:"));
    edt_mingcheng = edit(QStringLiteral("edt_mingcheng"));
    grid->addWidget(lbl2, 2, 0);
    grid->addWidget(edt_mingcheng, 2, 1, 1, 3);

    lbl3 = label(QStringLiteral("lbl3"), QStringLiteral("商品条码:"));
    edt_tiaoma = edit(QStringLiteral("edt_tiaoma"));
    btn_tiaoma = new QPushButton(QStringLiteral("一键生成"), GroupBox1);
    btn_tiaoma->setObjectName(QStringLiteral("btn_tiaoma"));
    grid->addWidget(lbl3, 3, 0);
    grid->addWidget(edt_tiaoma, 3, 1, 1, 2);
    grid->addWidget(btn_tiaoma, 3, 3, Qt::AlignLeft);
    Label21 = hintLabel(QStringLiteral("输入条码后 enter键回车 可进行查询"), GroupBox1);
    Label21->setObjectName(QStringLiteral("Label21"));
    grid->addWidget(Label21, 4, 1, 1, 3);

    lbl5 = label(QStringLiteral("lbl5"), QStringLiteral("库存数量:"));
    edt_kucun = edit(QStringLiteral("edt_kucun"));
    edt_kucun->setEnabled(false);
    edt_kucun->setStyleSheet(QStringLiteral("QLineEdit:disabled { background: #f0f3f7; color: #1f2933; }"));
    lbl4 = label(QStringLiteral("lbl4"), QStringLiteral("新增入库:"));
    edt_xinzeng = edit(QStringLiteral("edt_xinzeng"));
    grid->addWidget(lbl5, 5, 0);
    grid->addWidget(edt_kucun, 5, 1);
    grid->addWidget(lbl4, 5, 2);
    grid->addWidget(edt_xinzeng, 5, 3);

    lbl9 = label(QStringLiteral("lbl9"), QStringLiteral("商品进价:"));
    edt_jinjia = edit(QStringLiteral("edt_jinjia"));
    lbl10 = label(QStringLiteral("lbl10"), QStringLiteral("商品售价:"));
    edt_shoujia = edit(QStringLiteral("edt_shoujia"));
    grid->addWidget(lbl9, 6, 0);
    grid->addWidget(edt_jinjia, 6, 1);
    grid->addWidget(lbl10, 6, 2);
    grid->addWidget(edt_shoujia, 6, 3);

    chk_zhekou = new QCheckBox(QStringLiteral("设置会员折后价:"), GroupBox1);
    chk_zhekou->setObjectName(QStringLiteral("chk_zhekou"));
    edt_zhekou = edit(QStringLiteral("edt_zhekou"));
    grid->addWidget(chk_zhekou, 7, 0, 1, 2, Qt::AlignRight);
    grid->addWidget(edt_zhekou, 7, 2, 1, 2);

    btn_tijiao = new QPushButton(QStringLiteral("提交"), GroupBox1);
    btn_tijiao->setObjectName(QStringLiteral("btn_tijiao"));
    btn_tijiao->setMinimumWidth(120);
    lbl_tijiao = new QLabel(kNotSubmitted, GroupBox1);
    lbl_tijiao->setObjectName(QStringLiteral("lbl_tijiao"));
    lbl_tijiao->setStyleSheet(QStringLiteral("color: #d93025; font-weight: bold;"));
    auto* submitRow = new QHBoxLayout;
    submitRow->addWidget(btn_tijiao);
    submitRow->addSpacing(10);
    submitRow->addWidget(lbl_tijiao);
    submitRow->addStretch(1);
    grid->addLayout(submitRow, 8, 1, 1, 3);

    auto* line = new QFrame(GroupBox1);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: #d0d7e2;"));
    grid->addWidget(line, 9, 0, 1, 4);

    RadioButton_xiao = new QRadioButton(QStringLiteral("选择小标签打印"), GroupBox1);
    RadioButton_xiao->setObjectName(QStringLiteral("RadioButton_xiao"));
    RadioButton_xiao->setAutoExclusive(false);
    grid->addWidget(RadioButton_xiao, 10, 0, 1, 2);

    Label15 = hintLabel(QStringLiteral("标签规格"), GroupBox1);
    Label15->setObjectName(QStringLiteral("Label15"));
    ComboBox_xiao = new QComboBox(GroupBox1);
    ComboBox_xiao->setObjectName(QStringLiteral("ComboBox_xiao"));
    ComboBox_xiao->setEditable(true);
    ComboBox_xiao->setInsertPolicy(QComboBox::NoInsert);
    ComboBox_xiao->addItems({SmallSize2515, SmallSize4030});
    ComboBox_xiao->setCurrentIndex(0);
    Label16 = label(QStringLiteral("Label16"), QStringLiteral("打印数量:"));
    Edit_xiaodayinshu = edit(QStringLiteral("Edit_xiaodayinshu"));
    grid->addWidget(Label15, 11, 0);
    grid->addWidget(ComboBox_xiao, 11, 1);
    grid->addWidget(Label16, 11, 2);
    grid->addWidget(Edit_xiaodayinshu, 11, 3);

    const PrintRow small = printRow(GroupBox1, QStringLiteral("Button_xiaoyulan"),
                                    QStringLiteral("Button_xiaodayin"), QStringLiteral("Label17"));
    Button_xiaoyulan = small.preview;
    Button_xiaodayin = small.print;
    Label17 = small.hint;
    grid->addLayout(small.layout, 12, 1, 1, 3);
    ComboBox_xiaoprinter = labelPrinterBox(QStringLiteral("ComboBox_xiaoprinter"), GroupBox1);
    grid->addWidget(hintLabel(QStringLiteral("标签打印机:"), GroupBox1), 13, 0);
    grid->addWidget(ComboBox_xiaoprinter, 13, 1, 1, 3);
    grid->setRowStretch(14, 1);

    for (QLabel* l : GroupBox1->findChildren<QLabel*>())
        if (l != lbl_tijiao)
            l->setMinimumHeight(24);
    return GroupBox1;
}

QGroupBox* TFormEnter::buildDesignBox()
{
    const FormBox form(QStringLiteral("90*30标签设计"), QStringLiteral("scGPGroupBox1"), this);
    scGPGroupBox1 = form.box;
    QGridLayout* grid = form.grid;
    const auto label = [&form](const QString& name, const QString& text) { return form.label(name, text); };
    const auto edit = [&form](const QString& name) { return form.edit(name); };

    Label1 = label(QStringLiteral("Label1"), QStringLiteral("标题:"));
    Edit_title = edit(QStringLiteral("Edit_title"));
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(Edit_title, 0, 1, 1, 3);

    // Free lines 1 to 6 on the left, 7 to 11 on the right.
    for (int i = 0; i < 11; ++i) {
        auto* l = label(QStringLiteral("Label%1").arg(i + 2), QStringLiteral("第%1行:").arg(i + 1));
        auto* e = edit(QStringLiteral("Edit%1").arg(i + 1));
        lineLabels.append(l);
        lineEdits.append(e);
        const int row = 1 + (i < 6 ? i : i - 6);
        const int column = i < 6 ? 0 : 2;
        grid->addWidget(l, row, column);
        grid->addWidget(e, row, column + 1);
    }

    Label13 = label(QStringLiteral("Label13"), QStringLiteral("零售价:"));
    Label13->setStyleSheet(QStringLiteral("color: #d93025; font-weight: bold;"));
    Edit_lingshoujia = edit(QStringLiteral("Edit_lingshoujia"));
    Label14 = label(QStringLiteral("Label14"), QStringLiteral("条码:"));
    Edit_barcode = edit(QStringLiteral("Edit_barcode"));
    grid->addWidget(Label13, 7, 0);
    grid->addWidget(Edit_lingshoujia, 7, 1);
    grid->addWidget(Label14, 7, 2);
    grid->addWidget(Edit_barcode, 7, 3);

    lbl8 = label(QStringLiteral("lbl8"), QStringLiteral("打印数量:"));
    edt_dadayinshu = edit(QStringLiteral("edt_dadayinshu"));
    grid->addWidget(lbl8, 8, 0);
    grid->addWidget(edt_dadayinshu, 8, 1);

    auto* line = new QFrame(scGPGroupBox1);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: #d0d7e2;"));
    grid->addWidget(line, 9, 0, 1, 4);

    RadioButton_da = new QRadioButton(QStringLiteral("选择90*30标签打印"), scGPGroupBox1);
    RadioButton_da->setObjectName(QStringLiteral("RadioButton_da"));
    RadioButton_da->setAutoExclusive(false);
    grid->addWidget(RadioButton_da, 10, 0, 1, 4);

    const PrintRow large = printRow(scGPGroupBox1, QStringLiteral("Button_dayulan"),
                                    QStringLiteral("Button_dadayin"), QStringLiteral("Label18"));
    Button_dayulan = large.preview;
    Button_dadayin = large.print;
    Label18 = large.hint;
    grid->addLayout(large.layout, 11, 0, 1, 4);
    ComboBox_daprinter = labelPrinterBox(QStringLiteral("ComboBox_daprinter"), scGPGroupBox1);
    auto* printerRow = new QHBoxLayout;
    printerRow->addWidget(hintLabel(QStringLiteral("标签打印机:"), scGPGroupBox1));
    printerRow->addWidget(ComboBox_daprinter, 1);
    grid->addLayout(printerRow, 12, 0, 1, 4);
    grid->setRowStretch(13, 1);
    return scGPGroupBox1;
}

void TFormEnter::PrepareForUser()
{
    Edit_title->setText(ReadIniValue(ConfigPath, DesignSection, QStringLiteral("Edit_title")));
    Edit_lingshoujia->setText(ReadIniValue(ConfigPath, DesignSection, QStringLiteral("Edit_lingshoujia")));
    for (int i = 0; i < lineEdits.size(); ++i)
        lineEdits[i]->setText(ReadIniValue(ConfigPath, DesignSection, QStringLiteral("Edit%1").arg(i + 1)));
    fillLabelPrinters();
    edt_tiaoma->setFocus();
    setWindowTitle(QStringLiteral("入库数据管理"));
    prepareCategories();
}

void TFormEnter::prepareCategories()
{
    if (IsStandalone()) {
        if (CurrentRole == u"boss")
            tip(QStringLiteral("您好"), QStringLiteral("单机模式已启动"));
        else if (CurrentRole == u"enter")
            tip(QStringLiteral("警告"), QStringLiteral("用户类型错误"));
        return;
    }
    cbb_yijifenlei->setEnabled(true);
    Label20->setVisible(false);
    if (!IsPhoneUser()) {
        cbb_yijifenlei->setEnabled(false);
        cbb_fenlei->clear();
        cbb_fenlei->addItems(fixedCategories(CurrentRole == u"boss"));
        cbb_fenlei->setCurrentIndex(1);
        return;
    }
    QString parentId;
    cbb_yijifenlei->clear();
    const QString first = RequestText(api::pconeList());
    if (!first.isEmpty()) {
        const QList<replies::Category> categories = categoriesOf(first);
        if (categories.isEmpty()) {
            tip(QStringLiteral("服务器异常"), QStringLiteral("用户类型获取为空"));
        } else {
            for (const replies::Category& category : categories)
                cbb_yijifenlei->addItem(category.name);
            parentId = categories.first().id;
            SelectedPid = parentId;
            cbb_yijifenlei->setCurrentIndex(0);
        }
    }
    loadSecondLevel(parentId);
}

// Fills the second-level box with the categories under a first-level id and selects the first.
void TFormEnter::loadSecondLevel(const QString& parentId)
{
    cbb_fenlei->clear();
    const QString second = RequestText(api::pctwoList(parentId));
    if (second.isEmpty())
        return;
    const QList<replies::Category> categories = categoriesOf(second);
    if (categories.isEmpty()) {
        tip(QStringLiteral("服务器异常"), QStringLiteral("用户类型获取为空"));
        return;
    }
    for (const replies::Category& category : categories)
        cbb_fenlei->addItem(category.name);
    SelectedTypeId = categories.first().id;
    cbb_fenlei->setCurrentIndex(0);
}

void TFormEnter::closeEvent(QCloseEvent* event)
{
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

bool TFormEnter::FormCloseQuery()
{
    return true;
}

void TFormEnter::FormClose()
{
    // A closed stock-in window is freed; the next workbench click prepares a new one.
    setAttribute(Qt::WA_DeleteOnClose);
}

void TFormEnter::edt_tiaomaKeyPress(QChar& key)
{
    const char16_t c = key.unicode();
    if (c != keypress::Backspace && c != keypress::Enter && !isDigit(key))
        key = QChar();
    if (c == keypress::Backspace) {
        // Backspace empties the whole field: a scanner's code is replaced, never edited.
        edt_tiaoma->clear();
        key = QChar();
    }
    if (c == keypress::Enter) {
        key = QChar();
        lookup();
    }
    // A typed digit reaches the label barcode through the edit's textEdited signal.
    Edit_barcode->setText(edt_tiaoma->text());
    lbl_tijiao->setText(kNotSubmitted);
}

void TFormEnter::edt_xinzengKeyPress(QChar& key)
{
    if (key != QChar(keypress::Backspace) && !isDigit(key))
        key = QChar();
}

void TFormEnter::edt_dadayinshuKeyPress(QChar& key)
{
    if (key != QChar(keypress::Backspace) && !isDigit(key))
        key = QChar();
}

void TFormEnter::edt_jinjiaKeyPress(QChar& key)
{
    if (key != QChar(keypress::Backspace) && key != u'.' && !isDigit(key))
        key = QChar();
    if (key == u'.' && edt_jinjia->text().contains(u'.'))
        key = QChar();
}

// The barcode field trimmed of blanks; a code with anything but digits is refused before it is
// looked up or stored.
bool TFormEnter::barcodeChecked()
{
    const QString code = edt_tiaoma->text().trimmed();
    if (code != edt_tiaoma->text())
        edt_tiaoma->setText(code);
    if (code.isEmpty() || IsBarcodeText(code))
        return true;
    messageBox(kTip, QStringLiteral("商品条码只能由数字组成,请重新扫描或输入"));
    edt_tiaoma->setFocus();
    edt_tiaoma->selectAll();
    return false;
}

void TFormEnter::lookup()
{
    if (!barcodeChecked())
        return;
    if (IsStandalone())
        lookupStandalone();
    else
        lookupOnline();
}

void TFormEnter::lookupStandalone()
{
    const auto row = FindGoods(DM->qry_ruku, edt_tiaoma->text());
    m_stockBarcode = edt_tiaoma->text();
    if (!row) {
        edt_kucun->setText(QStringLiteral("0"));
        return;
    }
    edt_kucun->setText(row->shuliang);
    edt_shoujia->setText(row->shoujia);
    edt_jinjia->setText(row->jinjia);
    edt_mingcheng->setText(row->mingcheng);
    cbb_fenlei->setEditText(row->fenlei);
    // A member price equal to the sale price means the goods have none.
    if (row->zhekou != row->shoujia) {
        chk_zhekou->setChecked(true);
        edt_zhekou->setText(row->zhekou);
    } else {
        chk_zhekou->setChecked(false);
        edt_zhekou->setText(row->shoujia);
    }
}

void TFormEnter::lookupOnline()
{
    const QString barcode = edt_tiaoma->text();
    const QString goods = RequestText(api::pcBarSearchStockIn(barcode));
    if (!goods.isEmpty()) {
        const Json reply = Json::parseObject(goods);
        if (replies::Status(reply) == u"200") {
            const replies::Goods found = replies::ReadGoods(reply);
            edt_jinjia->setText(found.inPrice);
            edt_shoujia->setText(found.price);
            edt_mingcheng->setText(found.name);
            edt_kucun->setText(found.stock);
            cbb_danwei->setEditText(found.unit);
            if (found.vipPrice == replies::NoMemberPrice) {
                edt_zhekou->clear();
                chk_zhekou->setChecked(false);
            } else {
                chk_zhekou->setChecked(true);
                edt_zhekou->setText(found.vipPrice);
            }
        } else {
            tip(QStringLiteral("入库提示"), QStringLiteral("该条码商品不存在"));
            for (QLineEdit* edit : {edt_jinjia, edt_shoujia, edt_mingcheng, edt_kucun, edt_zhekou})
                edit->clear();
            chk_zhekou->setChecked(false);
        }
    }
    const QString categories = RequestText(api::pcList(barcode));
    if (categories.isEmpty())
        return;
    const Json reply = Json::parseObject(categories);
    if (replies::Status(reply) != u"200") {
        tip(QStringLiteral("服务器异常"), QStringLiteral("商品类型异常"));
        return;
    }
    const replies::GoodsCategories found = replies::ReadGoodsCategories(reply);
    if (selectItem(cbb_yijifenlei, found.firstName)) {
        SelectedPid = found.firstId;
        yijifenleiChange();
    }
    if (selectItem(cbb_fenlei, found.secondName))
        SelectedTypeId = found.secondId;
}

void TFormEnter::cbb_yijifenleiChange()
{
    yijifenleiChange();
}

void TFormEnter::yijifenleiChange()
{
    if (IsStandalone())
        return;
    const QString first = RequestText(api::pconeList());
    if (!first.isEmpty()) {
        const QList<replies::Category> categories = categoriesOf(first);
        if (categories.isEmpty())
            tip(QStringLiteral("服务器异常"), QStringLiteral("商品类型异常"));
        else
            SelectedPid = idOf(categories, cbb_yijifenlei->currentText(), SelectedPid);
    }
    loadSecondLevel(SelectedPid);
}

void TFormEnter::cbb_fenleiChange()
{
    if (IsStandalone())
        return;
    const QString reply = RequestText(api::pctwoList(SelectedPid));
    if (reply.isEmpty())
        return;
    const QList<replies::Category> categories = categoriesOf(reply);
    if (categories.isEmpty()) {
        tip(QStringLiteral("服务器异常"), QStringLiteral("商品类型异常"));
        return;
    }
    SelectedTypeId = idOf(categories, cbb_fenlei->currentText(), SelectedTypeId);
}

void TFormEnter::btn_tiaomaClick()
{
    if (IsStandalone()) {
        const QString code = SharedBarcodeIssuer().next(
            [](const QString& candidate) { return GoodsExist(DM->qry_ruku, candidate); });
        if (code.isEmpty()) {
            tip(QStringLiteral("条码异常"), QStringLiteral("暂时无法生成新的条码,请稍后再试"));
            return;
        }
        edt_tiaoma->setText(code);
        Edit_barcode->setText(code);
        m_stockBarcode = code;
    } else {
        const QString reply = RequestText(api::pcGetBarCode());
        const Json json = reply.isEmpty() ? Json() : Json::parseObject(reply);
        if (!reply.isEmpty() && replies::Status(json) == u"200") {
            const QString code = replies::ReadBarCode(json);
            if (code.size() >= 13) {
                edt_tiaoma->setText(code);
            } else {
                edt_tiaoma->clear();
                tip(QStringLiteral("条码异常"), QStringLiteral("位数少于13,请重新生成!"));
            }
        } else {
            tip(QStringLiteral("服务器连接异常"), QStringLiteral("获取不到生成的条码"));
        }
    }
    for (QLineEdit* edit :
         {edt_jinjia, edt_shoujia, edt_zhekou, edt_xinzeng, edt_dadayinshu, Edit_xiaodayinshu})
        edit->clear();
    edt_kucun->setText(QStringLiteral("0"));
    lbl_tijiao->setText(kNotSubmitted);
    Edit_barcode->setText(edt_tiaoma->text());
}

void TFormEnter::btn_tijiaoClick()
{
    if (!barcodeChecked())
        return;
    if (edt_tiaoma->text().isEmpty() || edt_xinzeng->text().isEmpty() || edt_jinjia->text().isEmpty() ||
        edt_shoujia->text().isEmpty()) {
        messageBox(kTip, kFillInToSubmit);
        edt_tiaoma->setFocus();
        return;
    }
    if (IsStandalone())
        submitStandalone();
    else
        submitOnline();
    edt_tiaoma->setFocus();
}

void TFormEnter::submitStandalone()
{
    const EntryNumbers numbers =
        CheckEntryNumbers(edt_xinzeng->text(), edt_jinjia->text(), edt_shoujia->text(),
                          chk_zhekou->isChecked(), edt_zhekou->text());
    if (!numbers.error.isEmpty()) {
        messageBox(kTip, numbers.error);
        return;
    }
    const QString barcode = edt_tiaoma->text();
    if (GoodsExist(DM->qry_ruku, barcode)) {
        // The arrival adds to the stock the clerk looked up. A stock field that belongs to other
        // goods, or to these goods before an earlier submit, would overwrite the real stock.
        const auto stock = ParseInteger(edt_kucun->text());
        if (m_stockBarcode != barcode || !stock) {
            messageBox(kTip, QStringLiteral("请先在商品条码中回车查询该商品的库存,再点击提交"));
            edt_tiaoma->setFocus();
            return;
        }
        const std::optional<qint64> total = StockAfterArrival(*stock, numbers.quantity);
        if (!total) {
            messageBox(kTip, OutOfBoundsText(QStringLiteral("库存"), QString::number(bounds::MaxStock)));
            return;
        }
        SetGoodsStock(DM->qry_ruku, barcode, *total);
    } else {
        NewGoods goods;
        goods.category = cbb_fenlei->currentText();
        goods.name = edt_mingcheng->text();
        goods.barcode = barcode;
        goods.quantity = numbers.quantity;
        goods.unit = cbb_danwei->currentText();
        goods.inPrice = numbers.inPrice;
        goods.price = numbers.price;
        goods.memberPrice = numbers.memberPrice;
        goods.moment = platform::clock().now();
        InsertGoods(DM->qry_ruku, goods);
    }
    m_stockBarcode.clear();
    lbl_tijiao->setText(QStringLiteral("(提交成功!)"));
    for (QLineEdit* edit : {edt_mingcheng, edt_tiaoma, edt_jinjia, edt_shoujia, edt_zhekou})
        edit->clear();
}

void TFormEnter::submitOnline()
{
    const EntryNumbers numbers =
        CheckEntryNumbers(edt_xinzeng->text(), edt_jinjia->text(), edt_shoujia->text(),
                          chk_zhekou->isChecked(), edt_zhekou->text());
    if (!numbers.error.isEmpty()) {
        messageBox(kTip, numbers.error);
        return;
    }
    api::Goods goods;
    goods.name = edt_mingcheng->text();
    goods.typeId = SelectedTypeId;
    goods.inPrice = numbers.inPrice.toText();
    goods.price = numbers.price.toText();
    goods.unit = cbb_danwei->currentText();
    goods.stock = QString::number(numbers.quantity);
    goods.barcode = edt_tiaoma->text();
    if (numbers.memberPrice)
        goods.vipPrice = numbers.memberPrice->toText();
    const QString reply = RequestText(api::pcAddGoods(goods));
    if (reply.isEmpty()) {
        tip(QStringLiteral("服务器连接异常"), QStringLiteral("查询不到提交数据"));
        return;
    }
    const Json json = Json::parseObject(reply);
    if (replies::Status(json) == u"200") {
        lbl_tijiao->setText(QStringLiteral("(提交成功)"));
        for (QLineEdit* edit : {edt_mingcheng, edt_tiaoma, edt_jinjia, edt_shoujia, edt_zhekou})
            edit->clear();
        return;
    }
    if (ReplyHasKey(reply, QStringLiteral("status")))
        messageBox(QCoreApplication::applicationName(), replies::Message(json));
    lbl_tijiao->setText(QStringLiteral("(提交失败)"));
}

void TFormEnter::dxBarLargeButton2Click()
{
    if (CurrentRole != u"boss") {
        tip(QStringLiteral("权限不足"), QStringLiteral("您的权限无法进行数据分析"));
        return;
    }
    OpenDataWindow(this);
}

void TFormEnter::dxBarLargeButton5Click()
{
    if (CurrentRole != u"boss") {
        tip(QStringLiteral("权限不足"), QStringLiteral("您的权限无法进行数据分析"));
        return;
    }
    OpenSellWindow(this);
}

void TFormEnter::dxBarLargeButton4Click()
{
    if (IsStandalone()) {
        tip(QStringLiteral("权限不足"), QStringLiteral("您的权限无法进行此操作"));
        return;
    }
    if (CurrentRole != u"boss") {
        tip(QStringLiteral("权限不足"), QStringLiteral("您的权限无法进行数据分析"));
        return;
    }
    OpenApiSettings(this);
}

void TFormEnter::RadioButton_xiaoClick()
{
    if (RadioButton_xiao->isChecked())
        RadioButton_da->setChecked(false);
}

void TFormEnter::RadioButton_daClick()
{
    if (RadioButton_da->isChecked())
        RadioButton_xiao->setChecked(false);
}

LabelFields TFormEnter::labelFields() const
{
    LabelFields f;
    f.smallChecked = RadioButton_xiao->isChecked();
    f.designChecked = RadioButton_da->isChecked();
    f.sizeText = ComboBox_xiao->currentText();
    f.barcode = edt_tiaoma->text();
    f.name = edt_mingcheng->text();
    f.salePrice = edt_shoujia->text();
    f.labelBarcode = Edit_barcode->text();
    f.title = Edit_title->text();
    f.retailPrice = Edit_lingshoujia->text();
    for (const QLineEdit* edit : lineEdits)
        f.lines.append(edit->text());
    return f;
}

void TFormEnter::frxrprt1BeforePrint(platform::LabelObject& object)
{
    const LabelObjectKind kind = object.kind == platform::LabelObject::Kind::Barcode
                                     ? LabelObjectKind::Barcode
                                     : LabelObjectKind::Memo;
    if (const auto text = LabelFillText(labelFields(), kind, object.name))
        object.text = *text;
}

bool TFormEnter::smallLabelFieldsFilled()
{
    for (const QLineEdit* edit : {edt_tiaoma, edt_xinzeng, edt_jinjia, edt_shoujia, Edit_xiaodayinshu}) {
        if (edit->text().isEmpty()) {
            messageBox(kTip, kFillInToPrint);
            edt_tiaoma->setFocus();
            return false;
        }
    }
    return true;
}

bool TFormEnter::designFieldsFilled()
{
    for (const QLineEdit* edit : {Edit_title, Edit_barcode, Edit_lingshoujia, edt_dadayinshu}) {
        if (edit->text().isEmpty()) {
            messageBox(kTip, kFillInToPrint);
            edt_tiaoma->setFocus();
            return false;
        }
    }
    return true;
}

void TFormEnter::storeDesign()
{
    for (const QString& key : DesignKeys()) {
        const auto* edit = findChild<QLineEdit*>(key);
        WriteIniValue(ConfigPath, DesignSection, key, edit ? edit->text() : QString());
    }
}

bool TFormEnter::loadTemplate(const QString& file)
{
    frxrprt1.clear();
    if (frxrprt1.loadFromFile(LabelTemplatePath(m_programFolder, file)))
        return true;
    messageBox(QStringLiteral("标签打印"), frxrprt1.errorText());
    return false;
}

QComboBox* TFormEnter::labelPrinterBox(const QString& name, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setToolTip(QStringLiteral("标签打印到这台打印机 (25*15、40*30 和 90*30 共用)"));
    connect(box, &QComboBox::activated, this, [this, box] { labelPrinterChosen(box); });
    return box;
}

void TFormEnter::setPrinterNames(const QStringList& names)
{
    m_printerNames = names;
    fillLabelPrinters();
}

void TFormEnter::fillLabelPrinters()
{
    for (QComboBox* box : {ComboBox_xiaoprinter, ComboBox_daprinter})
        platform::FillPrinterBox(box, m_printerNames, labelPrinterName());
}

void TFormEnter::labelPrinterChosen(QComboBox* box)
{
    WriteIniValue(ConfigPath, QStringLiteral("printer"), QStringLiteral("label"),
                  platform::ChosenPrinter(box));
    fillLabelPrinters();
}

QString TFormEnter::labelPrinterName() const
{
    return ReadIniValue(ConfigPath, QStringLiteral("printer"), QStringLiteral("label"));
}

bool TFormEnter::prepareLabels()
{
    frxrprt1.prepare();
    // Said before anything is printed: a barcode that cannot be drawn, or one whose box is too
    // narrow for a code that scans at the label printer's resolution.
    const QStringList problems =
        frxrprt1.problems(platform::get<platform::LabelPrinter>().resolution(labelPrinterName()));
    if (problems.isEmpty())
        return true;
    messageBox(QStringLiteral("标签打印"), problems.join(u'\n'));
    return false;
}

void TFormEnter::previewLabels()
{
    if (prepareLabels())
        platform::get<platform::LabelPrinter>().preview(frxrprt1, labelPrinterName());
}

void TFormEnter::printLabels(int copies)
{
    if (!prepareLabels())
        return;
    const QString problem =
        platform::get<platform::LabelPrinter>().print(frxrprt1, copies, labelPrinterName());
    if (!problem.isEmpty())
        messageBox(QStringLiteral("标签打印"), problem);
}

void TFormEnter::Button_xiaoyulanClick()
{
    if (!smallLabelFieldsFilled())
        return;
    const auto price = Currency::parse(edt_shoujia->text());
    if (!price) {
        messageBox(kTip, BadNumberText(QStringLiteral("商品售价")));
        return;
    }
    if (*price < Currency()) {
        tip(QStringLiteral("预览错误"), QStringLiteral("请填写正确的售价!"));
        return;
    }
    const QString file = SmallLabelTemplate(ComboBox_xiao->currentText());
    if (file.isEmpty() || !loadTemplate(file))
        return;
    previewLabels();
}

void TFormEnter::Button_xiaodayinClick()
{
    if (!smallLabelFieldsFilled())
        return;
    const auto copies = ParseInteger(Edit_xiaodayinshu->text());
    if (!copies || *copies > 100000) {
        messageBox(kTip, BadNumberText(QStringLiteral("打印数量")));
        return;
    }
    if (*copies < 0) {
        tip(QStringLiteral("打印错误"), QStringLiteral("请填写打印数量!"));
        return;
    }
    frxrprt1.clear();
    const QString file = SmallLabelTemplate(ComboBox_xiao->currentText());
    if (file.isEmpty()) {
        messageBox(kTip, QStringLiteral("标签规格只能是 25*15 或 40*30"));
        return;
    }
    if (!loadTemplate(file))
        return;
    printLabels(int(*copies));
}

// The checks both 90*30 buttons make before a preview or a print: the design filled in, a valid
// print count, the design stored and the template loaded. Gives the count when all passed.
std::optional<int> TFormEnter::prepareDesignLabels()
{
    if (!designFieldsFilled())
        return std::nullopt;
    const auto copies = ParseInteger(edt_dadayinshu->text());
    if (!copies || *copies > 100000) {
        messageBox(kTip, BadNumberText(QStringLiteral("打印数量")));
        return std::nullopt;
    }
    if (*copies < 0) {
        tip(QStringLiteral("打印错误"), QStringLiteral("请填写打印数量!"));
        edt_dadayinshu->setFocus();
        return std::nullopt;
    }
    storeDesign();
    if (!loadTemplate(Template9030))
        return std::nullopt;
    return int(*copies);
}

void TFormEnter::Button_dayulanClick()
{
    if (prepareDesignLabels())
        previewLabels();
}

void TFormEnter::Button_dadayinClick()
{
    if (const auto copies = prepareDesignLabels())
        printLabels(*copies);
}
