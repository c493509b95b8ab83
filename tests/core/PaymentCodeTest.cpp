// The decisions of a WeChat payment: whether a payment code may be sent, and what the server's
// replies say of the order.
#include "checkout/PaymentOrder.h"

#include <gtest/gtest.h>

TEST(PaymentCode, IsSentOnlyForAnOnlineCashierWithGoodsAndAnAmountToPay)
{
    const Currency some = Currency::fromText(u"12.5");
    const struct
    {
        const char* name;
        const char* code;
        bool phoneUser, cartEmpty;
        Currency payable;
        bool refused;
        const char* text; // of the toast; empty: refused without one
    } cases[] = {
        {"sent", "134567890123456789", true, false, some, false, ""},
        // The first reason in the order checked is the one told.
        {"no code before anything else", "", false, true, {}, true, "您的微信支付码为空!"},
        {"not an online cashier", "1345", false, true, {}, true, ""},
        {"empty cart", "1345", true, true, {}, true, "购物车没有商品,不能结算"},
        {"nothing to pay", "1345", true, false, {}, true, "应付金额为0,请直接点击确认收款"},
    };
    for (const auto& c : cases) {
        const std::optional<payorder::Notice> refusal =
            payorder::RefuseCode(QString::fromUtf8(c.code), c.phoneUser, c.cartEmpty, c.payable);
        ASSERT_EQ(refusal.has_value(), c.refused) << c.name;
        if (refusal) {
            EXPECT_EQ(refusal->text, QString::fromUtf8(c.text)) << c.name;
        }
    }
}

// Only a confirmed reply with a number is an order, and only the server's own refusal is final:
// anything else (a proxy's page or status, a reply without status) leaves the order unknown.
TEST(PaymentCode, OnlyAConfirmedReplyIsAnOrderAndOnlyTheServersRefusalIsFinal)
{
    using payorder::PayReply;
    const struct
    {
        const char* reply;
        PayReply::Kind kind;
        const char* text; // the order number, or the refusal's reason
    } cases[] = {
        {R"({"status":"200","msg":"WX2024001"})", PayReply::Ordered, "WX2024001"},
        {R"({"status":200,"msg":20240001})", PayReply::Ordered, "20240001"},
        {R"({"status":"401","msg":"付款码已过期"})", PayReply::Refused, "付款码已过期"},
        {R"({"status":"401"})", PayReply::Refused, ""},
        {R"({"msg":"WX2024001"})", PayReply::Unknown, ""},
        {R"({"status":"403","msg":"session refused by proxy"})", PayReply::Unknown, ""},
        {R"({"status":"200","msg":""})", PayReply::Unknown, ""},
        {R"({"status":"500","msg":"WX1"})", PayReply::Unknown, ""},
        {"", PayReply::Unknown, ""},
        {R"({"msg":"WX20)", PayReply::Unknown, ""},
        {"<html>502</html>", PayReply::Unknown, ""},
    };
    for (const auto& c : cases) {
        const PayReply read = payorder::ReadPayReply(QString::fromUtf8(c.reply));
        EXPECT_EQ(read.kind, c.kind) << c.reply;
        EXPECT_EQ(read.kind == PayReply::Refused ? read.reason : read.orderNo, QString::fromUtf8(c.text))
            << c.reply;
    }
}

TEST(PaymentCode, OnlyTheServersNotPaidOnALateOrderIsFinal)
{
    payorder::Order order;
    order.orderNo = QStringLiteral("WX1");
    order.createdMs = 1'000'000;
    const qint64 early = order.createdMs + payorder::FinalAfterMs - 1;
    const qint64 late = order.createdMs + payorder::FinalAfterMs;
    using payorder::Outcome;
    const struct
    {
        const char* reply;
        qint64 nowMs;
        Outcome outcome;
    } cases[] = {
        {R"({"status":"200"})", early, Outcome::Paid},
        {R"({"status":200})", late, Outcome::Paid},
        {R"({"status":"401"})", early, Outcome::Unknown},
        {R"({"status":"401"})", late, Outcome::Final},
        {R"({"status":"500"})", late, Outcome::Unknown},
        {R"({"msg":"not paid"})", late, Outcome::Unknown},
        {"", late, Outcome::Unknown},
        {R"({"status":"401")", late, Outcome::Unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(payorder::ReadQueryReply(QString::fromUtf8(c.reply), order, c.nowMs), c.outcome) << c.reply;

    // An order whose number never came is never final: its payment may still be going on.
    payorder::Order unsent = order;
    unsent.orderNo.clear();
    EXPECT_EQ(payorder::ReadQueryReply(QStringLiteral(R"({"status":"401"})"), unsent, late),
              Outcome::Unknown);
}
