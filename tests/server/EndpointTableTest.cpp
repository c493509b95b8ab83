// Every endpoint of the contract: the status and the reply keys of each outcome, on a small shop.
#include "ServerTestSupport.h"

namespace kovora::server::testing {
namespace {

// One expected key of the reply (a JSON pointer) with its text, or "*" for "present, any value".
using Expect = std::vector<std::pair<std::string, std::string>>;

// One row of the contract table. The status is kept as text because the reply carries it as a JSON
// string, and the test asserts that before comparing it.
struct Case
{
    // The gtest test name comes from this field through the instantiation lambda, so it must be
    // unique and use only letters, digits and underscores.
    const char* name;
    const char* caller;
    const char* endpoint;
    Fields query;
    const char* status;
    Expect expect;
};

// Strings are compared by their raw content and everything else by its dump. A number 3 and a
// string "3" both become "3", 2.5 becomes "2.5", and an empty array becomes "[]". The table
// therefore does not tell string and number values apart.
std::string asText(const json& value)
{
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// gtest calls this to print the parameter in failure messages. Printing only the name keeps the
// output readable instead of a byte dump of the struct.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// gtest builds a new fixture object for each row of kCases, and every row runs the single test
// below.
class EndpointTable : public ServerTest, public ::testing::WithParamInterface<Case>
{
};

TEST_P(EndpointTable, AnswersWithStatusAndKeys)
{
    const Case& c = GetParam();
    const json reply = as(c.caller, c.endpoint, c.query);
    ASSERT_TRUE(reply.is_object()) << reply.dump();
    ASSERT_TRUE(reply["status"].is_string()) << reply.dump();
    EXPECT_EQ(reply["status"], c.status) << reply.dump();
    // Only 200 and 401 may leave msg empty or absent. Every other status, such as 400 or 403, must
    // explain itself. pay_code_refused relies on this: it is a 401 whose msg is the empty string.
    if (std::string(c.status) != "200" && std::string(c.status) != "401") {
        // A msg that is not a string makes get throw, and gtest reports that as a failure of this
        // row.
        EXPECT_TRUE(reply.contains("msg") && !reply["msg"].get<std::string>().empty()) << reply.dump();
    }
    // "*" checks presence only. barcode_issued uses it for a freshly issued code whose value the
    // table cannot know.
    for (const auto& [pointer, text] : c.expect) {
        // The json_pointer constructor throws on text that is neither empty nor begins with '/',
        // so every key in the table starts with '/'.
        const json::json_pointer at(pointer);
        // ASSERT ends the row at the first missing key. This keeps reply[at] on the const reply
        // below from reading a path that does not exist.
        ASSERT_TRUE(reply.contains(at)) << pointer << " missing in " << reply.dump();
        if (text != "*") {
            EXPECT_EQ(asText(reply[at]), text) << pointer << " in " << reply.dump();
        }
    }
}

// Callers are named by these phone strings. The access rows confirm the rights: B gets admin 1 and
// sell 0, and C gets admin 0 and sell 1.
constexpr const char* B = "13800000000"; // owner (admin)
constexpr const char* C = "13800000001"; // cashier (sell)
constexpr const char* K = "13800000002"; // stock clerk (purchase)
// M is a member, not staff. It appears only as a viphone or query value and never as a caller.
constexpr const char* M = "13900000001"; // member with 50 points

// The table shows the status convention. 400 marks malformed input, such as pid "abc", stock "-1"
// or in_price "abc". 401 marks well-formed input that names nothing or is refused, such as an
// unknown bar code, an existing member or a refused auth code. 403 marks a caller who lacks the
// right. Most rights are checked in pairs, for example pcList as K gives 200 and as C gives 403.
const Case kCases[] = {
    {"access_owner",
     B,
     "pcGetAccess",
     {},
     "200",
     {{"/data/admin", "1"}, {"/data/purchase", "0"}, {"/data/sell", "0"}}},
    {"access_cashier", C, "pcGetAccess", {}, "200", {{"/data/admin", "0"}, {"/data/sell", "1"}}},

    {"barsearch_member_price",
     C,
     "pcBarSearch",
     {{"bar_code", "6901234567892"}},
     "200",
     {{"/data/name", "可口可乐330ml"},
      {"/data/price", "3"},
      {"/data/vip_price", "2.5"},
      {"/data/in_price", "2"},
      {"/data/stock", "100"},
      {"/data/unit", "罐"}}},
    {"barsearch_no_member_price",
     K,
     "pcBarSearch",
     {{"bar_code", "6920000000012"}, {"tdsourcetag", "s_pctim_aiomsg"}},
     "200",
     {{"/data/price", "39.9"}, {"/data/vip_price", "no"}, {"/data/in_price", "30"}}},
    {"barsearch_unknown", C, "pcBarSearch", {{"bar_code", "6900000000000"}}, "401", {}},
    {"barsearch_no_code", C, "pcBarSearch", {}, "400", {}},

    {"list_categories_of_goods",
     K,
     "pcList",
     {{"bar_code", "6901234567892"}},
     "200",
     {{"/onelist/name", "饮料"}, {"/onelist/id", "1"}, {"/twolist/name", "碳酸饮料"}, {"/twolist/pid", "2"}}},
    {"list_unknown_goods", K, "pcList", {{"bar_code", "1"}}, "401", {}},
    {"list_needs_purchase_right", C, "pcList", {{"bar_code", "6901234567892"}}, "403", {}},
    {"first_level",
     K,
     "pconeList",
     {},
     "200",
     {{"/data/0/name", "饮料"}, {"/data/0/id", "1"}, {"/data/1/name", "粮油"}, {"/data/1/id", "3"}}},
    {"second_level", K, "pctwoList", {{"pid", "3"}}, "200", {{"/data/0/name", "大米"}, {"/data/0/id", "4"}}},
    {"second_level_bad_pid", K, "pctwoList", {{"pid", "abc"}}, "400", {}},
    {"barcode_issued", K, "pcGetBarCode", {}, "200", {{"/bar_code", "*"}}},
    {"barcode_needs_purchase_right", C, "pcGetBarCode", {}, "403", {}},

    {"add_goods",
     K,
     "pcAddGoods",
     {{"name", "雪碧"},
      {"TypeId", "2"},
      {"in_price", "2"},
      {"price", "3"},
      {"unit", "罐"},
      {"stock", "5"},
      {"bar_code", "6954767412345"}},
     "200",
     {}},
    {"add_goods_bad_in_price",
     K,
     "pcAddGoods",
     {{"name", "雪碧"},
      {"TypeId", "2"},
      {"in_price", "abc"},
      {"price", "3"},
      {"unit", "罐"},
      {"stock", "5"},
      {"bar_code", "6954767412345"}},
     "400",
     {}},
    {"add_goods_first_level_type",
     K,
     "pcAddGoods",
     {{"name", "雪碧"},
      {"TypeId", "1"},
      {"in_price", "2"},
      {"price", "3"},
      {"unit", "罐"},
      {"stock", "5"},
      {"bar_code", "6954767412345"}},
     "400",
     {}},
    {"add_goods_negative_stock",
     K,
     "pcAddGoods",
     {{"name", "雪碧"},
      {"TypeId", "2"},
      {"in_price", "2"},
      {"price", "3"},
      {"unit", "罐"},
      {"stock", "-1"},
      {"bar_code", "6954767412345"}},
     "400",
     {}},
    {"add_goods_member_price_missing",
     K,
     "pcAddGoods",
     {{"name", "雪碧"},
      {"TypeId", "2"},
      {"in_price", "2"},
      {"price", "3"},
      {"unit", "罐"},
      {"stock", "5"},
      {"bar_code", "6954767412345"},
      {"is_vip", "1"}},
     "400",
     {}},
    {"add_goods_needs_purchase_right",
     C,
     "pcAddGoods",
     {{"name", "雪碧"},
      {"TypeId", "2"},
      {"in_price", "2"},
      {"price", "3"},
      {"unit", "罐"},
      {"stock", "5"},
      {"bar_code", "6954767412345"}},
     "403",
     {}},

    {"member_points", C, "pcIntegralQuery", {{"viphone", M}}, "200", {{"/msg/inttegral", "50"}}},
    {"member_unknown", C, "pcIntegralQuery", {{"viphone", "13900009999"}}, "401", {}},
    {"member_empty", C, "pcIntegralQuery", {{"viphone", ""}}, "401", {}},
    {"redeem_lowers_points", C, "pcSetIntegral", {{"viphone", M}, {"integral", "20.5"}}, "200", {}},
    {"cashier_cannot_raise_points", C, "pcSetIntegral", {{"viphone", M}, {"integral", "80"}}, "403", {}},
    {"owner_raises_points", B, "pcSetIntegral", {{"viphone", M}, {"integral", "80"}}, "200", {}},
    {"points_of_unknown_member",
     B,
     "pcSetIntegral",
     {{"viphone", "13900009999"}, {"integral", "1"}},
     "401",
     {}},
    {"points_not_a_number", B, "pcSetIntegral", {{"viphone", M}, {"integral", "lots"}}, "400", {}},
    {"member_added", C, "pcSetAddUser", {{"viphone", "13900000077"}}, "200", {}},
    {"member_exists", C, "pcSetAddUser", {{"viphone", M}}, "401", {}},
    {"member_deleted", B, "pcSetDelUser", {{"viphone", M}}, "200", {}},
    {"member_delete_unknown", B, "pcSetDelUser", {{"viphone", "13900009999"}}, "401", {}},
    {"member_delete_needs_admin", C, "pcSetDelUser", {{"viphone", M}}, "403", {}},

    {"coupon_known",
     C,
     "CouponInfo",
     {{"couponcode", "MJ100J10"}, {"viphone", M}},
     "200",
     {{"/data/coupon", "100"}, {"/data/price", "10"}}},
    {"coupon_unknown", C, "CouponInfo", {{"couponcode", "NOPE"}, {"viphone", M}}, "401", {}},
    {"coupon_of_another_member", C, "CouponInfo", {{"couponcode", "HERS"}, {"viphone", M}}, "401", {}},
    {"coupon_used", C, "UseCoupon", {{"couponcode", "ONCE"}, {"viphone", M}}, "200", {}},
    {"coupon_use_unknown", C, "UseCoupon", {{"couponcode", "NOPE"}, {"viphone", M}}, "401", {}},

    {"pay_order_created",
     C,
     "pcGoPay",
     {{"total_feel", "12.5"}, {"auth_code", "134567890123456789"}},
     "200",
     {{"/msg", "*"}}},
    {"pay_order_for_a_sale",
     C,
     "pcGoPay",
     {{"total_feel", "12.5"}, {"auth_code", "134567890123456789"}, {"sale_no", "S1"}},
     "200",
     {{"/msg", "*"}}},
    {"pay_code_refused",
     C,
     "pcGoPay",
     {{"total_feel", "12.5"}, {"auth_code", "284567890123456789"}},
     "401",
     {{"/msg", ""}}},
    {"pay_amount_not_a_number",
     C,
     "pcGoPay",
     {{"total_feel", "twelve"}, {"auth_code", "134567890123456789"}},
     "400",
     {}},
    {"pay_order_unknown", C, "pcQueryOrder", {{"out_trade_no", "K000"}}, "401", {}},
    {"sale_recorded",
     C,
     "pcPayOutStock",
     {{"orderdesc", "6901234567892x2*0000000000000x1"}, {"allprice", "8"}},
     "200",
     {}},
    {"sale_bad_description",
     C,
     "pcPayOutStock",
     {{"orderdesc", "6901234567892xtwo"}, {"allprice", "8"}},
     "400",
     {}},
    {"sale_amount_beyond_its_goods",
     C,
     "pcPayOutStock",
     {{"orderdesc", "6901234567892x1"}, {"allprice", "99999"}, {"viphone", M}},
     "401",
     {{"/msg", "*"}}},
    {"sale_query_unknown", C, "pcSaleQuery", {{"order_no", "S-NONE"}}, "401", {{"/msg", "销售单不存在"}}},
    {"sale_query_needs_number", C, "pcSaleQuery", {}, "400", {}},
    {"sale_query_needs_sell_right", K, "pcSaleQuery", {{"order_no", "S-NONE"}}, "403", {}},
    {"sale_needs_sell_right",
     K,
     "pcPayOutStock",
     {{"orderdesc", "6901234567892x2"}, {"allprice", "6"}},
     "403",
     {}},

    {"top_without_sales", B, "pcTopsale", {{"tdsourcetag", "s_pctim_aiomsg"}}, "401", {{"/top", "[]"}}},
    {"low_lists_unsold_goods",
     B,
     "pcLowsale",
     {{"tdsourcetag", "s_pctim_aiomsg"}},
     "200",
     {{"/low/0/bar_code", "6901234567892"}, {"/low/0/name", "可口可乐330ml"}, {"/low/0/num", "0"}}},
    {"day_sums_nothing",
     B,
     "pcDsale",
     {{"tdsourcetag", "s_pctim_aiomsg"}},
     "200",
     {{"/dsale", "no"}, {"/inprice", "no"}}},
    {"month_sums_nothing", B, "pcMsale", {}, "200", {{"/msale", "no"}, {"/inprice", "no"}}},
    {"quarter_sums_nothing", B, "pcqsale", {}, "200", {{"/qsale", "no"}, {"/inprice", "no"}}},
    {"statistics_need_admin", C, "pcDsale", {}, "403", {}},
    {"staff_day_no_records", B, "pcGetDorder", {}, "401", {{"/data", "[]"}}},
    {"staff_month_no_records", B, "pcGetMorder", {}, "401", {}},
    {"staff_quarter_no_records", B, "pcGetQorder", {}, "401", {}},
    {"staff_ranking_needs_admin", K, "pcGetQorder", {}, "403", {}},

    {"not_clocked_in", C, "pcSaleClick", {}, "200", {{"/is_sign", "0"}}},
    {"clock_in", K, "pcGoClick", {}, "200", {}},
    {"clock_out_without_clock_in", C, "pcLoginOut", {}, "401", {}},
    {"no_attendance_records", C, "pcQueryLog", {}, "401", {{"/phone", "[]"}}},
    {"others_records_need_admin", C, "pcQueryLog", {{"queryphone", B}}, "403", {}},
    {"staff_list",
     B,
     "pcGetSalePhone",
     {},
     "200",
     {{"/data/0/phone", B}, {"/data/1/phone", C}, {"/data/2/phone", K}}},
    {"staff_list_needs_admin", C, "pcGetSalePhone", {}, "403", {}},
};

// The name lambda turns each row into a test such as
// Contract/EndpointTable.AnswersWithStatusAndKeys/access_owner.
INSTANTIATE_TEST_SUITE_P(Contract, EndpointTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

// Holds checks that a table row cannot express: raw HTTP replies, several dependent steps, or
// moves of the fake clock.
class Endpoints : public ServerTest
{
};

TEST_F(Endpoints, NoticeIsTheNewestAndNeedsNoSession)
{
    // raw is called without a session argument, and the endpoint still answers. With no notice
    // stored, it answers 401 with empty data.
    HttpReply none = raw("pcNotice", {});
    EXPECT_EQ(none.body["status"], "401");
    EXPECT_TRUE(none.body["data"].empty());

    m_server->admin().addNotice("旧公告");
    // The clock moves one second between the two notices, so the later one has a later time. The
    // first element of data must be that later one.
    m_clock.advanceMs(1000);
    m_server->admin().addNotice("新公告");
    HttpReply reply = raw("pcNotice", {});
    EXPECT_EQ(reply.body["status"], "200");
    EXPECT_EQ(reply.body["data"][0]["text"], "新公告");
}

TEST_F(Endpoints, UnknownPathsAreHttp404WithStatus404)
{
    // The paths are a wrong-case spelling of a real endpoint (pcqsale exists), an unknown name, a
    // real endpoint with an extra segment, and an unknown file under a served directory. Both the
    // HTTP code and the body must say 404, and the body must be exactly {"status":"404"} with no
    // msg.
    for (const char* path : {"/pcQsale", "/nothing", "/pcBarSearch/extra", "/site/other.html"}) {
        HttpReply reply = httpGet(m_server->port(), path, session(kBoss));
        EXPECT_EQ(reply.http, 404) << path;
        EXPECT_EQ(reply.body, json({{"status", "404"}})) << path;
    }
}

TEST_F(Endpoints, StaticPagesAreServed)
{
    // These pages are fetched with no session and must still come back 200 as HTML.
    for (const char* path : {"/site/xz.html", "/alliance/index.html"}) {
        HttpReply reply = httpGet(m_server->port(), path);
        EXPECT_EQ(reply.http, 200) << path;
        EXPECT_NE(reply.text.find("<html lang=\"zh-CN\">"), std::string::npos) << path;
    }
}

TEST_F(Endpoints, OverlongRequestLineIsRefused)
{
    // A 20000-character bar code makes the request line overlong. Any HTTP code of 400 or above
    // passes, so the exact refusal is not fixed.
    HttpReply reply =
        raw("pcBarSearch", {{"phone", kCashier}, {"bar_code", std::string(20000, '1')}}, session(kCashier));
    EXPECT_GE(reply.http, 400);
}

TEST_F(Endpoints, AnotherShopIdIsRefused)
{
    // The cashier's own valid session and a known bar code are refused with 403 once shop_id names
    // a different shop.
    HttpReply reply =
        raw("pcBarSearch", {{"phone", kCashier}, {"shop_id", "2"}, {"bar_code", kCola}}, session(kCashier));
    EXPECT_EQ(reply.body["status"], "403");
}

TEST_F(Endpoints, AttendanceOneClockInAndOneClockOutPerDay)
{
    // Timeline: clock-in at 12:00 succeeds, and a second clock-in the same day gives 401. After
    // eight hours, clock-out at 20:00 succeeds.
    EXPECT_EQ(as(kCashier, "pcGoClick")["status"], "200");
    EXPECT_EQ(as(kCashier, "pcSaleClick")["is_sign"], "1");
    EXPECT_EQ(as(kCashier, "pcGoClick")["status"], "401");
    m_clock.advanceMs(8 * 3600 * 1000);
    EXPECT_EQ(as(kCashier, "pcLoginOut")["status"], "200");

    // Clocking out ended the cashier's session; a new sign-in gets a new one.
    EXPECT_EQ(as(kCashier, "pcSaleClick")["status"], "403");
    // The new session goes into m_sessions so that the following calls carry it instead of the
    // ended one.
    m_sessions[kCashier] = m_server->sessionFor(kCashier);
    // A second clock-out the same day is refused even with the fresh session.
    EXPECT_EQ(as(kCashier, "pcLoginOut")["status"], "401");

    const json own = as(kCashier, "pcQueryLog");
    ASSERT_EQ(own["status"], "200");
    // One day with one clock-in and one clock-out yields exactly one record holding both times.
    ASSERT_EQ(own["phone"].size(), 1u);
    // The fake clock starts at 12:00 in UTC+8.
    EXPECT_EQ(own["phone"][0],
              json({{"date", "2026/12/12"}, {"login_time", "12:00:00"}, {"login_out_time", "20:00:00"}}));
    // The admin's query for the cashier must return the same array as the cashier's own query.
    EXPECT_EQ(as(kBoss, "pcQueryLog", {{"queryphone", kCashier}})["phone"], own["phone"]);

    // The next local day starts at midnight UTC+8.
    m_clock.advanceMs(4 * 3600 * 1000);
    // 20:00 plus four hours is 00:00 on the next local day, so the sign-in flag resets and a new
    // clock-in is allowed.
    EXPECT_EQ(as(kCashier, "pcSaleClick")["is_sign"], "0");
    EXPECT_EQ(as(kCashier, "pcGoClick")["status"], "200");
}

} // namespace
} // namespace kovora::server::testing
