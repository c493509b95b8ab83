/*
 * Tests the reply readers. Each one takes one parsed server reply and returns the field or record
 * the program uses. The replies are built from inline JSON through the reply helper. The cases
 * cover keys the server names irregularly, numbers sent as numbers or as text, and payloads that
 * are empty, null or missing.
 */
#include "services/ServerReplies.h"
#include "tests/support/RecordingPlatform.h"

#include <gtest/gtest.h>

namespace {
// Parses the JSON text of one test reply into the object the readers take.
Json reply(const char* text)
{
    return Json::parseObject(QString::fromUtf8(text));
}
} // namespace

// The keys where the server's replies do not follow one pattern.
TEST(Replies, ReadTheKeysWhereTheServerPutsThem)
{
    // The points sit under "msg" as the number 320.5 and come back as the text "320.5".
    EXPECT_EQ(replies::ReadPoints(reply(R"({"status":"200","msg":{"inttegral":320.5}})")), "320.5");
    const auto categories = replies::ReadGoodsCategories(
        reply(R"({"onelist":{"name":"饮料","id":"3"},"twolist":{"name":"茶","pid":"17"}})"));
    EXPECT_EQ(categories.firstId, "3");
    EXPECT_EQ(categories.secondName, "茶");
    EXPECT_EQ(categories.secondId, "17");
    const auto records = replies::ReadAttendance(reply(
        R"({"status":"200","phone":[{"date":"2026/12/12","login_time":"08:30:00","login_out_time":null}]})"));
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].clockIn, "08:30:00");
    // A null login_out_time reads as an empty clock-out, not as the text "null".
    EXPECT_EQ(records[0].clockOut, "");
    EXPECT_EQ(replies::ReadSignedToday(reply(R"({"is_sign":1})")), "1");
    EXPECT_EQ(replies::ReadBarCode(reply(R"({"status":"200","bar_code":"2000000000015"})")), "2000000000015");
    // The text "no" in vip_price gives NoMemberPrice, not a price.
    EXPECT_EQ(replies::ReadGoods(reply(R"({"data":{"name":"酱油","price":12.5,"vip_price":"no"}})")).vipPrice,
              replies::NoMemberPrice);
    // ReadFigures is told the key holding the sales; the text "no" passes through as it is, and
    // the number 30 becomes "30".
    const auto figures =
        replies::ReadFigures(reply(R"({"status":"200","qsale":"no","inprice":30})"), "qsale");
    EXPECT_EQ(figures.sales, "no");
    EXPECT_EQ(figures.purchases, "30");
    const auto ranking =
        replies::ReadRanking(reply(R"({"low":[{"bar_code":"1","name":"a","num":0}]})"), "low");
    ASSERT_EQ(ranking.size(), 1);
    // A quantity of the number 0 comes out as "0", not as empty.
    EXPECT_EQ(ranking[0].quantity, "0");
}

TEST(Replies, EmptyOrMissingPayloads)
{
    // An empty data array gives no notice; with several entries, the first entry's text is
    // returned.
    EXPECT_FALSE(replies::ReadNotice(reply(R"({"status":"200","data":[]})")));
    EXPECT_EQ(replies::ReadNotice(reply(R"({"status":"200","data":[{"text":"今日特价"},{"text":"旧"}]})")),
              "今日特价");
    EXPECT_TRUE(replies::ReadCategories(reply(R"({"status":"200"})")).isEmpty());
    EXPECT_TRUE(replies::ReadStaffPhones(reply(R"({"data":{}})")).isEmpty());
    // A reply without a session gives an empty session rather than failing.
    EXPECT_EQ(replies::ReadSignIn(reply(R"({"status":"200","data":{"phone":"13812345678"}})")).session, "");
    // A numeric status 200 reads the same as the text "200".
    EXPECT_EQ(replies::Status(reply(R"({"status":200})")), "200");
}
