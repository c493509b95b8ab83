/*
 * Runs the payment dialog for the current cart. Cash is entered with Enter, which shows the
 * change. A WeChat payment code is entered with Enter and goes through wechatpay, clearing other
 * open payments first. On the cash path, the confirm button runs mayTakePayment(true) and pay_pay,
 * opens the drawer and enables the receipt button. On the WeChat path, a paid result enables that
 * button and prints at once. The receipt button's enabled state serves as the settled flag.
 * Printing runs asynchronously; receiptOutcome closes the window once the printer confirms. Every
 * way of closing runs FormClose, which flags the cart to be emptied.
 */
#include "checkout/UnitToPay.h"

#include "app/Session.h"
#include "checkout/Cart.h"
#include "checkout/CheckoutValues.h"
#include "checkout/Journal.h"
#include "checkout/Ledger.h"
#include "checkout/Outbox.h"
#include "checkout/OutboxFlush.h"
#include "checkout/PaymentOrder.h"
#include "checkout/Receipt.h"
#include "checkout/ReceiptJob.h"
#include "checkout/ScaleCode.h"
#include "checkout/Settlement.h"
#include "checkout/WeChatPay.h"
#include "platform/Artwork.h"
#include "platform/Guard.h"
#include "platform/InputGate.h"
#include "platform/KeyPress.h"
#include "platform/Platform.h"
#include "platform/Skin.h"
#include "printing/PrintJob.h"
#include "services/ConfigFile.h"
#include "services/ServerApi.h"
#include "services/ServerLink.h"
#include "services/UDm.h"
#include "services/uGetDataThread.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>

namespace {

// Shared caption for tips about payments whose outcome could not be confirmed.
const QString kUnconfirmed = QStringLiteral("支付结果未确认");

// One tip per settled order. A superseded order belongs to a sale that was paid another way, so
// the tip says it waits for a refund as a duplicate.
void tipSettledEarlier(const QList<payorder::Order>& settled)
{
    for (const payorder::Order& order : settled)
        DM->Tip(QStringLiteral("支付成功"),
                order.superseded
                    ? QStringLiteral("上一笔微信支付 %1 元已到账,该销售已另行收款,已列为重复收款待退")
                          .arg(order.amount)
                    : QStringLiteral("上一笔微信支付 %1 元已到账,销售已记录").arg(order.amount));
}

} // namespace

// A fixed-size tool window; the constructor ends with FormCreate, so a sale number exists before
// any payment.
TFormToPay::TFormToPay(QWidget* parent) : QDialog(parent, Qt::Tool | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("TFormToPay"));
    setStyleSheet(platform::skin::CheckoutDialog());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 16);
    layout->setSpacing(12);

    scGPPanel2 = new QLabel(this);
    scGPPanel2->setPixmap(artwork::paymentBanner(QSize(520, 64)));
    scGPPanel2->setFixedHeight(64);
    scGPPanel2->setScaledContents(true);
    layout->addWidget(scGPPanel2);

    auto* grid = new QGridLayout;
    grid->setContentsMargins(24, 4, 24, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(6);
    const auto caption = [this](const QString& text) {
        auto* label = new QLabel(text, this);
        label->setObjectName(QStringLiteral("caption"));
        return label;
    };
    const auto edit = [this](const QString& name) {
        auto* field = new QLineEdit(this);
        field->setObjectName(name);
        field->setMinimumWidth(300);
        return field;
    };
    scGPLabel1 = caption(QStringLiteral("应付总额:"));
    scGPEdit_sale = edit(QStringLiteral("scGPEdit_sale"));
    // Disabled so the cashier cannot change the payable amount; cashEntry and the receipt read
    // their figure from this field's text.
    scGPEdit_sale->setEnabled(false);
    scGPLabel2 = caption(QStringLiteral("实收找零:"));
    scGPEdit_shishou = edit(QStringLiteral("scGPEdit_shishou"));
    scGPEdit_shishou->setPlaceholderText(QStringLiteral("实收金额"));
    lbl4 = new QLabel(QStringLiteral("(手动输入实收金额后,\"Enter\"键回车)"), this);
    lbl4->setObjectName(QStringLiteral("hint"));
    scGPEdit1 = edit(QStringLiteral("scGPEdit1"));
    // Disabled; only cashEntry writes the change here.
    scGPEdit1->setEnabled(false);
    scGPEdit1->setPlaceholderText(QStringLiteral("找零"));
    scGPLabel4 = caption(QStringLiteral("微信付款:"));
    scGPEdit_weixin = edit(QStringLiteral("scGPEdit_weixin"));
    scGPEdit_weixin->setPlaceholderText(QStringLiteral("扫描顾客的微信付款码"));
    scGPLabel6 = new QLabel(QStringLiteral("(单机版不支持微信付款,请收取现金)"), this);
    scGPLabel6->setObjectName(QStringLiteral("hint"));
    // Only where it is true: online the payment code is taken.
    scGPLabel6->setVisible(IsStandalone());
    lbl_poll = new QLabel(this);
    lbl_poll->setObjectName(QStringLiteral("pollStatus"));

    grid->addWidget(scGPLabel1, 0, 0);
    grid->addWidget(scGPEdit_sale, 0, 1);
    grid->addWidget(scGPLabel2, 1, 0);
    grid->addWidget(scGPEdit_shishou, 1, 1);
    grid->addWidget(lbl4, 2, 1);
    grid->addWidget(scGPEdit1, 3, 1);
    grid->setRowMinimumHeight(4, 8);
    grid->addWidget(scGPLabel4, 5, 0);
    grid->addWidget(scGPEdit_weixin, 5, 1);
    grid->addWidget(scGPLabel6, 6, 1);
    grid->addWidget(lbl_poll, 7, 1);
    layout->addLayout(grid);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(24, 4, 24, 0);
    buttons->setSpacing(12);
    scGPButton_fukuan = new QPushButton(QStringLiteral("确认收款"), this);
    scGPButton_fukuan->setObjectName(QStringLiteral("scGPButton_fukuan"));
    scGPButton_xiaopiao = new QPushButton(QStringLiteral("打印小票"), this);
    scGPButton_xiaopiao->setObjectName(QStringLiteral("scGPButton_xiaopiao"));
    // Auto-default, so Enter presses whichever of the two buttons has the focus.
    for (QPushButton* button : {scGPButton_fukuan, scGPButton_xiaopiao}) {
        button->setAutoDefault(true);
        button->setMinimumWidth(140);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    scGPLabel3 = new QLabel(QStringLiteral("请先  确认收款  再进行  打印小票"), this);
    scGPLabel3->setObjectName(QStringLiteral("hint"));
    scGPLabel3->setAlignment(Qt::AlignCenter);
    layout->addWidget(scGPLabel3);

    img = new QLabel(this);
    img->setObjectName(QStringLiteral("img"));
    img->setFixedSize(120, 115);
    img->setScaledContents(true);
    img->hide();

    // Key hooks run before the fields take a key, so they can swallow it by clearing it; both
    // fields accept only digits.
    keypress::Install(scGPEdit_shishou, [this](QChar& key) { scGPEdit_shishouKeyPress(key); });
    keypress::Install(scGPEdit_weixin, [this](QChar& key) { scGPEdit_weixinKeyPress(key); });
    keypress::Restrict(scGPEdit_shishou, keypress::Accepts::Digits);
    keypress::Restrict(scGPEdit_weixin, keypress::Accepts::Digits);
    // The customer's payment code is scanned into its field.
    platform::markScanField(scGPEdit_weixin);
    connect(scGPButton_fukuan, &QPushButton::clicked, this,
            platform::Guarded(this, &TFormToPay::scGPButton_fukuanClick));
    connect(scGPButton_xiaopiao, &QPushButton::clicked, this,
            platform::Guarded(this, &TFormToPay::scGPButton_xiaopiaoClick));
    // The window takes its layout's size and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    FormCreate();
}

void TFormToPay::FormCreate()
{
    // Each window gets one new sale number here; mayTakePayment may replace it with the one its
    // clearance returns.
    m_saleNo = settlement::NewSaleNumber();
}

void TFormToPay::FormClose()
{
    // Called from both closeEvent and done, so every way out flags the cart for emptying and ends
    // the checkout-key block.
    m_checkoutKeyOff.end();
    ClearCartPending = 1;
}

void TFormToPay::closeEvent(QCloseEvent* event)
{
    FormClose();
    QDialog::closeEvent(event);
}

void TFormToPay::done(int result)
{
    FormClose();
    QDialog::done(result);
}

void TFormToPay::scGPEdit_shishouKeyPress(QChar& key)
{
    keypress::DigitsOnly(key);
    // Enter is cleared, so it does not also reach the auto-default button, and it computes the
    // change instead.
    if (key == QChar(keypress::Enter)) {
        key = QChar();
        cashEntry();
    }
}

void TFormToPay::cashEntry()
{
    // An empty field does nothing, leaving the change field as it was.
    if (scGPEdit_shishou->text().isEmpty())
        return;
    const Currency received = Currency::fromText(scGPEdit_shishou->text());
    const Currency payable = Currency::fromText(scGPEdit_sale->text());
    // With 23.50 payable, 20 received only warns and leaves the change untouched; 50 received
    // shows 26.50.
    if (payable > received) {
        DM->Tip(QStringLiteral("支付提示"), QStringLiteral("实收金额不足!"));
        return;
    }
    scGPEdit1->setText((received - payable).toText());
}

void TFormToPay::scGPEdit_weixinKeyPress(QChar& key)
{
    // Standalone, every key is swallowed and refused, since there is no online payment.
    if (IsStandalone()) {
        key = QChar();
        platform::get<platform::MessageBoxes>().show(QStringLiteral("Kovora"),
                                                     QStringLiteral("单机用户不支持此功能!"));
        return;
    }
    keypress::DigitsOnly(key);
    if (key == QChar(keypress::Enter)) {
        key = QChar();
        weChatEntry();
    }
}

bool TFormToPay::settled() const
{
    // The receipt button is enabled by paid and after a cash settlement. pay_new_print disables it
    // while a receipt is on its way, and receiptOutcome enables it again.
    return scGPButton_xiaopiao->isEnabled();
}

void TFormToPay::keyPressEvent(QKeyEvent* event)
{
    // A stray Esc must not throw the cart away: before settlement only the close button closes.
    if (event->key() == Qt::Key_Escape && !settled()) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFormToPay::weChatEntry()
{
    // The sale has been settled in this window already: a payment code must not charge it again.
    if (settled()) {
        DM->Tip(QStringLiteral("收款已完成"), QStringLiteral("请勿重复操作,请打印小票或关闭窗口"));
        return;
    }
    // This sale's own order, if one is kept, is asked about first: Enter in the empty field asks
    // again without a second charge.
    if (payorder::Find(m_saleNo)) {
        // Polls the kept order up to PollAttempts times, with progress shown in lbl_poll.
        showResult(wechatpay::Resume(m_saleNo, wechatpay::PollAttempts, progress()));
        return;
    }
    if (serverlink::StillAway()) {
        // Not sent, yet the customer's: the code may not pay anyone else's sale later.
        ledger::NoteCodeShown(ledger::CodeDigest(scGPEdit_weixin->text()), m_saleNo);
        DM->Tip(serverlink::OfflineCaption, serverlink::OfflineCashOnlyText);
        scGPEdit_weixin->clear();
        return;
    }
    // ownOrder is false here because this sale's own order was already handled by the branch
    // above.
    if (!mayTakePayment(false))
        return;
    const QString code = scGPEdit_weixin->text();
    const settlement::Sale sale = settlement::CurrentSale(m_saleNo);
    // A refusal with an empty caption shows no tip, but the code is still cleared.
    if (const std::optional<payorder::Notice> refusal = wechatpay::RefuseCode(code, IsPhoneUser(), sale)) {
        if (!refusal->caption.isEmpty())
            DM->Tip(refusal->caption, refusal->text);
        scGPEdit_weixin->clear();
        return;
    }
    DM->Tip(QStringLiteral("支付提示"), QStringLiteral("微信码已经提交"));
    // The offer is authorised with ReportKey when one is set, otherwise with SessionToken.
    showResult(wechatpay::Offer(sale, code, ReportKey.isEmpty() ? SessionToken : ReportKey, progress()));
}

wechatpay::Progress TFormToPay::progress()
{
    // Shows each poll as attempt/attempts, e.g. 3/10 when the tenth would be the last.
    return [this](int attempt, int attempts) {
        lbl_poll->setText(QStringLiteral("等待顾客支付 %1/%2").arg(attempt).arg(attempts));
    };
}

void TFormToPay::showResult(const wechatpay::Result& result)
{
    // Every result clears the poll text and the code field and focuses it, so the next scan starts
    // empty.
    lbl_poll->clear();
    scGPEdit_weixin->clear();
    scGPEdit_weixin->setFocus();
    switch (result.kind) {
    case wechatpay::Result::Paid:
        paid();
        return;
    case wechatpay::Result::NotPaid:
        DM->Tip(QStringLiteral("付款失败"), QStringLiteral("请重新进行微信支付,谢谢"));
        return;
    case wechatpay::Result::Refused:
    // Both show the service's message when it has one, otherwise the generic retry text.
    case wechatpay::Result::Settled:
        DM->Tip(QStringLiteral("付款失败"),
                result.message.isEmpty() ? QStringLiteral("请重新进行微信支付,谢谢") : result.message);
        return;
    case wechatpay::Result::Unknown:
        // Enter in the WeChat field with no new code asks about the same order again through the
        // payorder::Find branch above, so there is no new charge.
        DM->Tip(kUnconfirmed, QStringLiteral("网络异常,请稍后在微信付款框按回车重新查询,切勿重复收款"));
        return;
    }
}

void TFormToPay::paid()
{
    DM->Tip(QStringLiteral("支付成功"),
            QStringLiteral("恭喜支付成功!收款") + scGPEdit_sale->text() + QStringLiteral("元"));
    DM->Tip(QStringLiteral("收款已完成"), QStringLiteral("请打印小票"));
    // Enabling the receipt button marks the sale settled before the receipt is printed.
    scGPButton_xiaopiao->setEnabled(true);
    pay_new_print();
}

bool TFormToPay::mayTakePayment(bool ownOrder)
{
    // The callback asks the cashier, in a blocking yes/no, whether an unconfirmed order may be set
    // aside.
    const wechatpay::Clearance clearance =
        wechatpay::ClearOtherPayment(m_saleNo, ownOrder, [](const payorder::Order& order) {
            return platform::get<platform::MessageBoxes>().ask(kUnconfirmed,
                                                               wechatpay::SetAsideQuestion(order));
        });
    tipSettledEarlier(clearance.settledEarlier);
    switch (clearance.kind) {
    case wechatpay::Clearance::Paid:
        // Already paid: this is handled as a WeChat success, and the caller must not take another
        // payment.
        showResult({wechatpay::Result::Paid, {}});
        return false;
    case wechatpay::Clearance::Declined:
        return false;
    case wechatpay::Clearance::Clear:
        break;
    }
    // Clear may come with a different sale number, which this window uses from now on.
    m_saleNo = clearance.saleNo;
    return true;
}

bool ResolveEarlierPayment(const QString& currentSaleNo)
{
    const wechatpay::Earlier earlier = wechatpay::ResolveEarlier(currentSaleNo);
    tipSettledEarlier(earlier.settled);
    for (const payorder::Order& order : earlier.unknown)
        DM->Tip(kUnconfirmed,
                QStringLiteral("上一笔微信支付 %1 元的结果未确认,收款前将再次查询").arg(order.amount));
    // Settled orders are only tipped; any unknown or set-aside order makes this false.
    return earlier.unknown.isEmpty() && earlier.setAside.isEmpty();
}

void TFormToPay::scGPButton_fukuanClick()
{
    if (settled()) {
        DM->Tip(QStringLiteral("收款已完成"), QStringLiteral("请勿重复操作,请打印小票或关闭窗口"));
        return;
    }
    // This sale's own WeChat payment is asked about once more (paid, it settles the sale); one
    // still unknown needs the cashier's word that the customer did not pay.
    if (!mayTakePayment(true))
        return;
    // pay_pay fails only for an empty cart, and then no drawer opens.
    if (!pay_pay())
        return;
    // The cash goes into the drawer: it opens once per cash sale (never for WeChat or a reprint),
    // off the UI thread like printing; a pulse the printer did not confirm is said.
    printing::Deliver(printing::textPrinter().cashDrawer(), nullptr, TellDrawerOutcome);
    scGPButton_xiaopiao->setEnabled(true);
}

bool TFormToPay::pay_pay()
{
    settlement::Sale sale = settlement::CurrentSale(m_saleNo);
    // Received is never below the payable amount. With 23.50 payable, typing 50 gives change
    // 26.50, while typing 20 or nothing records 23.50 received and 0 change.
    sale.received = std::max(sale.payable, Currency::parse(scGPEdit_shishou->text()).value_or(Currency()));
    sale.change = sale.received - sale.payable;
    if (sale.rows.isEmpty()) {
        DM->Tip(QStringLiteral("收银提示"), payorder::EmptySaleText);
        return false;
    }
    DM->Tip(QStringLiteral("收款处理中"), QStringLiteral("请稍作等待"));
    // Sold lines, reports and the ledger's payment are kept together; the reports are stored
    // first, so that a failed or lost request is sent again later and the sale is kept.
    const QList<qint64> stored = settlement::Keep(sale, IsStandalone());
    // When Keep stored nothing to send, only the final tip is shown.
    if (!stored.isEmpty()) {
        outbox::Flush();
        // A report still pending after the flush counts as settled, with the network tip; it is
        // sent again later.
        if (outbox::AnyPending(stored)) {
            DM->Tip(QStringLiteral("网络异常"), QStringLiteral("销售记录已保存,连接恢复后自动上传"));
            return true;
        }
        if (!IsStandalone())
            DM->Tip(QStringLiteral("收款完成"), QStringLiteral("请打印小票"));
    }
    DM->Tip(QStringLiteral("收款已完成"), QStringLiteral("请打印小票"));
    return true;
}

void TFormToPay::scGPButton_xiaopiaoClick()
{
    pay_new_print();
}

bool TFormToPay::pay_new_print()
{
    // While a receipt is on its way, another click starts no second job.
    if (m_printing)
        return false;
    DM->Tip(QStringLiteral("开始打印"), QStringLiteral("开始小票打印!"));
    // Without a picture path the QR block is switched off in the settings before the flag is read
    // below.
    if (config::ReadReceiptSetting(ConfigPath, "imgpath").isEmpty()) {
        DM->Tip(QStringLiteral("二维码打印失败"), QStringLiteral("二维码图片路径为空!"));
        config::WriteReceiptSetting(ConfigPath, "imgcheck", QStringLiteral("0"));
    }
    if (config::ReadReceiptSetting(ConfigPath, "imgcheck") == u"1") {
        const QString path = config::ReadReceiptSetting(ConfigPath, "imgpath");
        QPixmap picture;
        if (QFileInfo::exists(path) && picture.load(path)) {
            img->setPixmap(picture);
        } else if (QFileInfo::exists(path)) {
            // A file that is no picture prints no QR block, and the block stays off until the
            // receipt settings choose a picture again.
            DM->Tip(QStringLiteral("二维码打印失败"),
                    QStringLiteral("二维码图片无法读取,请在小票打印设置中重新选择!"));
            config::WriteReceiptSetting(ConfigPath, "imgcheck", QStringLiteral("0"));
        } else {
            platform::get<platform::MessageBoxes>().show(
                QStringLiteral("二维码错误"), QStringLiteral("二维码图片不存在,请设置正确的路径!"));
            DM->Tip(QStringLiteral("二维码打印失败"), QStringLiteral("二维码图片不存在,请设置正确的路径!"));
            config::WriteReceiptSetting(ConfigPath, "imgcheck", QStringLiteral("0"));
        }
    }

    // Everything the receipt shows is read before the job starts.
    receipt::Content content;
    // Read after the checks above, so a picture that could not be loaded prints no QR block.
    content.picture = config::ReadReceiptSetting(ConfigPath, "imgcheck") == u"1";
    content.title = config::ReadReceiptSetting(ConfigPath, "title");
    content.tip = config::ReadReceiptSetting(ConfigPath, "tip");
    const QDateTime now = platform::clock().now();
    content.dateText = QLocale().toString(now.date(), QLocale::ShortFormat) + u' ' +
                       now.time().toString(QStringLiteral("HH:mm:ss"));
    content.operatorLine = receipt::OperatorLine(CurrentUser, IsStandalone());
    content.member = !MemberPhone.isEmpty();
    // A coupon is taken off the regular prices: the lines show the prices the totals add up.
    const bool memberPrices = content.member && !CouponApplies();
    for (const cart::Row& row : cart::LoadRows()) {
        // Member prices use the member subtotal and discounted price, except when a coupon
        // applies.
        const QString amount = memberPrices ? row.vipxiaoji : row.xiaoji;
        // A weighed line prints its weight and price per kilogram.
        content.lines.append(
            row.weighed()
                ? receipt::Line{row.mingcheng, scale::KgText(row.grams), scale::PerKgText(row.perKg), amount}
                : receipt::Line{row.mingcheng, row.shuliang, memberPrices ? row.zhekoujia : row.shoujia,
                                amount});
    }
    content.couponApplies = CouponApplies();
    content.couponAmount = CouponAmount.toText();
    content.regularTotal = RegularTotal.toText();
    content.memberTotal = MemberTotal.toText();
    content.discounted = CouponPayable(RegularTotal, CouponAmount).toText();
    content.payable = scGPEdit_sale->text();
    content.totalQuantity = cart::QuantitySumText();

    content.saleNo = m_saleNo;
    // The sale is settled already: the receipt is sent off the UI thread and the window stays
    // usable meanwhile; it closes once the printer confirmed the receipt. Its outcome is told also
    // when the window was closed in between.
    m_printing = true;
    // m_printed is reset here and set only by receiptOutcome; it is true on return only if the
    // outcome arrived before PrintReceiptJob returned.
    m_printed = false;
    scGPButton_xiaopiao->setEnabled(false);
    // QPointer detects a window closed meanwhile, in which case the outcome is told directly
    // instead of through receiptOutcome.
    PrintReceiptJob(content, img->pixmap().toImage(), nullptr,
                    [window = QPointer<TFormToPay>(this)](const printing::Outcome& outcome) {
                        if (window)
                            window->receiptOutcome(outcome);
                        else if (TellPrintOutcome(outcome))
                            TellPrinted(outcome, QStringLiteral("小票打印完成,谢谢您的操作"));
                    });
    return m_printed;
}

void TFormToPay::receiptOutcome(const printing::Outcome& outcome)
{
    m_printing = false;
    // The button comes back in both cases, so after a failure the cashier can print again once the
    // printer is checked.
    scGPButton_xiaopiao->setEnabled(true);
    m_printed = TellPrintOutcome(outcome, QStringLiteral("收款已完成, 检查打印机后可再次点击“打印小票”。"));
    if (m_printed) {
        TellPrinted(outcome, QStringLiteral("小票打印完成,谢谢您的操作"));
        // After a confirmed print the cart is flagged for emptying and the window closes;
        // receiptPrinted is emitted whether or not it printed.
        ClearCartPending = 1;
        close();
    }
    emit receiptPrinted(m_printed);
}
