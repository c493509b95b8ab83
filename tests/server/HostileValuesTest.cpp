// Values with quotes, delimiters and Chinese text arrive, are stored and come back verbatim.
#include "ServerTestSupport.h"

namespace kovora::server::testing {
namespace {

// Adds nothing to ServerTest: the server, the clock, the sessions and goods such as m_soft and
// kCola all come from the shared fixture.
class HostileValues : public ServerTest
{
};

// Each entry is stored as goods text and also used as a member phone and a coupon code, so
// together they cover quotes, query delimiters, percent signs and non-ASCII text.
const char* const kHostile[] = {
    "O'Brien's 可乐",         "A&B=C",        "1+1#2", "百分之百%20", "' OR '1'='1",
    "x';DROP TABLE goods;--", "\"引号\" <b>",
};

TEST_F(HostileValues, GoodsNameUnitAndCodeRoundTrip)
{
    // n keeps each bar code unique: the first is "AB'&=+#0", the next "AB'&=+#1".
    int n = 0;
    for (const char* value : kHostile) {
        // The bar code carries quotes and delimiters too, so the lookup key is tested as well as
        // the stored fields.
        const std::string code = "AB'&=+#" + std::to_string(n++);
        const json added = as(kClerk, "pcAddGoods",
                              {{"name", value},
                               {"TypeId", std::to_string(m_soft)},
                               {"in_price", "1"},
                               {"price", "2"},
                               {"unit", value},
                               {"stock", "3"},
                               {"bar_code", code}});
        // ASSERT ends the loop at the first refusal, because the lookups by that code would then
        // fail for an unrelated reason.
        ASSERT_EQ(added["status"], "200") << value << " " << added.dump();
        const json found = as(kCashier, "pcBarSearch", {{"bar_code", code}});
        ASSERT_EQ(found["status"], "200") << value;
        EXPECT_EQ(found["data"]["name"], value);
        EXPECT_EQ(found["data"]["unit"], value);
        // Finding the goods under the category of m_soft shows the TypeId field also came through
        // intact.
        EXPECT_EQ(as(kClerk, "pcList", {{"bar_code", code}})["twolist"]["name"], "碳酸饮料");
    }
    // The other goods are untouched.
    EXPECT_EQ(goodsStock(kCola), 100);
    // A quote-laden lookup of a code that was never added finds nothing (401) rather than matching
    // some row.
    EXPECT_EQ(as(kCashier, "pcBarSearch", {{"bar_code", "' OR '1'='1"}})["status"], "401");
}

TEST_F(HostileValues, MembersAndCouponsRoundTrip)
{
    for (const char* value : kHostile) {
        EXPECT_EQ(as(kCashier, "pcSetAddUser", {{"viphone", value}})["status"], "200") << value;
        // A member just added starts with "0" points; the key is spelled "inttegral" as the server
        // sends it.
        EXPECT_EQ(as(kCashier, "pcIntegralQuery", {{"viphone", value}})["msg"]["inttegral"], "0") << value;
        m_server->admin().addCoupon(value, 10 * kAmountScale, kAmountScale, 1, value);
        EXPECT_EQ(as(kCashier, "CouponInfo", {{"couponcode", value}, {"viphone", value}})["status"], "200")
            << value;
        EXPECT_EQ(as(kCashier, "CouponInfo", {{"couponcode", value}, {"viphone", kMember}})["status"], "401")
            << value;
    }
    // kMember still has 50 points after all these inserts, so no hostile phone reached its row.
    EXPECT_EQ(as(kCashier, "pcIntegralQuery", {{"viphone", kMember}})["msg"]["inttegral"], "50");
}

TEST_F(HostileValues, PercentEncodedDelimitersAreValuesNotSeparators)
{
    // "A&B=C" sent encoded is one value; sent raw it would have split the query.
    HttpReply reply =
        httpGet(m_server->port(),
                "/pcSetAddUser?phone=" + std::string(kCashier) + "&shop_id=1&viphone=A%26B%3DC%2B%23",
                session(kCashier));
    // Every delimiter is percent-encoded, so the server must decode viphone into one value instead
    // of splitting the query at & or =.
    EXPECT_EQ(reply.body["status"], "200");
    EXPECT_EQ(as(kCashier, "pcIntegralQuery", {{"viphone", "A&B=C+#"}})["status"], "200");
}

TEST_F(HostileValues, BrokenUtf8IsRefusedNotStored)
{
    HttpReply reply = httpGet(m_server->port(),
                              "/pcSetAddUser?phone=" + std::string(kCashier) + "&shop_id=1&viphone=%E4%B8",
                              session(kCashier));
    // Transport succeeds with HTTP 200, and the refusal is carried in the JSON status 400 with a
    // non-empty msg.
    EXPECT_EQ(reply.http, 200);
    EXPECT_EQ(reply.body["status"], "400");
    EXPECT_FALSE(reply.body["msg"].get<std::string>().empty());
}

} // namespace
} // namespace kovora::server::testing
