/*
 * The cart window: builds its toolbar (its own buttons plus CartTools), the cart list and the
 * barcode and no-barcode fields, then wires key handling, a one-second timer and a global Space
 * hot key. Keys go through the field filters into barcodeEntry or noBarcodeEntry, which read scale
 * codes, look goods up locally on a standalone till or online otherwise, write lines through
 * cart:: and call Pay_Refresh to bring the list in line with the database. Checkout, btn1Click,
 * also runs from Space while CheckoutKeyEnabled is 1; the timer empties the cart when
 * ClearCartPending is set and updates the waiting-reports caption.
 */
#include "checkout/UnitPay.h"

#include "app/Session.h"
#include "checkout/Cart.h"
#include "checkout/CheckoutValues.h"
#include "checkout/GoodsMirror.h"
#include "checkout/Outbox.h"
#include "checkout/OutboxFlush.h"
#include "checkout/ScaleCode.h"
#include "checkout/Scan.h"
#include "checkout/UnitCartTools.h"
#include "checkout/UnitOutbox.h"
#include "checkout/UnitShift.h"
#include "checkout/UnitToPay.h"
#include "checkout/UnitToVip.h"
#include "members/UnitVip.h"
#include "platform/Artwork.h"
#include "platform/Guard.h"
#include "platform/HotKey.h"
#include "platform/InputGate.h"
#include "platform/KeyPress.h"
#include "platform/Modal.h"
#include "platform/Platform.h"
#include "platform/Skin.h"
#include "services/Bounds.h"
#include "services/Errors.h"
#include "services/ServerApi.h"
#include "services/ServerLink.h"
#include "services/ServerReplies.h"
#include "services/UDm.h"
#include "services/uGetDataThread.h"
#include "settings/UnitPrintSeting.h"
#include "settings/UnitScaleSetting.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <memory>

namespace {

// Atom name under which the Space hot key is registered.
const QString kHotKeyName = QStringLiteral("KovoraHotKey");
// Virtual key code of Space, compared with the key that hotkey receives.
constexpr int kSpace = 32;

// Cart list columns; FormResize shares the width equally among all of them.
enum Column { ColNumber, ColCode, ColName, ColPrice, ColQuantity, ColAmount, ColumnCount };

// Every column but the first is centred, without touching each item.
class CentredColumns final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        // The alignment set here applies to every cell drawn, so the rows need no alignment of
        // their own.
        QStyledItemDelegate::initStyleOption(option, index);
        option->displayAlignment =
            Qt::AlignVCenter | (index.column() == ColNumber ? Qt::AlignLeft : Qt::AlignHCenter);
    }
};

// A weighed line shows its price per kilogram and its weight where a counted line shows its unit
// price and quantity.
QString priceCell(const cart::ViewRow& row)
{
    // Weighed rows show kgjia as a price per kilogram; counted rows show shoujia.
    return row.weighed() ? scale::PerKgText(Currency::fromDouble(row.kgjia)) : cart::NumberText(row.shoujia);
}

QString quantityCell(const cart::ViewRow& row)
{
    // Weighed rows show their grams as kilograms; counted rows show shuliang.
    return row.weighed() ? scale::KgText(row.grams) : QString::number(row.shuliang);
}

void messageBox(const QString& text)
{
    platform::get<platform::MessageBoxes>().show(QStringLiteral("Kovora"), text);
}

// The object name "hint" lets the window's style sheet style all these labels alike.
QLabel* hintLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("hint"));
    return label;
}

} // namespace

TFormPay::TFormPay(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TFormPay"));
    setWindowTitle(QStringLiteral("收银台"));
    setStyleSheet(platform::skin::CartWindow());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The toolbar, cart and input are built in this order and stacked top to bottom; only the cart
    // stretches.
    buildToolBar(layout);
    buildCart(layout);
    buildInput(layout);

    // A one-second timer drives tmr1Timer: a pending cart clear and the waiting-reports count.
    tmr1 = new QTimer(this);
    tmr1->setInterval(1000);
    connect(tmr1, &QTimer::timeout, this, platform::Guarded(this, &TFormPay::tmr1Timer));
    tmr1->start();

    // Runs after all widgets exist, since it updates btn_outbox and starts the background work.
    FormCreate();
}

TFormPay::~TFormPay()
{
    // releaseHotKey is guarded by m_closed, so a close followed by destruction unregisters only
    // once.
    releaseHotKey();
}

void TFormPay::buildToolBar(QVBoxLayout* layout)
{
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("payToolBar"));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setIconSize(QSize(32, 32));
    const auto largeButton = [&](const QString& caption, artwork::Glyph glyph) {
        auto* button = new QToolButton(bar);
        button->setText(caption);
        button->setIcon(artwork::icon(glyph, platform::skin::AccentDeep));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setFixedSize(120, 70);
        button->setFocusPolicy(Qt::NoFocus);
        bar->addWidget(button);
        return button;
    };
    dxBarLargeButton1 = largeButton(QStringLiteral("我是收银员"), artwork::Glyph::Cashier);
    dxBarLargeButton2 = largeButton(QStringLiteral("会员管理注册"), artwork::Glyph::Member);
    dxBarLargeButton3 = largeButton(QStringLiteral("小票打印设置"), artwork::Glyph::Printer);
    connect(dxBarLargeButton2, &QToolButton::clicked, this,
            platform::Guarded(this, &TFormPay::dxBarLargeButton2Click));
    connect(dxBarLargeButton3, &QToolButton::clicked, this,
            platform::Guarded(this, &TFormPay::dxBarLargeButton3Click));
    // Sale reports waiting for the server, online only: their number, and the list behind it.
    btn_outbox = largeButton(OutboxButtonText(0), artwork::Glyph::Upload);
    btn_outbox->setObjectName(QStringLiteral("btn_outbox"));
    // A widget on a tool bar is shown and hidden through its tool bar action.
    bar->actions().constLast()->setVisible(!IsStandalone());
    connect(btn_outbox, &QToolButton::clicked, this, platform::Guarded(this, &TFormPay::btn_outboxClick));
    // The scale button reuses the printer glyph.
    btn_scale = largeButton(QStringLiteral("秤码设置"), artwork::Glyph::Printer);
    btn_scale->setObjectName(QStringLiteral("btn_scale"));
    connect(btn_scale, &QToolButton::clicked, this, platform::Guarded(this, &TFormPay::btn_scaleClick));
    // CartTools gets Pay_Refresh as its reload and the barcode field as its focus home; it is a
    // QObject child of this window and adds its buttons after these.
    cartTools = new CartTools(
        this, bar, [this] { Pay_Refresh(); }, [this] { edt_tiaoma->setFocus(); });
    layout->addWidget(bar);
}

void TFormPay::buildCart(QVBoxLayout* layout)
{
    pnl1 = new QWidget(this);
    pnl1->setObjectName(QStringLiteral("pnl1"));
    auto* box = new QVBoxLayout(pnl1);
    box->setContentsMargins(12, 12, 12, 8);
    box->setSpacing(8);

    lv_old_date = new QTreeWidget(pnl1);
    lv_old_date->setObjectName(QStringLiteral("lv_old_date"));
    lv_old_date->setColumnCount(ColumnCount);
    lv_old_date->setHeaderLabels({QStringLiteral("序号"), QStringLiteral("编码"), QStringLiteral("名称"),
                                  QStringLiteral("售价"), QStringLiteral("数量"), QStringLiteral("小计")});
    lv_old_date->setRootIsDecorated(false);
    lv_old_date->setItemsExpandable(false);
    lv_old_date->setUniformRowHeights(true);
    lv_old_date->setSelectionMode(QAbstractItemView::SingleSelection);
    lv_old_date->setSelectionBehavior(QAbstractItemView::SelectRows);
    lv_old_date->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A click on a row selects it but leaves the focus in the barcode field, so the next scan lands.
    lv_old_date->setFocusPolicy(Qt::NoFocus);
    lv_old_date->setAlternatingRowColors(true);
    lv_old_date->setItemDelegate(new CentredColumns(lv_old_date));
    lv_old_date->header()->setDefaultAlignment(Qt::AlignCenter);
    // The header of the number column is left-aligned to match its cells.
    lv_old_date->headerItem()->setTextAlignment(ColNumber, Qt::AlignLeft | Qt::AlignVCenter);
    // The columns share the width equally (FormResize).
    box->addWidget(lv_old_date, 1);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(16);
    lbl_gshl = new QLabel(QStringLiteral("总数量:0"), pnl1);
    lbl_zlsh = new QLabel(QStringLiteral("总类数:0"), pnl1);
    lbl_zje = new QLabel(QStringLiteral("总金额:0"), pnl1);
    lbl_zje->setObjectName(QStringLiteral("lbl_zje"));
    for (QLabel* label : {lbl_gshl, lbl_zlsh})
        label->setObjectName(QStringLiteral("total"));
    footer->addWidget(lbl_gshl);
    footer->addWidget(lbl_zlsh);
    footer->addWidget(lbl_zje);
    footer->addStretch(1);
    btn_quanbu = new QPushButton(QStringLiteral("全部删除"), pnl1);
    btn_delete = new QPushButton(QStringLiteral("选中删除"), pnl1);
    btn_add = new QPushButton(QStringLiteral("选中增加"), pnl1);
    btn_flow = new QPushButton(QStringLiteral("选中减少"), pnl1);
    btn_quanbu->setObjectName(QStringLiteral("danger"));
    btn_delete->setObjectName(QStringLiteral("danger"));
    for (QPushButton* button : {btn_quanbu, btn_delete, btn_add, btn_flow}) {
        button->setMinimumWidth(96);
        // No focus on these buttons, so scanner input keeps going to the barcode field.
        button->setFocusPolicy(Qt::NoFocus);
        footer->addWidget(button);
    }
    box->addLayout(footer);
    connect(btn_quanbu, &QPushButton::clicked, this, platform::Guarded(this, &TFormPay::btn_quanbuClick));
    connect(btn_delete, &QPushButton::clicked, this, platform::Guarded(this, &TFormPay::btn_deleteClick));
    connect(btn_add, &QPushButton::clicked, this, platform::Guarded(this, &TFormPay::btn_addClick));
    connect(btn_flow, &QPushButton::clicked, this, platform::Guarded(this, &TFormPay::btn_flowClick));
    layout->addWidget(pnl1, 1);
}

void TFormPay::buildInput(QVBoxLayout* layout)
{
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("inputPanel"));
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(16, 12, 16, 14);
    row->setSpacing(24);

    // Each field is a caption and an edit on one line above a hint; the references receive the
    // widgets it creates.
    const auto field = [&](QLabel*& caption, const QString& captionText, QLineEdit*& edit,
                           const QString& name, QLabel*& hint, const QString& hintText) {
        auto* column = new QVBoxLayout;
        column->setSpacing(4);
        auto* line = new QHBoxLayout;
        caption = new QLabel(captionText, panel);
        caption->setObjectName(QStringLiteral("fieldCaption"));
        edit = new QLineEdit(panel);
        edit->setObjectName(name);
        edit->setMinimumWidth(260);
        line->addWidget(caption);
        line->addWidget(edit, 1);
        hint = hintLabel(hintText, panel);
        column->addLayout(line);
        column->addWidget(hint);
        row->addLayout(column, 1);
    };
    field(lbl1, QStringLiteral("条码："), edt_tiaoma, QStringLiteral("edt_tiaoma"), lbl2,
          QStringLiteral("(手动或扫码枪输入条码,\"Enter\"键回车)"));
    field(lbl3, QStringLiteral("无码："), edt_wuma, QStringLiteral("edt_wuma"), lbl4,
          QStringLiteral("(手动输入无码商品价格,\"Enter\"键回车)"));

    auto* checkout = new QVBoxLayout;
    checkout->setSpacing(4);
    btn1 = new QPushButton(QStringLiteral("结算"), panel);
    btn1->setObjectName(QStringLiteral("btn1"));
    btn1->setFocusPolicy(Qt::NoFocus);
    btn1->setMinimumSize(160, 48);
    lbl10 = hintLabel(QStringLiteral("快捷键:空格键(在线结算)打印"), panel);
    lbl10->setAlignment(Qt::AlignCenter);
    checkout->addWidget(btn1);
    checkout->addWidget(lbl10);
    row->addLayout(checkout);
    layout->addWidget(panel);

    // The filters get the typed character by reference and swallow it by setting it to a null
    // QChar.
    keypress::Install(edt_tiaoma, [this](QChar& key) { edt_tiaomaKeyPress(key); });
    keypress::Install(edt_wuma, [this](QChar& key) { edt_wumaKeyPress(key); });
    keypress::Restrict(edt_tiaoma, keypress::Accepts::Digits);
    keypress::Restrict(edt_wuma, keypress::Accepts::Price);
    // Every scan of the till ends here, also one made into a dialog the till opened, and the focus
    // comes back here after a click anywhere in the window.
    platform::setScanHome(this, edt_tiaoma);
    // The checkout button runs the same btn1Click as the Space hot key.
    connect(btn1, &QPushButton::clicked, this, platform::Guarded(this, &TFormPay::btn1Click));
}

void TFormPay::FormCreate()
{
    ClearCartPending = 0;
    // The atom is added only when none of that name exists; aatom is the id that hotkey compares
    // against.
    if (platform::findAtom(kHotKeyName) == 0)
        aatom = platform::addAtom(kHotKeyName);
    // The callback receives the hot key id and virtual key; only a successful registration is
    // announced.
    m_hotKeyRegistered = platform::hotKeys().registerHotKey(
        this, aatom, kSpace, [this](int id, int virtualKey) { hotkey(id, virtualKey); });
    if (m_hotKeyRegistered)
        DM->Tip(QStringLiteral("收银提示"),
                QStringLiteral("收银台空格键快捷方式已经启动,若影响其他界面操作请关闭收银台!"));
    // Scale barcode formats are read from the config file here and again after the scale settings
    // report a change.
    m_scaleFormats = scale::ConfiguredFormats(ConfigPath);
    // Shows the waiting count before the first timer tick.
    showWaitingReports();
    startBackgroundWork();
}

void TFormPay::startBackgroundWork()
{
    // Sale reports kept from an earlier run go out now that someone has signed in again.
    if (IsStandalone())
        return;
    outbox::StartPeriodicFlush();
    serverlink::StartProbing();
    mirror::StartPolling();
}

void TFormPay::FormClose()
{
    releaseHotKey();
}

void TFormPay::releaseHotKey()
{
    // Both closeEvent and the destructor call this; the flag makes the second call return at once.
    if (m_closed)
        return;
    m_closed = true;
    platform::hotKeys().unregisterHotKey(this, aatom);
    platform::deleteAtom(aatom);
}

void TFormPay::closeEvent(QCloseEvent* event)
{
    FormClose();
    event->accept();
}

void TFormPay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

void TFormPay::FormResize()
{
    // Six equal columns after a 60-pixel allowance: a 1000-pixel panel gives (1000 - 60) / 6 = 156
    // each.
    const int width = (pnl1->width() - 60) / 6;
    for (int column = 0; column < lv_old_date->columnCount(); ++column)
        lv_old_date->setColumnWidth(column, width);
}

void TFormPay::edt_tiaomaKeyPress(QChar& key)
{
    // DigitsOnly may swallow the key; Enter is swallowed and handled, and any other key refreshes
    // the list.
    keypress::DigitsOnly(key);
    if (key == QChar(keypress::Enter)) {
        key = QChar();
        barcodeEntry();
        return;
    }
    Pay_Refresh();
}

void TFormPay::barcodeEntry()
{
    // An empty Enter moves to the no-barcode field; an empty Enter there moves back, so Enter
    // switches between the two.
    const QString code = edt_tiaoma->text().trimmed();
    if (code.isEmpty()) {
        edt_wuma->setFocus();
        return;
    }
    // A scale's code is read before any look-up: a code whose check digit fails adds nothing.
    const scale::Reading reading = scale::Read(code, m_scaleFormats);
    // A scale code with a failed check digit clears the field and adds nothing, before any
    // look-up.
    if (reading.outcome == scale::Reading::Outcome::BadCheck) {
        messageBox(QStringLiteral("条码校验失败"));
        edt_tiaoma->clear();
        Pay_Refresh();
        return;
    }
    // Read means the code matched a configured scale format; reading.plu is then used for the
    // weighed look-up.
    const bool scaleCode = reading.outcome == scale::Reading::Outcome::Read;
    if (IsStandalone()) {
        // Standalone order: an existing line is counted up, then stock goods are tried, then
        // weighed goods by PLU for scale codes only.
        if (cart::FindLine(code)) {
            cart::RaiseQuantity(code);
        } else if (std::optional<cart::Goods> goods = cart::FindStockGoods(code)) {
            addGoods(code, *goods, reading);
        } else if (std::optional<cart::Goods> weighed =
                       scaleCode ? cart::FindWeighedGoods(reading.plu) : std::nullopt) {
            addGoods(code, *weighed, reading);
        } else {
            messageBox(QStringLiteral("商品不存在,请选择无码编辑框 直接输入价格 回车即可"));
            edt_wuma->setFocus();
        }
    } else if (!IsPhoneUser()) {
        messageBox(QStringLiteral("用户不正确!"));
    } else {
        const scan::Lookup found = scan::LookUpOnline(code, scaleCode ? reading.plu : QString());
        if (found.outcome == scan::Outcome::NoAnswer) {
            // Nothing was added: the cashier must know, or the goods leave the shop unpaid.
            DM->Tip(QStringLiteral("网络异常"), QStringLiteral("商品未加入,请重新扫码"));
        } else if (found.outcome == scan::Outcome::Unknown) {
            // The unknown code leaves the field: the next scan must not be appended to it.
            messageBox(QStringLiteral("商品不存在!"));
            edt_tiaoma->clear();
            edt_wuma->setFocus();
            return;
        } else if (cart::FindLine(code)) {
            cart::RaiseQuantity(code);
        } else {
            addGoods(code, found.goods, reading);
        }
    }
    edt_tiaoma->clear();
    Pay_Refresh();
}

void TFormPay::addGoods(const QString& code, const cart::Goods& goods, const scale::Reading& reading)
{
    // Counted goods are inserted with their price and member price and need no scale reading.
    if (!goods.weighed) {
        cart::InsertLine(code, goods.name, goods.price, goods.memberPrice);
        return;
    }
    // Goods sold by weight are priced per kilogram: only a scale's code says what one bag costs.
    if (reading.outcome != scale::Reading::Outcome::Read) {
        messageBox(QStringLiteral("称重商品请扫描电子秤打印的条码"));
        return;
    }
    try {
        // PriceReading throws BoundsError when the reading gives values out of range; its text is
        // shown and no line is inserted.
        const scale::WeighedLine line = scale::PriceReading(reading, goods.price, goods.memberPrice);
        // The goods' own code is used for the line when it has one; otherwise the scanned code is.
        cart::InsertWeighedLine(goods.bianma.isEmpty() ? code : goods.bianma, goods.name, line);
    } catch (const BoundsError& error) {
        messageBox(error.text());
    }
}

void TFormPay::edt_wumaKeyPress(QChar& key)
{
    const char16_t c = key.unicode();
    // Only digits, one decimal point, Backspace and Enter pass: typing "." into "3.5" does
    // nothing.
    const bool allowed =
        c == keypress::Backspace || c == keypress::Enter || c == u'.' || (c >= u'0' && c <= u'9');
    if (!allowed || (c == u'.' && edt_wuma->text().contains(u'.')))
        key = QChar();
    if (key == QChar(keypress::Enter)) {
        key = QChar();
        noBarcodeEntry();
        return;
    }
    Pay_Refresh();
}

void TFormPay::noBarcodeEntry()
{
    const QString text = edt_wuma->text();
    if (text.isEmpty()) {
        edt_tiaoma->setFocus();
        return;
    }
    // Text that does not parse as an amount is selected for retyping, and nothing is added.
    const std::optional<Currency> price = Currency::parse(text);
    if (!price) {
        messageBox(QStringLiteral("无码商品价格\"%1\"不是有效的金额,请重新输入价格").arg(text));
        edt_wuma->setFocus();
        edt_wuma->selectAll();
        return;
    }
    if (*price > bounds::MaxUnitPrice) {
        // Most often a barcode scanned into the price field: nothing is added, the next scan
        // goes to the barcode field again.
        messageBox(
            QStringLiteral("无码商品价格 %1 超过上限 %2 元,未加入").arg(text, bounds::MaxUnitPrice.toText()));
        edt_wuma->clear();
        edt_tiaoma->setFocus();
        return;
    }
    // No-barcode goods share one code and name; the typed amount is both the price and the member
    // price.
    cart::InsertLine(cart::NoBarcode, cart::NoBarcodeName, *price, *price);
    edt_wuma->clear();
    edt_tiaoma->setFocus();
    Pay_Refresh();
}

const cart::ViewRow* TFormPay::selectedViewRow() const
{
    const QList<QTreeWidgetItem*> selected = lv_old_date->selectedItems();
    if (selected.isEmpty())
        return nullptr;
    const int index = lv_old_date->indexOfTopLevelItem(selected.constFirst());
    // The tree row index points into m_shown, which Pay_Refresh keeps in the same order; an index
    // outside it gives nullptr.
    return index >= 0 && index < m_shown.size() ? &m_shown[index] : nullptr;
}

// Reads the selected row's shown texts, so price and quantity come back as formatted cells, not
// numbers.
bool TFormPay::selectedRow(QString& code, QString& name, QString& price, QString& quantity,
                           QString& amount) const
{
    const QList<QTreeWidgetItem*> selected = lv_old_date->selectedItems();
    if (selected.isEmpty())
        return false;
    const QTreeWidgetItem* item = selected.constFirst();
    code = item->text(ColCode);
    name = item->text(ColName);
    price = item->text(ColPrice);
    quantity = item->text(ColQuantity);
    amount = item->text(ColAmount);
    return true;
}

void TFormPay::changeSelectedQuantity(int delta)
{
    QString code, name, price, quantity, amount;
    if (!selectedRow(code, name, price, quantity, amount)) {
        edt_tiaoma->setFocus();
        return;
    }
    // No-barcode lines are recognised by their shown name.
    if (name == cart::NoBarcodeName) {
        messageBox(QStringLiteral("无码商品不支持添加减少只能删除操作"));
        edt_tiaoma->setFocus();
        return;
    }
    if (const cart::ViewRow* row = selectedViewRow(); row && row->weighed()) {
        // Each bag was weighed on its own: its line is deleted or kept, never counted up or down.
        messageBox(QStringLiteral("称重商品不支持添加减少只能删除操作"));
        edt_tiaoma->setFocus();
        return;
    }
    // The new quantity is the stored line's quantity plus delta: 3 with -1 gives 2.
    if (const std::optional<cart::Row> row = cart::FindLine(code))
        cart::SetQuantity(code, row->quantity + delta);
    Pay_Refresh();
    edt_tiaoma->setFocus();
}

void TFormPay::btn_addClick()
{
    changeSelectedQuantity(+1);
}

void TFormPay::btn_flowClick()
{
    changeSelectedQuantity(-1);
}

void TFormPay::btn_deleteClick()
{
    QString code, name, price, quantity, amount;
    if (!selectedRow(code, name, price, quantity, amount)) {
        edt_tiaoma->setFocus();
        return;
    }
    // Weighed lines go by row id, since several bags can share one code; no-barcode lines are
    // matched by their shown texts; any other line goes by code.
    if (const cart::ViewRow* row = selectedViewRow(); row && row->weighed())
        cart::DeleteRow(row->rowId);
    else if (name != cart::NoBarcodeName)
        cart::DeleteLine(code);
    else
        cart::DeleteSameNoBarcodeLines(name, price, quantity, amount);
    Pay_Refresh();
    edt_tiaoma->setFocus();
}

void TFormPay::btn_quanbuClick()
{
    delete_all();
}

void TFormPay::delete_all()
{
    cart::DeleteAll();
    Pay_Refresh();
    edt_tiaoma->setFocus();
}

void TFormPay::Pay_Refresh()
{
    // The list is reloaded whenever the database has changed since the last load (or the list was
    // emptied from outside); a key press that changed nothing costs two tiny queries.
    const QPair<qint64, qint64> stamp = cart::ChangeStamp();
    // Skips the reload when the stamp is unchanged and the tree still holds as many rows as
    // m_shown.
    if (stamp == m_loadedStamp && lv_old_date->topLevelItemCount() == m_shown.size())
        return;
    const QList<cart::ViewRow> rows = cart::LoadViewRows();
    const int count = int(rows.size());
    const int before = lv_old_date->topLevelItemCount();
    if (before != m_shown.size())
        m_shown.clear(); // emptied from outside: nothing shown can be trusted
    // A changed row count clears the selection, so a delete or a +/- cannot act on a row that
    // moved.
    if (before != count)
        lv_old_date->clearSelection();
    // Surplus items are removed from the end.
    for (int i = before - 1; i >= count; --i)
        delete lv_old_date->takeTopLevelItem(i);
    // Items are reused and only changed cells are written: a scan changes one row.
    const auto fill = [](QTreeWidgetItem* item, int number, const cart::ViewRow& row) {
        item->setText(ColNumber, QString::number(number));
        item->setText(ColCode, row.bianma);
        item->setText(ColName, row.mingcheng);
        item->setText(ColPrice, priceCell(row));
        item->setText(ColQuantity, quantityCell(row));
        item->setText(ColAmount, cart::NumberText(row.xiaoji));
    };
    for (int i = 0; i < std::min(before, count); ++i) {
        if (i < m_shown.size() && m_shown[i] == rows[i])
            continue;
        fill(lv_old_date->topLevelItem(i), i + 1, rows[i]);
    }
    // New rows are built in one list and added in one call.
    if (before < count) {
        QList<QTreeWidgetItem*> added;
        added.reserve(count - before);
        for (int i = before; i < count; ++i) {
            const cart::ViewRow& row = rows[i];
            added.append(new QTreeWidgetItem(QStringList{QString::number(i + 1), row.bianma, row.mingcheng,
                                                         priceCell(row), quantityCell(row),
                                                         cart::NumberText(row.xiaoji)}));
        }
        lv_old_date->addTopLevelItems(added);
    }
    // The totals sum shuliang and each xiaoji of every row, the amount as Currency.
    qint64 quantity = 0;
    Currency amount;
    for (const cart::ViewRow& row : rows) {
        quantity += row.shuliang;
        amount += Currency::fromDouble(row.xiaoji);
    }
    // m_shown and the stamp are saved only after the tree matches them.
    m_shown = rows;
    m_loadedStamp = stamp;
    // A label is written only when its text changes.
    const auto show = [](QLabel* label, const QString& text) {
        if (label->text() != text)
            label->setText(text);
    };
    show(lbl_zlsh, QStringLiteral("总类数:") + QString::number(count));
    show(lbl_gshl, QStringLiteral("总数量:") + QString::number(quantity));
    show(lbl_zje, QStringLiteral("总金额:") + amount.toText());
}

void TFormPay::btn1Click()
{
    // An empty cart, or one whose first pay row has an empty price, stops checkout here.
    if (!cartHasPrices()) {
        DM->Tip(QStringLiteral("收银提示"), QStringLiteral("您的收银台账号为0,不能进行结算"));
        edt_tiaoma->setFocus();
        // No window opens: the cart has Space back, whatever was left of one before.
        CheckoutKeyEnabled = 1;
        return;
    }
    // The first sale of a shift starts with the opening float in the drawer.
    AskOpeningFloat(this);
    // A WeChat payment an earlier sale left open is settled or dropped before the next one starts.
    ResolveEarlierPayment();
    runMemberStep();
    tmr1Timer(); // the paid cart is emptied now: the next scan belongs to the next sale
    edt_tiaoma->setFocus();
}

bool TFormPay::cartHasPrices()
{
    QSqlQuery& q = DM->qry_pay;
    // Only the first row of pay is read; an empty table gives an empty value and so false.
    ExecSql(q, QStringLiteral("select shoujia from pay"));
    const QString first = q.next() ? q.value(0).toString().trimmed() : QString();
    q.finish();
    return !first.isEmpty();
}

void TFormPay::runMemberStep()
{
    auto step = std::make_unique<TFormToVip>(this);
    step->adjustSize();
    // Checkout values are reset before the member window opens.
    ResetCheckoutValues();
    // A standalone till skips the member and coupon fields and starts on scGPButton1.
    if (IsStandalone()) {
        DM->Tip(QStringLiteral("客官您好"), QStringLiteral("单机用户请直接跳转结算收款"));
        step->edt_vip->setEnabled(false);
        step->Edit_youhuijuan->setEnabled(false);
        step->scGPButton1->setFocus();
    } else {
        step->edt_vip->setFocus();
    }
    // The window is owned by the unique_ptr and deleted when this method returns after the modal
    // run.
    platform::runModal(step.get(), QStringLiteral("会员输入"));
}

void TFormPay::tmr1Timer()
{
    // ClearCartPending 1 asks for the cart to be emptied; it is reset first, so one request
    // empties the cart once.
    if (ClearCartPending == 1) {
        ClearCartPending = 0;
        delete_all();
    }
    showWaitingReports();
}

void TFormPay::showWaitingReports()
{
    if (IsStandalone())
        return;
    // The count is checked every second, and the caption is written only when it changes.
    const QString text = OutboxButtonText(outbox::WaitingCount());
    if (btn_outbox->text() != text)
        btn_outbox->setText(text);
}

void TFormPay::btn_outboxClick()
{
    // The count is redrawn on return, since the dialog may have flushed or dropped reports.
    platform::openModal<TFormOutbox>(this, {});
    showWaitingReports();
    edt_tiaoma->setFocus();
}

void TFormPay::hotkey(int id, int virtualKey)
{
    // For this window's hot key nothing happens while CheckoutKeyEnabled is 0; Space shows a tip
    // for any other value but 1, and runs checkout at 1.
    if (id == aatom && CheckoutKeyEnabled == 0)
        return;
    if (virtualKey == kSpace && CheckoutKeyEnabled != 1)
        DM->Tip(QStringLiteral("注意"), QStringLiteral("关闭收银窗口才能正常打字"));
    if (virtualKey == kSpace && CheckoutKeyEnabled == 1)
        btn1Click();
}

void TFormPay::dxBarLargeButton2Click()
{
    OpenVipWindow(this);
}

void TFormPay::dxBarLargeButton3Click()
{
    OpenPrintSetting(this);
}

void TFormPay::btn_scaleClick()
{
    // Formats are reloaded only when OpenScaleSetting returns true.
    if (OpenScaleSetting(this))
        m_scaleFormats = scale::ConfiguredFormats(ConfigPath);
    edt_tiaoma->setFocus();
}
