// The coupon decision of the member step, from the server's answer alone.
#include "checkout/Coupon.h"
#include "services/Errors.h"
#include "services/ServerReplies.h"

#include <gtest/gtest.h>

namespace {

// fromText throws ConvertError on text it cannot read, so a mistyped case fails the test at once.
Currency money(const char* text)
{
    return Currency::fromText(QString::fromUtf8(text));
}

} // namespace

TEST(Coupon, TheAnswerDecidesTheCouponAndTheAmountPayable)
{
    const struct
    {
        const char* name;
        const char* reply;
        // The values a previously accepted coupon left. Decide keeps them where the reply omits a
        // value.
        const char* earlierThreshold;
        const char* earlierAmount;
        const char* regularTotal;
        bool accepted;
        const char* threshold; // kept for the sale
        const char* amount;
        const char* payable; // when accepted
        const char* box;     // when refused
    } cases[] = {
        {"reached", R"({"status":"200","data":{"coupon":"100","price":"10"}})", "0", "0", "100", true, "100",
         "10", "90", ""},
        {"not reached", R"({"status":"200","data":{"coupon":"100","price":"10"}})", "0", "0", "99.99", false,
         "100", "10", "", "不满足使用条件！"},
        {"worth more than the sale", R"({"status":200,"data":{"coupon":5,"price":30.5}})", "0", "0", "20",
         true, "5", "30.5", "0", ""},
        {"worth nothing", R"({"status":"200","data":{"coupon":"10","price":"0"}})", "0", "0", "100", false,
         "10", "0", "", "不满足使用条件！"},
        {"no threshold", R"({"status":"200","data":{"coupon":"0","price":"5"}})", "0", "0", "100", false, "0",
         "5", "", "不满足使用条件！"},
        // Values the answer leaves out stay as they were.
        {"missing values", R"({"status":"200","data":{}})", "50", "5", "100", true, "50", "5", "95", ""},
        {"invalid", R"({"status":"401","data":{"coupon":"1","price":"1"}})", "0", "0", "100", false, "0", "0",
         "", "优惠劵无效！"},
        {"server error", R"({"status":"500","data":{"coupon":"1","price":"1"}})", "0", "0", "100", false, "0",
         "0", "", "未知错误！请重新输入优惠劵！"},
        {"no reply", "", "0", "0", "100", false, "0", "0", "", "未知错误！请重新输入优惠劵！"},
        // A coupon entered after an accepted one (the cashier went back from paying) gets nothing
        // from the earlier coupon's values.
        {"invalid after an earlier coupon", R"({"status":"401"})", "50", "5", "100", false, "0", "0", "",
         "优惠劵无效！"},
        {"no reply after an earlier coupon", "", "50", "5", "100", false, "0", "0", "",
         "未知错误！请重新输入优惠劵！"},
    };
    for (const auto& c : cases) {
        // Traced on "reached": 100 meets the threshold 100, so payable = 100 − 10 = 90. On "worth
        // more than the sale", 20 − 30.5 is held at 0 rather than going negative. On "missing
        // values", the earlier 50 and 5 stay and payable is 95.
        const coupon::Decision d =
            coupon::Decide(replies::Check(QString::fromUtf8(c.reply)), money(c.earlierThreshold),
                           money(c.earlierAmount), money(c.regularTotal));
        EXPECT_EQ(d.accepted, c.accepted) << c.name;
        // Threshold and amount are compared for refusals too. A 401, a 500 or no reply zeroes them
        // even after earlier values of 50 and 5, while an unmet or zero threshold or a zero amount
        // keeps the reply's values.
        EXPECT_EQ(d.threshold, money(c.threshold)) << c.name;
        EXPECT_EQ(d.amount, money(c.amount)) << c.name;
        if (c.accepted) {
            EXPECT_EQ(d.payable, money(c.payable)) << c.name;
            EXPECT_TRUE(d.boxText.isEmpty()) << c.name;
            // The caption shows the coupon amount in Currency's shortest form, e.g. 30.5.
            EXPECT_TRUE(d.tipCaption.contains(money(c.amount).toText())) << c.name;
        } else {
            EXPECT_EQ(d.boxText, QString::fromUtf8(c.box)) << c.name;
        }
    }
}

// Each reply has status 200. A threshold past its bound or a negative amount must be refused with
// a KovoraError naming the field, and exponent notation with one naming the value itself.
TEST(Coupon, ValuesThatAreNoAmountOrOutOfBoundsAreRefused)
{
    const struct
    {
        const char* reply;
        const char* named; // in the message
    } cases[] = {
        {R"({"status":"200","data":{"coupon":"100000001","price":"1"}})", "优惠劵门槛"},
        {R"({"status":"200","data":{"coupon":"1","price":"-1"}})", "优惠劵金额"},
        {R"({"status":"200","data":{"coupon":"1","price":"1e3"}})", "1e3"},
    };
    for (const auto& c : cases) {
        try {
            // The empty earlier values are default Currency, which starts at zero, as the sums in
            // the Currency tests show.
            coupon::Decide(replies::Check(QString::fromUtf8(c.reply)), {}, {}, money("100"));
            ADD_FAILURE() << "accepted: " << c.reply;
        } catch (const KovoraError& e) {
            EXPECT_TRUE(e.text().contains(QString::fromUtf8(c.named))) << e.text().toStdString();
        }
    }
}
