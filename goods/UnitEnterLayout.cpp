// The stock-in window's controls and their layout, and the wiring of its handlers.

#include "goods/UnitEnter.h"
#include "platform/Guard.h"

#include "goods/Categories.h"
#include "goods/LabelFill.h"
#include "platform/KeyPress.h"
#include "platform/PrinterChoice.h"
#include "platform/Skin.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A group box with a two-column form grid, and named labels and edits made inside it.
struct FormBox
{
    // The grid is installed as the box's layout. Columns 0 and 2 hold the captions, and columns 1
    // and 3 hold the fields. Only the field columns stretch, and by the same factor, so the
    // captions keep their natural width and the two field columns split any spare width evenly.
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
    // Makes a caption parented to the box but not placed anywhere; the caller puts it in the grid
    // with pair() or addWidget.
    QLabel* label(const QString& name, const QString& text) const
    {
        auto* l = new QLabel(text, box);
        l->setObjectName(name);
        return l;
    }
    // Like label(), the edit is only parented to the box; placing it in the grid is left to the
    // caller.
    QLineEdit* edit(const QString& name) const
    {
        auto* e = new QLineEdit(box);
        e->setObjectName(name);
        return e;
    }
    // An editable list of choices that adds nothing typed to its items; the first item is shown.
    QComboBox* choices(const QString& name, const QStringList& items) const
    {
        auto* c = new QComboBox(box);
        c->setObjectName(name);
        // Editable with NoInsert: the clerk can type a value that is not in the list, and it stays
        // as edit text without being added as a new item.
        c->setEditable(true);
        c->setInsertPolicy(QComboBox::NoInsert);
        c->addItems(items);
        c->setCurrentIndex(0);
        return c;
    }
    // A label kind's choice; the two kinds are not exclusive by themselves (the window decides).
    QRadioButton* kindChoice(const QString& name, const QString& text) const
    {
        auto* r = new QRadioButton(text, box);
        r->setObjectName(name);
        // With auto-exclusivity off, clicking a checked radio button toggles it off again instead
        // of leaving it checked.
        r->setAutoExclusive(false);
        return r;
    }
    // Two labelled fields side by side in one row of the grid.
    void pair(int row, QWidget* leftLabel, QWidget* left, QWidget* rightLabel, QWidget* right) const
    {
        // Fills all four grid columns of the row, in the caption/field/caption/field order that
        // the column stretches in the constructor expect.
        grid->addWidget(leftLabel, row, 0);
        grid->addWidget(left, row, 1);
        grid->addWidget(rightLabel, row, 2);
        grid->addWidget(right, row, 3);
    }

    QGroupBox* box;
    QGridLayout* grid;
};

// Sets no object name; callers that need one set it themselves, while the printer captions are
// left unnamed.
QLabel* hintLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(platform::skin::HintLabel());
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

// The buttons and the hint are parented to the box. The layout has no parent, so the caller must
// add it to a grid, which then takes ownership. The trailing stretch keeps the buttons and the
// hint packed at the left.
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

} // namespace

// The program folder defaults to the executable's folder, and the printer list defaults to the
// system printers; both can be replaced later through the setters.
TFormEnter::TFormEnter(QWidget* parent)
    : QWidget(parent), m_programFolder(QCoreApplication::applicationDirPath()),
      m_printerNames(platform::SystemPrinterNames())
{
    setObjectName(QStringLiteral("TFormEnter"));
    // Closing the window destroys it, so any pointer to it held elsewhere is no longer valid after
    // a close.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    // Must run before the next line, since that line reads the toolbar pointer that buildToolbar
    // sets.
    buildToolbar();
    root->addWidget(dxBarManager1Bar1);
    auto* body = new QHBoxLayout;
    body->setContentsMargins(12, 6, 12, 12);
    body->setSpacing(12);
    // The two boxes share the width 11 to 10, giving the entry side slightly more room. Both
    // builders must run before the tab order and the connections below, because those use the
    // widgets the builders create.
    body->addWidget(buildEntryBox(), 11);
    body->addWidget(buildDesignBox(), 10);
    root->addLayout(body, 1);

    // The clerk's order: code, name and category, then quantity and prices, then submit.
    const QList<QWidget*> tabOrder{edt_tiaoma, btn_tiaoma,     edt_mingcheng, cbb_yijifenlei, cbb_fenlei,
                                   cbb_danwei, edt_xinzeng,    edt_jinjia,    edt_shoujia,    chk_zhekou,
                                   edt_zhekou, chk_chengzhong, edt_plu,       btn_tijiao};
    // Chains consecutive pairs: 14 widgets give 13 calls, from (edt_tiaoma, btn_tiaoma) to
    // (edt_plu, btn_tijiao). The disabled stock field is left out of the chain.
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);

    // The report hands each object to frxrprt1BeforePrint before printing it. Capturing this is
    // fine because the report is a member and cannot outlive the window.
    frxrprt1.setBeforePrint([this](platform::LabelObject& object) { frxrprt1BeforePrint(object); });

    keypress::Install(
        edt_tiaoma, [this](QChar& key) { edt_tiaomaKeyPress(key); }, false);
    keypress::Install(
        edt_xinzeng, [this](QChar& key) { edt_xinzengKeyPress(key); }, false);
    keypress::Install(
        edt_jinjia, [this](QChar& key) { edt_jinjiaKeyPress(key); }, false);
    // Both print-count edits, for the 90*30 labels and the small labels, share one key handler.
    for (QLineEdit* edit : {edt_dadayinshu, Edit_xiaodayinshu})
        keypress::Install(
            edit, [this](QChar& key) { edt_dadayinshuKeyPress(key); }, false);
    // Pasted or dropped text is held to what the keys may type.
    for (QLineEdit* edit : {edt_tiaoma, edt_dadayinshu, Edit_xiaodayinshu})
        keypress::Restrict(edit, keypress::Accepts::Digits);
    // A weighed goods' arrival is typed in kilograms.
    keypress::Restrict(edt_xinzeng, keypress::Accepts::Price);
    // The purchase price accepts the same price format as the arrival quantity.
    keypress::Restrict(edt_jinjia, keypress::Accepts::Price);
    keypress::Restrict(edt_plu, keypress::Accepts::Digits);
    // Whatever the clerk types or pastes into the barcode field is what the 90*30 label prints.
    connect(edt_tiaoma, &QLineEdit::textEdited, this, [this](const QString& text) {
        // textEdited fires only for the clerk's own edits, never for setText, so barcodes filled
        // in from code leave Edit_barcode and lbl_tijiao unchanged.
        Edit_barcode->setText(text);
        // Any hand edit of the barcode marks the entry as not yet submitted again.
        lbl_tijiao->setText(kNotSubmitted);
    });
    connect(btn_tiaoma, &QPushButton::clicked, this, platform::Guarded(this, &TFormEnter::btn_tiaomaClick));
    connect(btn_tijiao, &QPushButton::clicked, this, platform::Guarded(this, &TFormEnter::btn_tijiaoClick));
    connect(chk_chengzhong, &QCheckBox::clicked, this,
            platform::Guarded(this, &TFormEnter::chk_chengzhongClick));
    // The weighed box starts unchecked, so the PLU field starts locked to match it.
    edt_plu->setEnabled(false);
    // activated is emitted only when the user picks an item, so combo boxes filled or set from
    // code do not run the category handlers.
    connect(cbb_yijifenlei, &QComboBox::activated, this,
            platform::Guarded(this, &TFormEnter::cbb_yijifenleiChange));
    connect(cbb_fenlei, &QComboBox::activated, this, platform::Guarded(this, &TFormEnter::cbb_fenleiChange));
    connect(RadioButton_xiao, &QRadioButton::clicked, this,
            platform::Guarded(this, &TFormEnter::RadioButton_xiaoClick));
    connect(RadioButton_da, &QRadioButton::clicked, this,
            platform::Guarded(this, &TFormEnter::RadioButton_daClick));
    connect(Button_xiaoyulan, &QPushButton::clicked, this,
            platform::Guarded(this, &TFormEnter::Button_xiaoyulanClick));
    connect(Button_xiaodayin, &QPushButton::clicked, this,
            platform::Guarded(this, &TFormEnter::Button_xiaodayinClick));
    connect(Button_dayulan, &QPushButton::clicked, this,
            platform::Guarded(this, &TFormEnter::Button_dayulanClick));
    connect(Button_dadayin, &QPushButton::clicked, this,
            platform::Guarded(this, &TFormEnter::Button_dadayinClick));
    connect(dxBarLargeButton2, &QToolButton::clicked, this,
            platform::Guarded(this, &TFormEnter::dxBarLargeButton2Click));
    connect(dxBarLargeButton5, &QToolButton::clicked, this,
            platform::Guarded(this, &TFormEnter::dxBarLargeButton5Click));
    connect(dxBarLargeButton4, &QToolButton::clicked, this,
            platform::Guarded(this, &TFormEnter::dxBarLargeButton4Click));
}

// Buttons are added left to right in call order. The expanding spacer then pushes the last button,
// 接口设置, to the far end of the bar.
void TFormEnter::buildToolbar()
{
    dxBarManager1Bar1 = new QToolBar(this);
    dxBarManager1Bar1->setObjectName(QStringLiteral("enterToolBar"));
    dxBarManager1Bar1->setMovable(false);
    dxBarManager1Bar1->setStyleSheet(platform::skin::EnterToolBar());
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
    // A click on a checkable button would clear its check, so this handler sets it again at once.
    // The button is the connection's context, so the connection ends when the button is destroyed.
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
    // The FormBox is const, but it holds pointers, so the widgets it creates can still be changed.
    // The group box is parented to the window, and the caller adds it to the body layout.
    const FormBox form(QStringLiteral("入库信息   小标签打印"), QStringLiteral("GroupBox1"), this);
    GroupBox1 = form.box;
    QGridLayout* grid = form.grid;
    // These lambdas only shorten the calls into form; form must stay alive while they are used,
    // which holds because both live in this function.
    const auto label = [&form](const QString& name, const QString& text) { return form.label(name, text); };
    const auto edit = [&form](const QString& name) { return form.edit(name); };

    Label19 = label(QStringLiteral("Label19"), QStringLiteral("一级分类:"));
    cbb_yijifenlei = new QComboBox(GroupBox1);
    cbb_yijifenlei->setObjectName(QStringLiteral("cbb_yijifenlei"));
    // The first-level category box holds a single empty item and is disabled; the hint next to it
    // spans the two right columns.
    cbb_yijifenlei->addItem(QString());
    cbb_yijifenlei->setCurrentIndex(0);
    cbb_yijifenlei->setEnabled(false);
    Label20 = hintLabel(QStringLiteral("(单机模式下无一级分类)"), GroupBox1);
    Label20->setObjectName(QStringLiteral("Label20"));
    grid->addWidget(Label19, 0, 0);
    grid->addWidget(cbb_yijifenlei, 0, 1);
    grid->addWidget(Label20, 0, 2, 1, 2);

    lbl1 = label(QStringLiteral("lbl1"), QStringLiteral("商品分类:"));
    cbb_fenlei = form.choices(QStringLiteral("cbb_fenlei"), categories::Standalone());
    // Sets the shown text after choices() has selected item 0. Because of NoInsert, this text is
    // not added to the list when it does not match an item.
    cbb_fenlei->setEditText(QStringLiteral("食品"));
    lbl6 = label(QStringLiteral("lbl6"), QStringLiteral("计量单位:"));
    cbb_danwei = form.choices(QStringLiteral("cbb_danwei"), categories::Units());
    form.pair(1, lbl1, cbb_fenlei, lbl6, cbb_danwei);

    lbl2 = label(QStringLiteral("lbl2"), QStringLiteral("商品名称:"));
    edt_mingcheng = edit(QStringLiteral("edt_mingcheng"));
    grid->addWidget(lbl2, 2, 0);
    // The name field spans columns 1 to 3, so it is wider than the paired fields.
    grid->addWidget(edt_mingcheng, 2, 1, 1, 3);

    lbl3 = label(QStringLiteral("lbl3"), QStringLiteral("商品条码:"));
    edt_tiaoma = edit(QStringLiteral("edt_tiaoma"));
    btn_tiaoma = new QPushButton(QStringLiteral("一键生成"), GroupBox1);
    btn_tiaoma->setObjectName(QStringLiteral("btn_tiaoma"));
    grid->addWidget(lbl3, 3, 0);
    // The barcode field takes columns 1 and 2, and the generate button sits left-aligned in column
    // 3.
    grid->addWidget(edt_tiaoma, 3, 1, 1, 2);
    grid->addWidget(btn_tiaoma, 3, 3, Qt::AlignLeft);
    Label21 = hintLabel(QStringLiteral("输入条码后 enter键回车 可进行查询"), GroupBox1);
    Label21->setObjectName(QStringLiteral("Label21"));
    grid->addWidget(Label21, 4, 1, 1, 3);

    lbl5 = label(QStringLiteral("lbl5"), QStringLiteral("库存数量:"));
    edt_kucun = edit(QStringLiteral("edt_kucun"));
    // The stock is shown, not typed: the field is disabled, styled as read-only, and left out of
    // the tab chain.
    edt_kucun->setEnabled(false);
    edt_kucun->setStyleSheet(platform::skin::ReadOnlyField());
    lbl4 = label(QStringLiteral("lbl4"), QStringLiteral("新增入库:"));
    edt_xinzeng = edit(QStringLiteral("edt_xinzeng"));
    form.pair(5, lbl5, edt_kucun, lbl4, edt_xinzeng);

    lbl9 = label(QStringLiteral("lbl9"), QStringLiteral("商品进价:"));
    edt_jinjia = edit(QStringLiteral("edt_jinjia"));
    lbl10 = label(QStringLiteral("lbl10"), QStringLiteral("商品售价:"));
    edt_shoujia = edit(QStringLiteral("edt_shoujia"));
    form.pair(6, lbl9, edt_jinjia, lbl10, edt_shoujia);

    chk_zhekou = new QCheckBox(QStringLiteral("设置会员折后价:"), GroupBox1);
    chk_zhekou->setObjectName(QStringLiteral("chk_zhekou"));
    edt_zhekou = edit(QStringLiteral("edt_zhekou"));
    grid->addWidget(chk_zhekou, 7, 0, 1, 2, Qt::AlignRight);
    grid->addWidget(edt_zhekou, 7, 2, 1, 2);

    // Goods sold by weight: prices per kilogram, quantities in kilograms, and the PLU the scales
    // print in their codes.
    chk_chengzhong = new QCheckBox(QStringLiteral("称重商品"), GroupBox1);
    chk_chengzhong->setObjectName(QStringLiteral("chk_chengzhong"));
    lbl_plu = label(QStringLiteral("lbl_plu"), QStringLiteral("秤码货号:"));
    edt_plu = edit(QStringLiteral("edt_plu"));
    // At most six characters, limited to digits by the constructor. The five-digit lower bound in
    // the placeholder is not enforced here.
    edt_plu->setMaxLength(6);
    edt_plu->setPlaceholderText(QStringLiteral("5或6位数字"));
    grid->addWidget(chk_chengzhong, 8, 0, 1, 2, Qt::AlignRight);
    auto* pluRow = new QHBoxLayout;
    pluRow->addWidget(lbl_plu);
    pluRow->addWidget(edt_plu, 1);
    grid->addLayout(pluRow, 8, 2, 1, 2);

    btn_tijiao = new QPushButton(QStringLiteral("提交"), GroupBox1);
    btn_tijiao->setObjectName(QStringLiteral("btn_tijiao"));
    btn_tijiao->setMinimumWidth(120);
    // The status label starts as not submitted, the same text the barcode edit handler restores.
    lbl_tijiao = new QLabel(kNotSubmitted, GroupBox1);
    lbl_tijiao->setObjectName(QStringLiteral("lbl_tijiao"));
    lbl_tijiao->setStyleSheet(platform::skin::WarningLabel());
    auto* submitRow = new QHBoxLayout;
    submitRow->addWidget(btn_tijiao);
    submitRow->addSpacing(10);
    submitRow->addWidget(lbl_tijiao);
    submitRow->addStretch(1);
    // Spans columns 1 to 3 so the submit button lines up under the fields rather than the
    // captions.
    grid->addLayout(submitRow, 9, 1, 1, 3);

    auto* line = new QFrame(GroupBox1);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(platform::skin::SeparatorLine());
    grid->addWidget(line, 10, 0, 1, 4);

    RadioButton_xiao = form.kindChoice(QStringLiteral("RadioButton_xiao"), QStringLiteral("选择小标签打印"));
    grid->addWidget(RadioButton_xiao, 11, 0, 1, 2);

    Label15 = hintLabel(QStringLiteral("标签规格"), GroupBox1);
    Label15->setObjectName(QStringLiteral("Label15"));
    // The first size constant is the one shown at the start, because choices() selects item 0.
    ComboBox_xiao =
        form.choices(QStringLiteral("ComboBox_xiao"), {labelfill::SmallSize2515, labelfill::SmallSize4030});
    Label16 = label(QStringLiteral("Label16"), QStringLiteral("打印数量:"));
    Edit_xiaodayinshu = edit(QStringLiteral("Edit_xiaodayinshu"));
    form.pair(12, Label15, ComboBox_xiao, Label16, Edit_xiaodayinshu);

    const PrintRow small = printRow(GroupBox1, QStringLiteral("Button_xiaoyulan"),
                                    QStringLiteral("Button_xiaodayin"), QStringLiteral("Label17"));
    Button_xiaoyulan = small.preview;
    Button_xiaodayin = small.print;
    Label17 = small.hint;
    grid->addLayout(small.layout, 13, 1, 1, 3);
    // labelPrinterBox adds no items, so this box stays empty until something fills it.
    ComboBox_xiaoprinter = labelPrinterBox(QStringLiteral("ComboBox_xiaoprinter"), GroupBox1);
    grid->addWidget(hintLabel(QStringLiteral("标签打印机:"), GroupBox1), 14, 0);
    grid->addWidget(ComboBox_xiaoprinter, 14, 1, 1, 3);
    // The stretch row under the last used row takes all extra height, keeping the rows packed at
    // the top.
    grid->setRowStretch(15, 1);

    // findChildren searches recursively, so every label in the box gets the minimum height,
    // including the unnamed printer caption and the hints inside the print row's layout. The only
    // exception is lbl_tijiao.
    for (QLabel* l : GroupBox1->findChildren<QLabel*>())
        if (l != lbl_tijiao)
            l->setMinimumHeight(24);
    return GroupBox1;
}

QGroupBox* TFormEnter::buildDesignBox()
{
    // Built the same way as the entry box, through a FormBox that is parented to the window.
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
    Label13->setStyleSheet(platform::skin::WarningLabel());
    Edit_lingshoujia = edit(QStringLiteral("Edit_lingshoujia"));
    Label14 = label(QStringLiteral("Label14"), QStringLiteral("条码:"));
    Edit_barcode = edit(QStringLiteral("Edit_barcode"));
    // Row 7 comes right after the free lines, which end at row 6.
    form.pair(7, Label13, Edit_lingshoujia, Label14, Edit_barcode);

    lbl8 = label(QStringLiteral("lbl8"), QStringLiteral("打印数量:"));
    edt_dadayinshu = edit(QStringLiteral("edt_dadayinshu"));
    grid->addWidget(lbl8, 8, 0);
    // The print count takes only column 1, leaving the rest of the row empty.
    grid->addWidget(edt_dadayinshu, 8, 1);

    auto* line = new QFrame(scGPGroupBox1);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(platform::skin::SeparatorLine());
    grid->addWidget(line, 9, 0, 1, 4);

    RadioButton_da = form.kindChoice(QStringLiteral("RadioButton_da"), QStringLiteral("选择90*30标签打印"));
    grid->addWidget(RadioButton_da, 10, 0, 1, 4);

    const PrintRow large = printRow(scGPGroupBox1, QStringLiteral("Button_dayulan"),
                                    QStringLiteral("Button_dadayin"), QStringLiteral("Label18"));
    Button_dayulan = large.preview;
    Button_dadayin = large.print;
    Label18 = large.hint;
    // Unlike the small-label row, which starts at column 1, this print row spans all four columns.
    grid->addLayout(large.layout, 11, 0, 1, 4);
    ComboBox_daprinter = labelPrinterBox(QStringLiteral("ComboBox_daprinter"), scGPGroupBox1);
    auto* printerRow = new QHBoxLayout;
    printerRow->addWidget(hintLabel(QStringLiteral("标签打印机:"), scGPGroupBox1));
    printerRow->addWidget(ComboBox_daprinter, 1);
    grid->addLayout(printerRow, 12, 0, 1, 4);
    // As in the entry box, a stretch row after the last used row keeps the controls at the top.
    grid->setRowStretch(13, 1);
    return scGPGroupBox1;
}

// Both label kinds get a box from here. The tooltip states that the small and 90*30 labels share
// one printer setting.
QComboBox* TFormEnter::labelPrinterBox(const QString& name, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setToolTip(QStringLiteral("标签打印到这台打印机 (25*15、40*30 和 90*30 共用)"));
    // The lambda captures which box was used, so labelPrinterChosen knows which of the two
    // changed. activated reacts only to the user's picks, and using this as the context ends the
    // connection when the window is destroyed.
    connect(box, &QComboBox::activated, this,
            [this, box] { platform::Guard([&] { labelPrinterChosen(box); }); });
    return box;
}
