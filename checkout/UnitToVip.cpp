/*
 * Runs the member and coupon step of checkout as a dialog with two digit-only fields confirmed by
 * Enter and one jump button. Enter in the member field either pays RegularTotal at once (empty
 * field or server away) or looks the member up and, when confirmed, keeps the number in
 * MemberPhone and moves to the coupon field. Enter in the coupon field needs that MemberPhone,
 * then pays MemberTotal or the amount coupon::Decide works out. The button recomputes the totals
 * its own way and pays AmountPayable(). The steps share state only through RegularTotal,
 * MemberTotal, MemberPhone and the Coupon values, which live outside the dialog.
 */
#include "checkout/UnitToVip.h"

#include "app/Session.h"
#include "checkout/Cart.h"
#include "checkout/CheckoutValues.h"
#include "checkout/Coupon.h"
#include "checkout/UnitToPay.h"
#include "platform/Guard.h"
#include "platform/InputGate.h"
#include "platform/KeyPress.h"
#include "platform/Modal.h"
#include "platform/Platform.h"
#include "platform/Skin.h"
#include "services/ServerApi.h"
#include "services/ServerLink.h"
#include "services/ServerReplies.h"
#include "services/UDm.h"
#include "services/uGetDataThread.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <memory>

namespace {

void messageBox(const QString& caption, const QString& text)
{
    platform::get<platform::MessageBoxes>().show(caption, text);
}

} // namespace

// Both Enter paths call this first, so the totals they pay or hand to coupon::Decide always
// reflect the cart at the moment Enter was pressed.
void ComputeTotalsFromLineAmounts()
{
    RegularTotal = cart::Sum(QStringLiteral("xiaoji"));
    MemberTotal = cart::Sum(QStringLiteral("vipxiaoji"));
}

// Only the jump button uses these sums, so after a click the totals no longer match what the Enter
// paths computed.
void ComputeTotalsFromUnitPrices()
{
    RegularTotal = cart::Sum(QStringLiteral("shoujia * shuliang"));
    MemberTotal = cart::Sum(QStringLiteral("zhekoujia * shuliang"));
}

TFormToVip::TFormToVip(QWidget* parent) : QDialog(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("TFormToVip"));
    setSizeGripEnabled(true);
    setStyleSheet(platform::skin::CheckoutDialog());
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(24, 20, 24, 20);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(6);

    lbl1 = new QLabel(QStringLiteral("会员账号:"), this);
    lbl1->setObjectName(QStringLiteral("caption"));
    edt_vip = new QLineEdit(this);
    edt_vip->setObjectName(QStringLiteral("edt_vip"));
    platform::markScanField(edt_vip);
    edt_vip->setMinimumWidth(320);
    lbl2 = new QLabel(QStringLiteral("(输入会员卡号后 回车,无会员直接点击跳转或者直接 回车 即可)"), this);
    lbl2->setObjectName(QStringLiteral("redHint"));
    Label1 = new QLabel(QStringLiteral("优惠劵卡号:"), this);
    Label1->setObjectName(QStringLiteral("caption"));
    Edit_youhuijuan = new QLineEdit(this);
    Edit_youhuijuan->setObjectName(QStringLiteral("Edit_youhuijuan"));
    platform::markScanField(Edit_youhuijuan);
    Label2 = new QLabel(
        QStringLiteral("(输入会员+优惠劵卡号后回车,无会员直接点击跳转 或者 输入为空直接回车跳转收款 )"),
        this);
    Label2->setObjectName(QStringLiteral("greyHint"));
    Label2->setWordWrap(true);
    scGPButton1 = new QPushButton(QStringLiteral("跳转结算收款"), this);
    scGPButton1->setObjectName(QStringLiteral("scGPButton1"));
    scGPButton1->setAutoDefault(true);
    scGPButton1->setMinimumWidth(160);

    grid->addWidget(lbl1, 0, 0);
    grid->addWidget(edt_vip, 0, 1);
    grid->addWidget(lbl2, 1, 1);
    // Rows 2 and 5 hold no widget; they only keep a gap between the member block, the coupon block
    // and the button.
    grid->setRowMinimumHeight(2, 10);
    grid->addWidget(Label1, 3, 0);
    grid->addWidget(Edit_youhuijuan, 3, 1);
    grid->addWidget(Label2, 4, 1);
    grid->setRowMinimumHeight(5, 12);
    grid->addWidget(scGPButton1, 6, 1, Qt::AlignRight);
    // Tab leaves the member field for the button, not the coupon field, so the coupon field is
    // reached mainly by the focus change after a confirmed member.
    setTabOrder(edt_vip, scGPButton1);
    setTabOrder(scGPButton1, Edit_youhuijuan);

    // The handlers receive the typed character by reference and set it to a null QChar once they
    // have acted on Enter.
    keypress::Install(edt_vip, [this](QChar& key) { edt_vipKeyPress(key); });
    keypress::Install(Edit_youhuijuan, [this](QChar& key) { Edit_youhuijuanKeyPress(key); });
    keypress::Restrict(edt_vip, keypress::Accepts::Digits);
    keypress::Restrict(Edit_youhuijuan, keypress::Accepts::Digits);
    connect(scGPButton1, &QPushButton::clicked, this, platform::Guarded(this, &TFormToVip::scGPButton1Click));
}

void TFormToVip::keyPressEvent(QKeyEvent* event)
{
    // Nothing is settled in this step: a stray Esc does nothing, only the close button closes.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFormToVip::edt_vipKeyPress(QChar& key)
{
    // Enter is compared after DigitsOnly, so DigitsOnly must leave the Enter character as it is or
    // the lookup never runs.
    keypress::DigitsOnly(key);
    if (key == QChar(keypress::Enter)) {
        key = QChar();
        memberEntry();
    }
}

void TFormToVip::Edit_youhuijuanKeyPress(QChar& key)
{
    keypress::DigitsOnly(key);
    if (key == QChar(keypress::Enter)) {
        key = QChar();
        couponEntry();
    }
}

void TFormToVip::memberEntry()
{
    ComputeTotalsFromLineAmounts();
    const QString member = edt_vip->text();
    if (member.isEmpty()) {
        MemberPhone.clear();
        openPayment(QStringLiteral("结算付款"), RegularTotal, QStringLiteral("开始结算"));
        return;
    }
    if (serverlink::StillAway()) {
        // The sale goes on at regular prices.
        DM->Tip(serverlink::OfflineCaption, serverlink::OfflineMemberText);
        MemberPhone.clear();
        openPayment(QStringLiteral("结算付款"), RegularTotal, QStringLiteral("开始结算"));
        return;
    }
    // The answer has three outcomes: confirmed, refused, or anything else, which is treated as a
    // server fault.
    const replies::Answer answer = replies::Check(RequestText(api::pcIntegralQuery(member)));
    if (answer.confirms()) {
        const QString points = replies::ReadPoints(answer.json);
        DM->Tip(QStringLiteral("会员存在"), QStringLiteral("当前会员的积分值:") + points);
        MemberPhone = member;
        // Payment is not opened here; a following Enter in an empty coupon field pays MemberTotal,
        // a code there is checked first.
        Edit_youhuijuan->setFocus();
    } else if (answer.refuses()) {
        DM->Tip(QStringLiteral("会员信息错误"), QStringLiteral("当前会员不存在"));
        messageBox(QStringLiteral("当前会员不存在"), QStringLiteral("会员信息错误"));
        // Clearing MemberPhone while the field still holds text makes entriesConfirmed stop the
        // jump button until a lookup succeeds.
        MemberPhone.clear();
    } else {
        DM->Tip(QStringLiteral("异常提示"), QStringLiteral("服务器异常!"));
        MemberPhone.clear();
    }
}

void TFormToVip::couponEntry()
{
    ComputeTotalsFromLineAmounts();
    // The offline check applies only to a typed coupon; with an empty field the member check below
    // still decides.
    if (!Edit_youhuijuan->text().isEmpty() && serverlink::StillAway()) {
        messageBox(serverlink::OfflineCaption, serverlink::OfflineCashOnlyText);
        Edit_youhuijuan->clear();
        return;
    }
    // An empty coupon field with no confirmed member also lands here, so Enter cannot pay from
    // this field without a member.
    if (MemberPhone.isEmpty()) {
        messageBox(QStringLiteral("当前会员不存在"), QStringLiteral("请先输入会员信息再输入优惠劵"));
        edt_vip->setFocus();
        return;
    }
    const QString code = Edit_youhuijuan->text();
    if (code.isEmpty()) {
        openPayment(QStringLiteral("结算付款"), MemberTotal, QStringLiteral("开始结算"));
        return;
    }
    // Decide receives the current threshold and amount with RegularTotal and returns new values,
    // which are stored whether or not the coupon is accepted.
    const coupon::Decision decision =
        coupon::Decide(replies::Check(RequestText(api::CouponInfo(code, MemberPhone))), CouponThreshold,
                       CouponAmount, RegularTotal);
    CouponThreshold = decision.threshold;
    CouponAmount = decision.amount;
    DM->Tip(decision.tipCaption, decision.tipText);
    if (decision.accepted) {
        CouponCode = code;
        openPayment(QStringLiteral("结算付款"), decision.payable, QStringLiteral("开始结算"));
        return;
    }
    messageBox(decision.boxCaption, decision.boxText);
    // A rejected code is cleared, so entriesConfirmed does not block the button on it afterwards.
    Edit_youhuijuan->clear();
    Edit_youhuijuan->setFocus();
}

void TFormToVip::scGPButton1Click()
{
    // The checks are skipped in standalone mode; otherwise entries typed without their Enter block
    // the payment.
    if (!IsStandalone() && !entriesConfirmed())
        return;
    ComputeTotalsFromUnitPrices();
    // The coupon toast appears only with a confirmed member and when CouponApplies() holds.
    openPayment(QStringLiteral("结算收款"), AmountPayable(), QStringLiteral("开始结算收款"),
                !MemberPhone.isEmpty() && CouponApplies());
}

bool TFormToVip::entriesConfirmed()
{
    if (!edt_vip->text().isEmpty() && MemberPhone.isEmpty()) {
        messageBox(QStringLiteral("会员查询失败"), QStringLiteral("请在输入会员后 回车 回车！"));
        edt_vip->setFocus();
        return false;
    }
    // Example: a code typed without Enter leaves CouponAmount equal to a default Currency(), so
    // the click stops here.
    if (!Edit_youhuijuan->text().isEmpty() && CouponAmount == Currency()) {
        messageBox(QStringLiteral("优惠劵使用失败"), QStringLiteral("请在输入优惠劵后 回车 回车！"));
        Edit_youhuijuan->clear();
        Edit_youhuijuan->setFocus();
        return false;
    }
    return true;
}

void TFormToVip::openPayment(const QString& caption, Currency payable, const QString& closingText,
                             bool couponToast)
{
    // The window is parented to this dialog, and the unique_ptr deletes it after the modal run; Qt
    // detaches a deleted child from its parent, so it is destroyed once.
    auto pay = std::make_unique<TFormToPay>(this);
    pay->scGPEdit1->clear();
    // In standalone mode the weixin field is disabled and focus starts in the shishou field.
    if (IsStandalone()) {
        pay->scGPEdit_weixin->setEnabled(false);
        pay->scGPEdit_shishou->setFocus();
    } else {
        pay->scGPEdit_weixin->setFocus();
    }
    if (couponToast)
        DM->Tip(QStringLiteral("优惠劵满足使用条件"), QStringLiteral("恭喜！"));
    pay->scGPEdit_sale->setText(payable.toText());
    pay->scGPButton_xiaopiao->setEnabled(false);
    pay->adjustSize();
    platform::runModal(pay.get(), caption);
    pay.reset();
    DM->Tip(QStringLiteral("提示"), closingText);
    // Every call ends the step: after the payment window returns, this dialog closes whatever the
    // payment's outcome.
    close();
}
