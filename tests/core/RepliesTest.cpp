/*
 * Exercises the replies:: readers over Json objects built by Json::parseObject: each reader gets a
 * small reply and must find its value under the key the server uses, turning numbers and nulls
 * into text and empty payloads into empty results. The parser itself must throw JsonError rather
 * than crash on replies nested past Json::ReplyMaxDepth or longer than Json::ReplyMaxBytes. Json
 * values taken from a parsed reply must stay readable after the reply is destroyed.
 */
#include "services/Errors.h"
#include "services/ServerReplies.h"

#include <gtest/gtest.h>

namespace {
// Parses text into a JSON object; bad text makes parseObject throw JsonError, which fails the
// test.
Json reply(const char* text)
{
    return Json::parseObject(QString::fromUtf8(text));
}
} // namespace

// The keys where the server's replies do not follow one pattern.
TEST(Replies, ReadTheKeysWhereTheServerPutsThem)
{
    // The points sit under msg with the key spelt inttegral, and the number 320.5 comes back as
    // text.
    EXPECT_EQ(replies::ReadPoints(reply(R"({"status":"200","msg":{"inttegral":320.5}})")),
              QStringLiteral("320.5"));
    // The second category's id comes from pid, while the first one's comes from id.
    const auto categories = replies::ReadGoodsCategories(
        reply(R"({"onelist":{"name":"饮料","id":"3"},"twolist":{"name":"茶","pid":"17"}})"));
    EXPECT_EQ(categories.firstId, QStringLiteral("3"));
    EXPECT_EQ(categories.secondName, QStringLiteral("茶"));
    EXPECT_EQ(categories.secondId, QStringLiteral("17"));
    const auto records = replies::ReadAttendance(reply(
        R"({"status":"200","phone":[{"date":"2026/12/12","login_time":"08:30:00","login_out_time":null}]})"));
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].clockIn, QStringLiteral("08:30:00"));
    // A null login_out_time reads as an empty string.
    EXPECT_EQ(records[0].clockOut, QString());
    EXPECT_EQ(replies::ReadSignedToday(reply(R"({"is_sign":1})")), QStringLiteral("1"));
    EXPECT_EQ(replies::ReadBarCode(reply(R"({"status":"200","bar_code":"2000000000015"})")),
              QStringLiteral("2000000000015"));
    EXPECT_EQ(replies::ReadGoods(reply(R"({"data":{"name":"酱油","price":12.5,"vip_price":"no"}})")).vipPrice,
              replies::NoMemberPrice);
    // The caller names the sales key; the text "no" passes through unchanged and the number 30
    // becomes "30".
    const auto figures =
        replies::ReadFigures(reply(R"({"status":"200","qsale":"no","inprice":30})"), "qsale");
    EXPECT_EQ(figures.sales, QStringLiteral("no"));
    EXPECT_EQ(figures.purchases, QStringLiteral("30"));
    const auto ranking =
        replies::ReadRanking(reply(R"({"low":[{"bar_code":"1","name":"a","num":0}]})"), "low");
    ASSERT_EQ(ranking.size(), 1);
    // A zero quantity stays "0" rather than empty.
    EXPECT_EQ(ranking[0].quantity, QStringLiteral("0"));
}

TEST(Replies, EmptyOrMissingPayloads)
{
    // An empty data array gives no notice; with several entries only the first one's text is used.
    EXPECT_FALSE(replies::ReadNotice(reply(R"({"status":"200","data":[]})")));
    EXPECT_EQ(replies::ReadNotice(reply(R"({"status":"200","data":[{"text":"今日特价"},{"text":"旧"}]})")),
              QStringLiteral("今日特价"));
    EXPECT_TRUE(replies::ReadCategories(reply(R"({"status":"200"})")).isEmpty());
    EXPECT_TRUE(replies::ReadStaffPhones(reply(R"({"data":{}})")).isEmpty());
    EXPECT_EQ(replies::ReadSignIn(reply(R"({"status":"200","data":{"phone":"13812345678"}})")).session,
              QString());
    // A numeric status reads as its text.
    EXPECT_EQ(replies::Status(reply(R"({"status":200})")), QStringLiteral("200"));
}

// Hostile shapes: a reply nested past the limit or longer than it is refused as a JSON error
// (never a crash), whatever the nesting is made of; strings that only look like nesting count not.
TEST(Replies, DeepOrHugeRepliesAreRefusedNotCrashed)
{
    // Builds a reply whose data holds depth opening tokens and then depth closing ones, so data
    // nests depth levels inside the outer object.
    const auto nested = [](int depth, const std::string& open, const std::string& close) {
        std::string text = R"({"status":"200","data":)";
        for (int i = 0; i < depth; ++i)
            text += open;
        for (int i = 0; i < depth; ++i)
            text += close;
        return text + "}";
    };
    // ReplyMaxDepth − 1 arrays inside data pass and one more is refused, whether the nesting is
    // arrays or objects. Brackets inside a string, even after an escaped quote, count nothing. A
    // string of ReplyMaxBytes characters plus its wrapping is over the byte limit.
    const struct
    {
        std::string text;
        bool accepted;
    } cases[] = {
        {nested(Json::ReplyMaxDepth - 1, "[", "]"), true},
        {nested(Json::ReplyMaxDepth, "[", "]"), false},
        {nested(100000, "[", "]"), false},
        {nested(100000, "{\"a\":", "}"), false},
        {R"({"status":"200","data":")" + std::string(100000, '[') + "\"}", true},
        {R"({"status":"200","data":"\"[[[[\\\\"})", true},
        {R"({"status":"200","data":")" + std::string(Json::ReplyMaxBytes, 'x') + "\"}", false},
    };
    for (const auto& c : cases) {
        // Only JsonError counts as a refusal; any other exception escapes and fails the test.
        bool accepted = true;
        try {
            Json::parseObject(QString::fromStdString(c.text));
        } catch (const JsonError&) {
            accepted = false;
        }
        EXPECT_EQ(accepted, c.accepted) << c.text.substr(0, 60);
    }
}

// Values are views into the one parsed reply: they stay readable after the reply they came from
// is gone, and a view of a view reads the same node.
TEST(Replies, ValuesShareTheParsedReply)
{
    // whole goes out of scope at the end of the block, so data must keep the parsed reply alive on
    // its own.
    Json data;
    {
        const Json whole = reply(R"({"data":[{"name":"酱油","n":2.5},{"name":"醋"}]})");
        data = whole.value("data");
    }
    ASSERT_EQ(data.count(), 2);
    EXPECT_EQ(data.at(0).text("name"), QStringLiteral("酱油"));
    EXPECT_EQ(data.at(0).text("n"), QStringLiteral("2.5"));
    // Two views of the same element point at one node, not at copies.
    EXPECT_EQ(&data.at(1).raw(), &data.at(1).raw());
    EXPECT_TRUE(data.at(2).isNull());
    // Indexing past the end gives a null view, and reading through it gives an empty string
    // instead of throwing.
    EXPECT_EQ(data.at(5).value("x").text("y"), QString());
}
