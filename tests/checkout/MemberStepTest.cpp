/*
 * Tests the member step that checkout opens before payment, and what payment window it leads to.
 * The fixture signs in online and leaves one cart row with a regular total of 100 and a member
 * total of 80. checkout registers a handler for TFormToVip, then one for TFormToPay that records
 * the window into `opened` and closes it, and then presses btn1. A test that never reaches payment
 * therefore leaves `opened` empty. The tests cover the Enter path, a parameterised table of coupon
 * replies, failed member look-ups, the jump button, standalone sign-in and a reply that is not
 * JSON.
 */
#include "tests/checkout/CheckoutTest.h"

#include "checkout/CheckoutValues.h"
#include "checkout/UnitPay.h"
#include "checkout/UnitToPay.h"
#include "checkout/UnitToVip.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace checkout_test;

namespace {

// What the payment window was opened with.
struct Opened
{
    // The window title, which differs between the Enter path and the jump-button path.
    QString caption;
    QString payable;
    bool weChatEnabled = false;
    bool receiptEnabled = true;
    // objectName of the focused widget, or empty when nothing has focus.
    QString focus;
};

class MemberStepTest : public CheckoutTest
{
protected:
    MemberStepTest()
    {
        signInOnline();
        // Regular total 100, member total 80.
        exec(QStringLiteral("insert into pay values('111', '大米', 50, 40, 2, 100, 'vip', 80)"));
        // The row is inserted again after the cart opens, and Pay_Refresh makes the open window
        // list it; later tests expect exactly one cart row.
        openCart();
        exec(QStringLiteral("insert into pay values('111', '大米', 50, 40, 2, 100, 'vip', 80)"));
        pay->Pay_Refresh();
    }

    // Starts checkout; the step runs `step`, and a payment window that opens is recorded and closed.
    void checkout(std::function<void(TFormToVip*)> step)
    {
        onModal<TFormToVip>(std::move(step));
        onModal<TFormToPay>([this](TFormToPay* window) {
            // Read before closing, because the state can be read only while the window is alive.
            opened = Opened{window->windowTitle(), window->scGPEdit_sale->text(),
                            window->scGPEdit_weixin->isEnabled(), window->scGPButton_xiaopiao->isEnabled(),
                            window->focusWidget() ? window->focusWidget()->objectName() : QString()};
            window->close();
        });
        pay->btn1Click();
    }

    std::optional<Opened> opened;
};

TEST_F(MemberStepTest, EnterInTheEmptyMemberFieldPaysTheRegularTotal)
{
    // Enter in the empty member field skips the member look-up and pays the regular total. WeChat
    // is enabled, the receipt button is disabled and focus is on the WeChat field.
    // CheckoutKeyEnabled is back to 1 once both windows close.
    checkout([](TFormToVip* step) { pressEnter(step->edt_vip); });
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->caption, QStringLiteral("结算付款"));
    EXPECT_EQ(opened->payable, QStringLiteral("100"));
    EXPECT_TRUE(opened->weChatEnabled);
    EXPECT_FALSE(opened->receiptEnabled);
    EXPECT_EQ(opened->focus, QStringLiteral("scGPEdit_weixin"));
    EXPECT_EQ(toastTexts().last(), QStringLiteral("提示/开始结算"));
    EXPECT_EQ(platform.modal.shown,
              (QStringList{QStringLiteral("TFormToVip"), QStringLiteral("TFormToPay")}));
    EXPECT_EQ(CheckoutKeyEnabled, 1);
}

// One row per coupon reply: what the server says, and what the step does with it.
struct CouponCase
{
    const char* name;
    const char* reply; // nullptr = no reply
    // Written into every row's xiaoji before checkout, so it is the regular total that the coupon
    // threshold is checked against.
    const char* regularInCart;
    bool applies;
    // The regular total less the coupon's price: 100 − 10 = 90, not a deduction from the member
    // total of 80.
    const char* payable; // when it applies
    const char* toast;
    // Expected text of the last message box; nullptr when the coupon applies and no box is
    // expected.
    const char* box;
};

class CouponTable : public MemberStepTest, public ::testing::WithParamInterface<CouponCase>
{
};

TEST_P(CouponTable, CouponDecidesTheAmountPayable)
{
    const CouponCase& c = GetParam();
    // Only xiaoji changes, so vipxiaoji stays 80; a coupon that applies still pays from the
    // regular total.
    exec(QStringLiteral("update pay set xiaoji = ?"), {QString::fromLatin1(c.regularInCart).toDouble()});
    server.reply("pcIntegralQuery", R"({"status":"200","msg":{"inttegral":"120"}})");
    if (c.reply)
        server.reply("CouponInfo", c.reply);
    checkout([](TFormToVip* step) {
        typeAndEnter(step->edt_vip, QStringLiteral("13900001111"));
        typeAndEnter(step->Edit_youhuijuan, QStringLiteral("888"));
        // When the coupon applies, the step has already closed for the payment window, so there is
        // nothing left to check.
        if (!step->isVisible())
            return;
        // On refusal the coupon field is emptied and takes focus again for another try.
        EXPECT_TRUE(step->Edit_youhuijuan->text().isEmpty());
        EXPECT_EQ(step->focusWidget(), step->Edit_youhuijuan);
        step->close();
    });
    EXPECT_TRUE(toastTexts().contains(QStringLiteral("会员存在/当前会员的积分值:120")));
    EXPECT_EQ(MemberPhone, QStringLiteral("13900001111"));
    EXPECT_EQ(opened.has_value(), c.applies);
    if (c.applies) {
        EXPECT_EQ(opened->payable, QString::fromUtf8(c.payable));
        EXPECT_EQ(CouponCode, QStringLiteral("888"));
    } else {
        EXPECT_TRUE(CouponCode.isEmpty());
        ASSERT_FALSE(boxes().isEmpty());
        EXPECT_EQ(boxes().last().second, QString::fromUtf8(c.box));
    }
    EXPECT_TRUE(toastTexts().contains(QString::fromUtf8(c.toast))) << toastTexts().join(u'\n').toStdString();
}

// Each case is named by its name field, so a failure reports which reply it was.
INSTANTIATE_TEST_SUITE_P(
    Replies, CouponTable,
    ::testing::Values(
        CouponCase{"ThresholdEqualToTheRegularTotal",
                   R"({"status":"200","data":{"coupon":"100","price":"10"}})", "100", true, "90",
                   "优惠劵满足使用条件, 减免 10元 , 谢谢您的使用/恭喜！", nullptr},
        CouponCase{"ThresholdAboveTheRegularTotal",
                   R"({"status":"200","data":{"coupon":"100","price":"10"}})", "99.5", false, nullptr,
                   "优惠劵使用失败/使用条件不足！需满足购物100元,才能正常使用!", "不满足使用条件！"},
        CouponCase{"MissingKeys", R"({"status":"200","data":{}})", "100", false, nullptr,
                   "优惠劵使用失败/使用条件不足！需满足购物0元,才能正常使用!", "不满足使用条件！"},
        CouponCase{"NumbersInsteadOfTexts", R"({"status":200,"data":{"coupon":50,"price":5.5}})", "100", true,
                   "94.5", "优惠劵满足使用条件, 减免 5.5元 , 谢谢您的使用/恭喜！", nullptr},
        CouponCase{"Invalid", R"({"status":"401"})", "100", false, nullptr, "优惠劵无效/请勿使用！",
                   "优惠劵无效！"},
        CouponCase{"NoReply", nullptr, "100", false, nullptr, "优惠劵无效/未知错误！请勿使用",
                   "未知错误！请重新输入优惠劵！"}),
    [](const auto& info) { return std::string(info.param.name); });

// A confirmed member with an empty coupon field pays the member total of 80. The member look-up is
// the only request sent, and no coupon query goes out.
TEST_F(MemberStepTest, AConfirmedMemberWithoutCouponPaysTheMemberTotal)
{
    server.reply("pcIntegralQuery", R"({"status":"200","msg":{"inttegral":"0"}})");
    checkout([](TFormToVip* step) {
        typeAndEnter(step->edt_vip, QStringLiteral("13900001111"));
        pressEnter(step->Edit_youhuijuan);
    });
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->payable, QStringLiteral("80"));
    EXPECT_EQ(requests(), QStringList{QStringLiteral(
                              "/pcIntegralQuery?phone=13812345678&shop_id=1&viphone=13900001111")});
}

TEST_F(MemberStepTest, FailedMemberLookupsKeepTheStepOpen)
{
    // The two look-ups get 401, then 500. The first yields the "does not exist" box and toast, and
    // the second yields the server-error toast.
    server.replies("pcIntegralQuery", {R"({"status":"401"})", R"({"status":"500"})"});
    checkout([](TFormToVip* step) {
        typeAndEnter(step->edt_vip, QStringLiteral("13900001111"));
        pressEnter(step->edt_vip);
        // A failed look-up leaves the member number in its field.
        EXPECT_EQ(step->edt_vip->text(), QStringLiteral("13900001111"));
        // Enter in the coupon field is refused while no member is confirmed; this is the second
        // box.
        typeAndEnter(step->Edit_youhuijuan, QStringLiteral("5"));
        // The jump button refuses a member number that was not confirmed.
        step->scGPButton1Click();
        step->close();
    });
    EXPECT_FALSE(opened);
    EXPECT_TRUE(MemberPhone.isEmpty());
    EXPECT_EQ(
        toastTexts().mid(toastTexts().size() - 2),
        (QStringList{QStringLiteral("会员信息错误/当前会员不存在"), QStringLiteral("异常提示/服务器异常!")}));
    // In order: the first look-up, the refused coupon Enter, then the jump button's refusal.
    EXPECT_EQ(boxes(), (QList<testing_support::Message>{
                           {QStringLiteral("当前会员不存在"), QStringLiteral("会员信息错误")},
                           {QStringLiteral("当前会员不存在"), QStringLiteral("请先输入会员信息再输入优惠劵")},
                           {QStringLiteral("会员查询失败"), QStringLiteral("请在输入会员后 回车 回车！")}}));
    EXPECT_EQ(cartRows().size(), 1);
}

TEST_F(MemberStepTest, TheJumpButtonPaysByTheAmountRule)
{
    // With both totals zeroed, the jump must sum vip price × quantity itself: 40 × 2 = 80.
    exec(QStringLiteral("update pay set xiaoji = 0, vipxiaoji = 0")); // the jump sums unit price x quantity
    server.reply("pcIntegralQuery", R"({"status":"200","msg":{"inttegral":"1"}})");
    checkout([](TFormToVip* step) {
        typeAndEnter(step->edt_vip, QStringLiteral("13900001111"));
        QTest::mouseClick(step->scGPButton1, Qt::LeftButton);
    });
    ASSERT_TRUE(opened);
    // The jump path opens payment under its own caption, unlike Enter's.
    EXPECT_EQ(opened->caption, QStringLiteral("结算收款"));
    EXPECT_EQ(opened->payable, QStringLiteral("80"));
    EXPECT_EQ(toastTexts().last(), QStringLiteral("提示/开始结算收款"));
}

TEST_F(MemberStepTest, AnUnconfirmedCouponNumberIsRefusedByTheJumpButton)
{
    checkout([](TFormToVip* step) {
        // Typed but not entered, so the coupon is never queried. The jump button then clears it
        // and shows one box.
        QTest::keyClicks(step->Edit_youhuijuan, QStringLiteral("77"));
        step->scGPButton1Click();
        EXPECT_TRUE(step->Edit_youhuijuan->text().isEmpty());
        step->close();
    });
    EXPECT_FALSE(opened);
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_EQ(boxes()[0], (testing_support::Message{QStringLiteral("优惠劵使用失败"),
                                                    QStringLiteral("请在输入优惠劵后 回车 回车！")}));
}

TEST_F(MemberStepTest, StandaloneCheckoutJumpsStraightToCash)
{
    // Switches to standalone after the fixture's online sign-in, before checkout opens the step.
    signInStandalone();
    checkout([](TFormToVip* step) {
        EXPECT_EQ(step->windowTitle(), QStringLiteral("会员输入"));
        EXPECT_FALSE(step->edt_vip->isEnabled());
        EXPECT_FALSE(step->Edit_youhuijuan->isEnabled());
        EXPECT_EQ(CheckoutKeyEnabled, 0);
        step->scGPButton1Click();
    });
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->payable, QStringLiteral("100"));
    // WeChat stays disabled, and focus is on the cash field. Nothing is sent to the server.
    EXPECT_FALSE(opened->weChatEnabled);
    EXPECT_EQ(opened->focus, QStringLiteral("scGPEdit_shishou"));
    EXPECT_TRUE(toastTexts().contains(QStringLiteral("客官您好/单机用户请直接跳转结算收款")));
    EXPECT_TRUE(requests().isEmpty());
}

TEST_F(MemberStepTest, ABrokenReplyIsShownAndTheStepStaysOpen)
{
    // A reply that is not JSON shows a single box captioned with the application's name, and the
    // step stays open without reaching payment.
    server.reply("pcIntegralQuery", "not json");
    checkout([](TFormToVip* step) {
        typeAndEnter(step->edt_vip, QStringLiteral("13900001111"));
        EXPECT_TRUE(step->isVisible());
        step->close();
    });
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_EQ(boxes()[0].first, QStringLiteral("Kovora"));
    EXPECT_FALSE(opened);
}

} // namespace
