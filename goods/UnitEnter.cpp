/*
 * Drives the stock-in window: a barcode is typed, scanned or generated, looked up locally
 * (standalone) or on the server, checked, and stored or sent; the window also fills and prints
 * small and 90*30 labels. m_entryBarcode names the goods the typed quantity belongs to,
 * m_stockBarcode the barcode last looked up locally, and m_lookedUpWeighed the server's weighed
 * kind from the last online look-up. Online, a first-level category change reloads the second
 * level, which resets SelectedTypeId to its first item. Label buttons check fields and load a
 * template into frxrprt1, whose BeforePrint handler fills each object from the current fields.
 */
#include "goods/UnitEnter.h"

#include "app/Session.h"
#include "checkout/ScaleCode.h"
#include "goods/Barcodes.h"
#include "goods/Categories.h"
#include "goods/GoodsValues.h"
#include "goods/LabelFill.h"
#include "goods/LabelJob.h"
#include "goods/StockIn.h"
#include "platform/KeyPress.h"
#include "platform/Platform.h"
#include "platform/PrinterChoice.h"
#include "reports/UnitData.h"
#include "reports/UnitSell.h"
#include "services/Bounds.h"
#include "services/ConfigFile.h"
#include "services/Errors.h"
#include "services/ServerApi.h"
#include "services/ServerReplies.h"
#include "services/UDm.h"
#include "services/uGetDataThread.h"
#include "settings/UnitApi.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <initializer_list>

namespace {

const QString kTip = QStringLiteral("提示");
const QString kFillInToSubmit = QStringLiteral("请填写好以上数据信息再点击提交按钮");
const QString kFillInToPrint = QStringLiteral("请填写好以上数据信息再点击打印预览");

void tip(const QString& caption, const QString& text)
{
    DM->Tip(caption, text);
}

void messageBox(const QString& caption, const QString& text)
{
    platform::get<platform::MessageBoxes>().show(caption, text);
}

// True when every field a print needs holds text; otherwise the clerk is asked to fill them in and
// `focus` takes the focus.
bool filledForPrint(std::initializer_list<const QLineEdit*> fields, QLineEdit* focus)
{
    for (const QLineEdit* edit : fields) {
        // The first empty field stops the check; focus goes to `focus`, not to that field, and
        // both callers pass the barcode field.
        if (edit->text().isEmpty()) {
            messageBox(kTip, kFillInToPrint);
            focus->setFocus();
            return false;
        }
    }
    return true;
}

bool isDigit(QChar key)
{
    // Only ASCII 0 to 9; full-width and other Unicode digits are refused.
    return key >= u'0' && key <= u'9';
}

// Finds the item whose text equals `name`. When there is none the box goes back to what it showed
// before, so what the clerk sees stays the category that will be submitted.
bool selectItem(QComboBox* box, const QString& name)
{
    // setCurrentIndex replaces an editable box's edit text, so both the index and the text are
    // saved to put back.
    const int previousIndex = box->currentIndex();
    const QString previousText = box->currentText();
    // Items are made current one after another until the match, so on success the box is left
    // showing it.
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

// Shows the message of a print count that cannot be printed; true when the count is good.
bool printCountAccepted(const stockin::PrintCount& count)
{
    switch (count.problem) {
    case stockin::PrintCount::Problem::NotANumber:
        messageBox(kTip, stockin::BadNumberText(QStringLiteral("打印数量")));
        return false;
    case stockin::PrintCount::Problem::Missing:
        tip(QStringLiteral("打印错误"), QStringLiteral("请填写打印数量!"));
        return false;
    case stockin::PrintCount::Problem::None:
        break;
    }
    return true;
}

} // namespace

void TFormEnter::PrepareForUser()
{
    // Restores the 90*30 design from configuration; Edit_barcode is not read back, as the label
    // barcode follows the goods being entered.
    Edit_title->setText(
        config::ReadIniValue(ConfigPath, labelfill::DesignSection, QStringLiteral("Edit_title")));
    Edit_lingshoujia->setText(
        config::ReadIniValue(ConfigPath, labelfill::DesignSection, QStringLiteral("Edit_lingshoujia")));
    // lineEdits[0] takes Edit1, lineEdits[1] Edit2, and so on.
    for (int i = 0; i < lineEdits.size(); ++i)
        lineEdits[i]->setText(
            config::ReadIniValue(ConfigPath, labelfill::DesignSection, QStringLiteral("Edit%1").arg(i + 1)));
    fillLabelPrinters();
    edt_tiaoma->setFocus();
    setWindowTitle(QStringLiteral("入库数据管理"));
    prepareCategories();
}

void TFormEnter::prepareCategories()
{
    // Standalone, the category boxes are left as they are and at most a greeting or warning tip is
    // shown.
    if (IsStandalone()) {
        if (IsOwner())
            tip(QStringLiteral("您好"), QStringLiteral("单机模式已启动"));
        else if (IsStockClerk())
            tip(QStringLiteral("警告"), QStringLiteral("用户类型错误"));
        return;
    }
    cbb_yijifenlei->setEnabled(true);
    Label20->setVisible(false);
    // Users other than phone users get the fixed list with its second item selected and no
    // first-level choice.
    if (!IsPhoneUser()) {
        cbb_yijifenlei->setEnabled(false);
        cbb_fenlei->clear();
        cbb_fenlei->addItems(categories::Fixed(IsOwner()));
        cbb_fenlei->setCurrentIndex(1);
        return;
    }
    QString parentId;
    cbb_yijifenlei->clear();
    const QString first = RequestText(api::pconeList());
    // An empty reply leaves parentId empty, so loadSecondLevel only clears the second-level box.
    if (!first.isEmpty()) {
        const QList<replies::Category> list = categories::FromReply(first);
        if (list.isEmpty()) {
            const auto [title, text] = categories::EmptyListTip(first, QStringLiteral("用户类型获取为空"));
            tip(title, text);
        } else {
            for (const replies::Category& category : list)
                cbb_yijifenlei->addItem(category.name);
            // The first item's id becomes SelectedPid, matching the item selected in the box.
            parentId = list.first().id;
            SelectedPid = parentId;
            cbb_yijifenlei->setCurrentIndex(0);
        }
    }
    loadSecondLevel(parentId);
}

// Fills the second-level box with the categories under a first-level id and selects the first.
void TFormEnter::loadSecondLevel(const QString& parentId)
{
    // Cleared first so no item of a previous first level stays under the new one.
    cbb_fenlei->clear();
    // Without a first-level category there is nothing to ask for (the tip has been shown).
    if (parentId.isEmpty())
        return;
    const QString second = RequestText(api::pctwoList(parentId));
    if (second.isEmpty())
        return;
    const QList<replies::Category> list = categories::FromReply(second);
    if (list.isEmpty()) {
        const auto [title, text] = categories::EmptyListTip(second, QStringLiteral("用户类型获取为空"));
        tip(title, text);
        return;
    }
    for (const replies::Category& category : list)
        cbb_fenlei->addItem(category.name);
    // Only a list that arrived resets SelectedTypeId; otherwise it keeps its earlier value.
    SelectedTypeId = list.first().id;
    cbb_fenlei->setCurrentIndex(0);
}

void TFormEnter::closeEvent(QCloseEvent* event)
{
    // FormClose runs only once FormCloseQuery agrees, which it always does.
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
    // Setting key to a null QChar drops it: anything but digits, Backspace and Enter goes.
    const char16_t c = key.unicode();
    if (c != keypress::Backspace && c != keypress::Enter && !isDigit(key))
        key = QChar();
    if (c == keypress::Backspace) {
        // Backspace empties the whole field: a scanner's code is replaced, never edited.
        edt_tiaoma->clear();
        key = QChar();
    }
    // Enter is dropped and starts the look-up, which may trim and rewrite the field.
    if (c == keypress::Enter) {
        key = QChar();
        lookup();
    }
    // A typed digit reaches the label barcode through the edit's textEdited signal.
    Edit_barcode->setText(edt_tiaoma->text());
    // Any key marks the entry as not submitted again, so an earlier success mark never stays on
    // changed text.
    lbl_tijiao->setText(kNotSubmitted);
}

void TFormEnter::edt_xinzengKeyPress(QChar& key)
{
    // Kilograms of weighed goods may have decimals.
    const bool point = key == u'.' && chk_chengzhong->isChecked() && !edt_xinzeng->text().contains(u'.');
    if (key != QChar(keypress::Backspace) && !isDigit(key) && !point)
        key = QChar();
}

void TFormEnter::chk_chengzhongClick()
{
    const bool weighed = chk_chengzhong->isChecked();
    // The PLU field is usable only for weighed goods, and the labels name kilograms for them.
    edt_plu->setEnabled(weighed);
    lbl5->setText(weighed ? QStringLiteral("库存(kg):") : QStringLiteral("库存数量:"));
    lbl4->setText(weighed ? QStringLiteral("新增入库(kg):") : QStringLiteral("新增入库:"));
    lbl9->setText(weighed ? QStringLiteral("进价(元/kg):") : QStringLiteral("商品进价:"));
    lbl10->setText(weighed ? QStringLiteral("售价(元/kg):") : QStringLiteral("商品售价:"));
}

void TFormEnter::showWeighed(bool weighed, const QString& plu, const QString& stock)
{
    chk_chengzhong->setChecked(weighed);
    edt_plu->setText(plu);
    // Stock of weighed goods arrives in grams and is shown in kilograms when it is a whole number;
    // any other text is shown as it came.
    const std::optional<qint64> grams = ParseInteger(stock);
    edt_kucun->setText(weighed && grams ? scale::KgNumber(*grams) : stock);
    // The handler is called directly so the labels and PLU field follow the state set here.
    chk_chengzhongClick();
}

void TFormEnter::edt_dadayinshuKeyPress(QChar& key)
{
    if (key != QChar(keypress::Backspace) && !isDigit(key))
        key = QChar();
}

void TFormEnter::edt_jinjiaKeyPress(QChar& key)
{
    // Digits, Backspace and one decimal point pass.
    if (key != QChar(keypress::Backspace) && key != u'.' && !isDigit(key))
        key = QChar();
    if (key == u'.' && edt_jinjia->text().contains(u'.'))
        key = QChar();
}

// The barcode field trimmed of blanks; a code with anything but digits is refused before it is
// looked up or stored.
bool TFormEnter::barcodeChecked()
{
    // Surrounding blanks are cut and written back only when there were any.
    const QString code = edt_tiaoma->text().trimmed();
    if (code != edt_tiaoma->text())
        edt_tiaoma->setText(code);
    // An empty field passes here; the submit check asks for it separately.
    if (code.isEmpty() || barcodes::IsBarcodeText(code))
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
    // The arrived quantity belongs to the goods it was typed for: looked up for other goods it
    // would stay in the field and the next digits typed would be appended to it. The stock shown
    // goes too, so whatever the look-up brings (no reply online), it is never the other goods'.
    const QString barcode = edt_tiaoma->text();
    // Example: a quantity typed for A, then B looked up: the quantity and stock are cleared;
    // looking A up again keeps them. Nothing is cleared on the first look-up, while m_entryBarcode
    // is still empty.
    if (!m_entryBarcode.isEmpty() && barcode != m_entryBarcode) {
        edt_xinzeng->clear();
        edt_kucun->clear();
    }
    m_entryBarcode = barcode;
    if (IsStandalone())
        lookupStandalone();
    else
        lookupOnline();
}

void TFormEnter::lookupStandalone()
{
    const auto row = stockin::FindGoods(DM->qry_ruku, edt_tiaoma->text());
    // Set even when no row is found, so submitting the new goods counts as looked up and inserts
    // them.
    m_stockBarcode = edt_tiaoma->text();
    if (!row) {
        // Unknown goods show zero stock and the unweighed kind; name, prices and category stay as
        // typed.
        edt_kucun->setText(QStringLiteral("0"));
        showWeighed(false, QString(), QStringLiteral("0"));
        return;
    }
    showWeighed(row->weighed, row->plu, row->shuliang);
    edt_shoujia->setText(row->shoujia);
    edt_jinjia->setText(row->jinjia);
    edt_mingcheng->setText(row->mingcheng);
    // The category is set as edit text, not by selecting an item.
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
    const stockin::OnlineLookup goods =
        stockin::ReadOnlineLookup(RequestText(api::pcBarSearchStockIn(barcode)));
    if (goods.outcome == stockin::OnlineLookup::Outcome::Found) {
        edt_jinjia->setText(goods.inPrice);
        edt_shoujia->setText(goods.price);
        edt_mingcheng->setText(goods.name);
        showWeighed(goods.weighed, goods.plu, goods.stock);
        // Kept so submitOnline still sends a kind when the clerk unchecks weighed on goods the
        // server holds as weighed.
        m_lookedUpWeighed = goods.weighed;
        cbb_danwei->setEditText(goods.unit);
        chk_zhekou->setChecked(goods.memberPrice.has_value());
        if (goods.memberPrice)
            edt_zhekou->setText(*goods.memberPrice);
        else
            edt_zhekou->clear();
    } else if (goods.outcome == stockin::OnlineLookup::Outcome::NotFound) {
        // Goods the server does not know clear the fields and the kind; with no reply at all the
        // fields stay as they were.
        tip(QStringLiteral("入库提示"), QStringLiteral("该条码商品不存在"));
        for (QLineEdit* edit : {edt_jinjia, edt_shoujia, edt_mingcheng, edt_kucun, edt_zhekou})
            edit->clear();
        chk_zhekou->setChecked(false);
        showWeighed(false, QString(), QString());
        m_lookedUpWeighed = false;
    }
    // Categories are asked for whatever the goods look-up gave.
    const stockin::OnlineCategories found = stockin::ReadOnlineCategories(RequestText(api::pcList(barcode)));
    if (found.outcome == stockin::OnlineCategories::Outcome::NoReply)
        return;
    if (found.outcome == stockin::OnlineCategories::Outcome::Refused) {
        tip(QStringLiteral("服务器异常"), QStringLiteral("商品类型异常"));
        return;
    }
    // The first level is matched and reloaded before the second is matched, as yijifenleiChange
    // refills cbb_fenlei and resets SelectedTypeId.
    if (selectItem(cbb_yijifenlei, found.firstName)) {
        SelectedPid = found.firstId;
        yijifenleiChange();
    }
    // When the first-level name is not found, the second name is looked for in the box's current
    // list.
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
    // The first-level list is fetched again to find the id of the name now shown.
    const QString first = RequestText(api::pconeList());
    if (!first.isEmpty()) {
        const QList<replies::Category> list = categories::FromReply(first);
        if (list.isEmpty()) {
            const auto [title, text] = categories::EmptyListTip(first, QStringLiteral("商品类型异常"));
            tip(title, text);
        } else
            SelectedPid = categories::IdOf(list, cbb_yijifenlei->currentText(), SelectedPid);
    }
    // The second level reloads even when no list arrived, using whatever SelectedPid holds.
    loadSecondLevel(SelectedPid);
}

void TFormEnter::cbb_fenleiChange()
{
    if (IsStandalone())
        return;
    // Asks for the second level under SelectedPid to find the id of the name now shown.
    const QString reply = RequestText(api::pctwoList(SelectedPid));
    if (reply.isEmpty())
        return;
    const QList<replies::Category> list = categories::FromReply(reply);
    if (list.isEmpty()) {
        const auto [title, text] = categories::EmptyListTip(reply, QStringLiteral("商品类型异常"));
        tip(title, text);
        return;
    }
    SelectedTypeId = categories::IdOf(list, cbb_fenlei->currentText(), SelectedTypeId);
}

void TFormEnter::btn_tiaomaClick()
{
    // A standalone code that cannot be issued leaves the entry untouched; online the entry is
    // cleared whatever the server answered.
    if (IsStandalone()) {
        if (!issueStandaloneBarcode())
            return;
    } else {
        fetchServerBarcode();
    }
    clearEntryForNewBarcode();
}

// A code of the till's own clock, of a kind the label printer can print; false when none is free.
bool TFormEnter::issueStandaloneBarcode()
{
    // Fourteen-digit codes are used only when they fit every template at the label printer's
    // resolution; otherwise EAN-13.
    const bool fits = labeljob::TimestampCodesFit(
        m_programFolder, platform::get<platform::LabelPrinter>().resolution(labelPrinterName()));
    // The predicate lets the issuer pass over codes already in the goods table.
    const QString code = barcodes::SharedBarcodeIssuer().next(
        [](const QString& candidate) { return stockin::GoodsExist(DM->qry_ruku, candidate); },
        fits ? barcodes::GeneratedCode::Timestamp14 : barcodes::GeneratedCode::Ean13);
    if (code.isEmpty()) {
        tip(QStringLiteral("条码异常"), QStringLiteral("暂时无法生成新的条码,请稍后再试"));
        return false;
    }
    edt_tiaoma->setText(code);
    // setText does not emit textEdited, so the label barcode is set here too.
    Edit_barcode->setText(code);
    // Counts as looked up, so a submit of the new code goes through StoreArrival as a look-up.
    m_stockBarcode = code;
    return true;
}

void TFormEnter::fetchServerBarcode()
{
    const replies::Answer answer = replies::Check(RequestText(api::pcGetBarCode()));
    if (!answer.confirms()) {
        tip(QStringLiteral("服务器连接异常"), QStringLiteral("获取不到生成的条码"));
        return;
    }
    const QString code = replies::ReadBarCode(answer.json);
    // A code shorter than 13 characters is refused and the field emptied.
    if (code.size() >= 13) {
        edt_tiaoma->setText(code);
    } else {
        edt_tiaoma->clear();
        tip(QStringLiteral("条码异常"), QStringLiteral("位数少于13,请重新生成!"));
    }
}

void TFormEnter::clearEntryForNewBarcode()
{
    // Name, unit and category are kept; prices, quantity and print counts are cleared.
    for (QLineEdit* edit :
         {edt_jinjia, edt_shoujia, edt_zhekou, edt_xinzeng, edt_dadayinshu, Edit_xiaodayinshu})
        edit->clear();
    edt_kucun->setText(QStringLiteral("0"));
    lbl_tijiao->setText(kNotSubmitted);
    Edit_barcode->setText(edt_tiaoma->text());
    // The new code owns the entry, so the next look-up of it does not clear the quantity typed for
    // it.
    m_entryBarcode = edt_tiaoma->text();
}

void TFormEnter::btn_tijiaoClick()
{
    // Checks run in order: barcode characters, required fields, weighed quantity, then the
    // numbers; the first failure stops.
    if (!barcodeChecked() || !entryFilledIn())
        return;
    const std::optional<QString> quantity = enteredQuantity();
    if (!quantity)
        return;
    const stockin::EntryNumbers numbers = stockin::CheckEntryNumbers(
        *quantity, edt_jinjia->text(), edt_shoujia->text(), chk_zhekou->isChecked(), edt_zhekou->text());
    if (!numbers.error.isEmpty())
        messageBox(kTip, numbers.error);
    else if (IsStandalone())
        submitStandalone(numbers);
    else
        submitOnline(numbers);
    // Focus ends on the barcode field once the numbers are checked, whatever the outcome.
    edt_tiaoma->setFocus();
}

bool TFormEnter::entryFilledIn()
{
    // Name and member price are not required here.
    if (edt_tiaoma->text().isEmpty() || edt_xinzeng->text().isEmpty() || edt_jinjia->text().isEmpty() ||
        edt_shoujia->text().isEmpty()) {
        messageBox(kTip, kFillInToSubmit);
        edt_tiaoma->setFocus();
        return false;
    }
    return true;
}

// The arrival as stored: weighed goods are typed in kilograms and stored in grams, and the scales'
// codes name them by their PLU. Nothing when a weighed entry is not right (the cashier is told).
std::optional<QString> TFormEnter::enteredQuantity()
{
    const QString quantity = edt_xinzeng->text();
    // Unweighed quantities go on as typed and are checked as whole numbers in CheckEntryNumbers.
    if (!chk_chengzhong->isChecked())
        return quantity;
    if (!scale::IsPlu(edt_plu->text())) {
        messageBox(kTip, QStringLiteral("称重商品的秤码货号应为5位或6位数字"));
        edt_plu->setFocus();
        return std::nullopt;
    }
    // Returned in grams as text, so the stock bound in CheckEntryNumbers applies to grams.
    const std::optional<qint64> grams = scale::ParseKg(quantity);
    if (!grams) {
        messageBox(kTip, stockin::BadNumberText(QStringLiteral("新增入库(kg)")));
        edt_xinzeng->setFocus();
        return std::nullopt;
    }
    return QString::number(*grams);
}

void TFormEnter::submitStandalone(const stockin::EntryNumbers& numbers)
{
    const QString barcode = edt_tiaoma->text();
    stockin::NewGoods goods;
    goods.category = cbb_fenlei->currentText();
    goods.name = edt_mingcheng->text();
    goods.barcode = barcode;
    goods.quantity = numbers.quantity;
    goods.unit = cbb_danwei->currentText();
    goods.inPrice = numbers.inPrice;
    goods.price = numbers.price;
    goods.memberPrice = numbers.memberPrice;
    goods.moment = platform::clock().now();
    goods.weighed = chk_chengzhong->isChecked();
    goods.plu = edt_plu->text();
    // Only weighed goods are checked for a PLU already held by other goods.
    if (goods.weighed) {
        if (const std::optional<QString> owner = stockin::PluTakenBy(DM->qry_ruku, goods.plu, barcode)) {
            messageBox(kTip, QStringLiteral("秤码货号 %1 已用于商品 %2").arg(goods.plu, *owner));
            edt_plu->setFocus();
            return;
        }
    }
    // Goods already stored are added to only once per look-up, so a second click on "提交" does
    // not store the same arrival twice.
    switch (stockin::StoreArrival(DM->con_main, goods, m_stockBarcode == barcode)) {
    case stockin::ArrivalStored::Added:
    case stockin::ArrivalStored::Inserted:
        break;
    case stockin::ArrivalStored::LookUpFirst:
        messageBox(kTip, QStringLiteral("请先在商品条码中回车查询该商品的库存,再点击提交"));
        edt_tiaoma->setFocus();
        return;
    case stockin::ArrivalStored::OverBounds:
        messageBox(kTip, stockin::OutOfBoundsText(QStringLiteral("库存"), QString::number(bounds::MaxStock)));
        return;
    }
    // Clearing the looked-up barcode makes a repeat submit of goods now in the table give
    // LookUpFirst until they are looked up again.
    m_stockBarcode.clear();
    // The quantity field is kept and belongs to this barcode until another is looked up.
    m_entryBarcode = barcode;
    lbl_tijiao->setText(QStringLiteral("(提交成功!)"));
    for (QLineEdit* edit : {edt_mingcheng, edt_tiaoma, edt_jinjia, edt_shoujia, edt_zhekou})
        edit->clear();
}

void TFormEnter::submitOnline(const stockin::EntryNumbers& numbers)
{
    api::Goods goods;
    goods.name = edt_mingcheng->text();
    // The second-level id last chosen or loaded names the goods' category.
    goods.typeId = SelectedTypeId;
    goods.inPrice = numbers.inPrice.toText();
    goods.price = numbers.price.toText();
    goods.unit = cbb_danwei->currentText();
    // For weighed goods this is grams, as enteredQuantity gave.
    goods.stock = QString::number(numbers.quantity);
    goods.barcode = edt_tiaoma->text();
    if (numbers.memberPrice)
        goods.vipPrice = numbers.memberPrice->toText();
    api::GoodsKind kind;
    // Kind fields are filled only for goods that are or were weighed; unchecking weighed sends "0"
    // with an empty PLU, and goods never weighed leave kind as default-constructed.
    if (chk_chengzhong->isChecked() || m_lookedUpWeighed) {
        kind.weighed = chk_chengzhong->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
        kind.plu = chk_chengzhong->isChecked() ? edt_plu->text() : QString();
    }
    const QString reply = RequestText(api::pcAddGoods(goods, kind));
    const replies::Answer answer = replies::Check(reply);
    // No reply leaves the entry and the submit mark as they were.
    if (!answer.received) {
        tip(QStringLiteral("服务器连接异常"), QStringLiteral("查询不到提交数据"));
        return;
    }
    if (answer.confirms()) {
        m_entryBarcode = goods.barcode;
        lbl_tijiao->setText(QStringLiteral("(提交成功)"));
        for (QLineEdit* edit : {edt_mingcheng, edt_tiaoma, edt_jinjia, edt_shoujia, edt_zhekou})
            edit->clear();
        return;
    }
    // A refusal shows the server's message when it stated one, and always marks the submit as
    // failed.
    if (answer.stated())
        messageBox(QCoreApplication::applicationName(), answer.message);
    lbl_tijiao->setText(QStringLiteral("(提交失败)"));
}

void TFormEnter::dxBarLargeButton2Click()
{
    // Each of these three buttons opens its window only for the owner.
    if (!IsOwner()) {
        tip(QStringLiteral("权限不足"), QStringLiteral("您的权限无法进行数据分析"));
        return;
    }
    OpenDataWindow(this);
}

void TFormEnter::dxBarLargeButton5Click()
{
    if (!IsOwner()) {
        tip(QStringLiteral("权限不足"), QStringLiteral("您的权限无法进行数据分析"));
        return;
    }
    OpenSellWindow(this);
}

void TFormEnter::dxBarLargeButton4Click()
{
    // Standalone too: a wrongly saved server address is put right here, not in the file.
    if (!IsOwner()) {
        tip(QStringLiteral("权限不足"), QStringLiteral("您的权限无法进行数据分析"));
        return;
    }
    OpenApiSettings(this);
}

void TFormEnter::RadioButton_xiaoClick()
{
    // The two radio buttons are kept exclusive by hand, so choosing one clears the other.
    if (RadioButton_xiao->isChecked())
        RadioButton_da->setChecked(false);
}

void TFormEnter::RadioButton_daClick()
{
    if (RadioButton_da->isChecked())
        RadioButton_xiao->setChecked(false);
}

labelfill::LabelFields TFormEnter::labelFields() const
{
    // A fresh snapshot of the fields is taken for each call.
    labelfill::LabelFields f;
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
    // Every object that is not a barcode is passed as a memo; LabelFillText changes only the names
    // it knows.
    const labelfill::LabelObjectKind kind = object.kind == platform::LabelObject::Kind::Barcode
                                                ? labelfill::LabelObjectKind::Barcode
                                                : labelfill::LabelObjectKind::Memo;
    // The fields are read anew for each object, so the labels show the window as it is when the
    // report is filled.
    if (const auto text = labelfill::LabelFillText(labelFields(), kind, object.name))
        object.text = *text;
}

bool TFormEnter::smallLabelFieldsFilled()
{
    // Small labels need the entry fields and the small print count; the clerk is sent to the
    // barcode field.
    return filledForPrint({edt_tiaoma, edt_xinzeng, edt_jinjia, edt_shoujia, Edit_xiaodayinshu}, edt_tiaoma);
}

bool TFormEnter::designFieldsFilled()
{
    return filledForPrint({Edit_title, Edit_barcode, Edit_lingshoujia, edt_dadayinshu}, edt_tiaoma);
}

void TFormEnter::storeDesign()
{
    // Writes all fourteen design keys, Edit_barcode included; each key is looked up as the object
    // name of a child line edit, and a key with none is written empty.
    for (const QString& key : labelfill::DesignKeys()) {
        const auto* edit = findChild<QLineEdit*>(key);
        config::WriteIniValue(ConfigPath, labelfill::DesignSection, key, edit ? edit->text() : QString());
    }
}

bool TFormEnter::loadTemplate(const QString& file)
{
    // The template goes into frxrprt1, the report the buttons preview and print.
    const auto error = labeljob::Load(frxrprt1, m_programFolder, file);
    if (error)
        messageBox(QStringLiteral("标签打印"), *error);
    return !error;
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
    // One label printer is kept for both label kinds; both boxes are refilled so they show the
    // same choice.
    config::WriteIniValue(ConfigPath, QStringLiteral("printer"), QStringLiteral("label"),
                          platform::ChosenPrinter(box));
    fillLabelPrinters();
}

QString TFormEnter::labelPrinterName() const
{
    // Read from configuration on each call, so a printer chosen in either box is seen at once.
    return config::ReadIniValue(ConfigPath, QStringLiteral("printer"), QStringLiteral("label"));
}

void TFormEnter::previewLabels()
{
    if (const auto problems = labeljob::Preview(frxrprt1, labelPrinterName()))
        messageBox(QStringLiteral("标签打印"), *problems);
}

void TFormEnter::printLabels(int copies)
{
    if (const auto problem = labeljob::Print(frxrprt1, copies, labelPrinterName()))
        messageBox(QStringLiteral("标签打印"), *problem);
}

void TFormEnter::Button_xiaoyulanClick()
{
    if (!smallLabelFieldsFilled())
        return;
    // The sale price must be a valid, non-negative amount before a preview; a bad number gets a
    // message box, a negative one a tip.
    const auto price = Currency::parse(edt_shoujia->text());
    if (!price) {
        messageBox(kTip, stockin::BadNumberText(QStringLiteral("商品售价")));
        return;
    }
    if (*price < Currency()) {
        tip(QStringLiteral("预览错误"), QStringLiteral("请填写正确的售价!"));
        return;
    }
    const QString file = labelfill::SmallLabelTemplate(ComboBox_xiao->currentText());
    // A size other than the two small ones previews nothing, without a message.
    if (file.isEmpty() || !loadTemplate(file))
        return;
    previewLabels();
}

void TFormEnter::Button_xiaodayinClick()
{
    if (!smallLabelFieldsFilled())
        return;
    const stockin::PrintCount copies = stockin::ParsePrintCount(Edit_xiaodayinshu->text());
    if (!printCountAccepted(copies))
        return;
    // The report is cleared before the size is checked, also when the size is then refused.
    frxrprt1.clear();
    const QString file = labelfill::SmallLabelTemplate(ComboBox_xiao->currentText());
    if (file.isEmpty()) {
        messageBox(kTip, QStringLiteral("标签规格只能是 25*15 或 40*30"));
        return;
    }
    if (!loadTemplate(file))
        return;
    printLabels(copies.copies);
}

// The checks both 90*30 buttons make before a preview or a print: the design filled in, a valid
// print count, the design stored and the template loaded. Gives the count when all passed.
std::optional<int> TFormEnter::prepareDesignLabels()
{
    if (!designFieldsFilled())
        return std::nullopt;
    const stockin::PrintCount copies = stockin::ParsePrintCount(edt_dadayinshu->text());
    if (!printCountAccepted(copies)) {
        // Only a missing count moves focus to the 90*30 count field.
        if (copies.problem == stockin::PrintCount::Problem::Missing)
            edt_dadayinshu->setFocus();
        return std::nullopt;
    }
    // The labels do not depend on the design being kept: a configuration file that cannot be
    // saved (it is left as it is, see WriteIniValue) is said, and the labels still come out.
    try {
        storeDesign();
    } catch (const KovoraError& error) {
        messageBox(QStringLiteral("标签打印"), error.text());
    }
    // The 90*30 template is loaded on each preview or print, after the design is stored.
    if (!loadTemplate(labelfill::Template9030))
        return std::nullopt;
    return copies.copies;
}

void TFormEnter::Button_dayulanClick()
{
    // Preview needs a valid print count too, as both buttons share the same checks.
    if (prepareDesignLabels())
        previewLabels();
}

void TFormEnter::Button_dadayinClick()
{
    if (const auto copies = prepareDesignLabels())
        printLabels(*copies);
}
