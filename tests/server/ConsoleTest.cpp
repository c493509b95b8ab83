// The owner's console under /admin/ and the staff rules it shares with the command line, against a
// real server on loopback.

#include "tests/server/ServerTestSupport.h"

#include "server/Cli.h"
#include "server/Schema.h"
#include "server/admin/Console.h"
#include "server/admin/Csv.h"
#include "server/admin/Store.h"

#include <httplib.h>

#include <cctype>
#include <regex>

namespace kovora::server::testing {
namespace {

// Signed in by tests that must not reach shop 1's goods, staff or sales.
constexpr const char* kOtherBoss = "13700000000"; // owner of shop 2

// Reply of one console request; stays at status 0 with empty strings when the request got no
// response.
struct Page
{
    int status = 0;
    std::string body;
    std::string location;
    std::string setCookie;
};

class ConsoleTest : public ServerTest
{
protected:
    // Runs the base SetUp first so m_server exists, then gives shop 2 an owner who can sign in to
    // the console, a subcategory under a top-level category, and one goods item in it.
    void SetUp() override
    {
        ServerTest::SetUp();
        ShopAdmin admin = m_server->admin();
        admin.setAccount(kOtherBoss, "other-pw", {true, false, false}, 2, HashCost::Minimal);
        const int64_t top = admin.addCategory("杂货", std::nullopt, 2);
        m_otherCategory = admin.addCategory("杂项", top, 2);
        admin.putGoods("6900000000017", "二店商品", m_otherCategory, 10000, 20000, std::nullopt, "个", 5, 2);
    }

    static Page toPage(const httplib::Result& result)
    {
        Page page;
        // A failed request yields the default Page, so a test fails on its status instead of
        // dereferencing an empty result.
        if (!result)
            return page;
        page.status = result->status;
        page.body = result->body;
        page.location = result->get_header_value("Location");
        page.setCookie = result->get_header_value("Set-Cookie");
        return page;
    }

    Page signIn(const std::string& phone, const std::string& password)
    {
        // Each sign-in uses a new client and sends no cookie, so earlier sessions play no part.
        httplib::Client client("127.0.0.1", m_server->port());
        return toPage(client.Post("/admin/login", "phone=" + encode(phone) + "&password=" + encode(password),
                                  "application/x-www-form-urlencoded"));
    }

    // The console cookie of a signed-in owner.
    std::string cookieOf(const std::string& phone, const std::string& password)
    {
        const Page page = signIn(phone, password);
        std::smatch m;
        // Picks the hex value of the console cookie out of Set-Cookie; returns an empty string
        // when the sign-in set none.
        if (!std::regex_search(page.setCookie, m, std::regex("kovora_console=([0-9a-f]+)")))
            return {};
        return m[1];
    }

    Page get(const std::string& cookie, const std::string& path)
    {
        httplib::Client client("127.0.0.1", m_server->port());
        // Each request uses a fresh client, so the cookie is sent by hand in the header.
        return toPage(client.Get(path.c_str(), {{"Cookie", std::string("kovora_console=") + cookie}}));
    }

    // The form token of the cookie's session, as its pages carry it.
    std::string formToken(const std::string& cookie)
    {
        std::smatch m;
        // Fetches the notice page and reads the token from its hidden csrf field; empty when the
        // page carries none, as after the session has ended.
        const std::string body = get(cookie, "/admin/notice").body;
        if (!std::regex_search(body, m, std::regex("name=\"csrf\" value=\"([0-9a-f]+)\"")))
            return {};
        return m[1];
    }

    Page post(const std::string& cookie, const std::string& path, Fields form, bool withToken = true)
    {
        // With withToken the session's token is fetched fresh and appended; with false the form
        // goes as given, which lets tests send missing or forged tokens.
        if (withToken)
            form.emplace_back("csrf", formToken(cookie));
        std::string body;
        // Names are joined as given and only values are encoded, so field names must need no
        // encoding.
        for (const auto& [name, value] : form)
            body += (body.empty() ? "" : "&") + name + "=" + encode(value);
        httplib::Client client("127.0.0.1", m_server->port());
        return toPage(client.Post(path.c_str(), {{"Cookie", std::string("kovora_console=") + cookie}}, body,
                                  "application/x-www-form-urlencoded"));
    }

    std::string boss() { return cookieOf(kBoss, "boss-pw"); }

    // Id of shop 2's subcategory, used to try moving shop 1's goods into another shop's category.
    int64_t m_otherCategory = 0;
};

TEST_F(ConsoleTest, OnlyEnabledAdminsSignInAndTheCookieIsGuarded)
{
    const Page good = signIn(kBoss, "boss-pw");
    EXPECT_EQ(good.status, 303);
    EXPECT_EQ(good.location, "/admin/");
    // The console cookie must be hidden from scripts, kept off cross-site requests and limited to
    // /admin.
    for (const char* attribute : {"HttpOnly", "SameSite=Strict", "Path=/admin"})
        EXPECT_NE(good.setCookie.find(attribute), std::string::npos) << attribute;
    // Secure would keep the browser from sending the cookie over plain HTTP, so it must be absent.
    EXPECT_EQ(good.setCookie.find("Secure"), std::string::npos) << "plain HTTP";

    m_server->admin().setAccount("13800000009", "second-pw", {true, false, false}, 1, HashCost::Minimal);
    m_server->admin().setDisabled(1, "13800000009", true);
    const struct
    {
        const char* phone;
        const char* password;
        const char* says;
    } refused[] = {
        {kCashier, "cashier-pw", "只有店主"},   {kClerk, "clerk-pw", "只有店主"},
        {kBoss, "wrong", "手机号或密码不正确"}, {"13800000009", "second-pw", "手机号或密码不正确"},
        {"", "", "请输入手机号和密码"},
    };
    // Each refusal is a 200 page with a message and no cookie; a wrong password and a disabled
    // account get the same message.
    for (const auto& r : refused) {
        const Page page = signIn(r.phone, r.password);
        EXPECT_EQ(page.status, 200) << r.phone;
        EXPECT_TRUE(page.setCookie.empty()) << r.phone;
        EXPECT_NE(page.body.find(r.says), std::string::npos) << r.phone << ": " << page.body;
    }
    // A till's session is no console cookie.
    EXPECT_EQ(get(session(kBoss), "/admin/").status, 303);
}

TEST_F(ConsoleTest, SessionEndsWhenIdleAndWhenTheAccountLosesItsRight)
{
    const std::string cookie = boss();
    ASSERT_FALSE(cookie.empty());
    EXPECT_EQ(get(cookie, "/admin/").status, 200);
    // One minute short of the idle limit a page still loads and counts as use; doing it twice
    // spans nearly two limits in all, so the limit is on idle time, not on the session's age.
    m_clock.advanceMs(console::kConsoleIdleMs - 60 * 1000);
    EXPECT_EQ(get(cookie, "/admin/goods").status, 200) << "use keeps the session alive";
    m_clock.advanceMs(console::kConsoleIdleMs - 60 * 1000);
    EXPECT_EQ(get(cookie, "/admin/goods").status, 200);
    // A full idle period without use ends the session and sends the browser to the sign-in page.
    m_clock.advanceMs(console::kConsoleIdleMs);
    const Page idle = get(cookie, "/admin/goods");
    EXPECT_EQ(idle.status, 303);
    EXPECT_EQ(idle.location, "/admin/login");

    // An owner who is no longer admin is out at the next page.
    m_server->admin().setAccount("13800000009", "second-pw", {true, false, false}, 1, HashCost::Minimal);
    const std::string second = cookieOf("13800000009", "second-pw");
    EXPECT_EQ(get(second, "/admin/").status, 200);
    // Removing the admin right ends the open session at its next request, so the right is checked
    // on each page, not only at sign-in.
    m_server->admin().changeRights(1, "13800000009", RightsChange{false, {}, true});
    EXPECT_EQ(get(second, "/admin/").status, 303);
}

TEST_F(ConsoleTest, EveryChangeNeedsTheSessionsFormToken)
{
    const std::string cookie = boss();
    const std::string other = cookieOf(kOtherBoss, "other-pw");
    // Four wrong tokens: absent, empty, valid but from another owner's session, and well formed
    // but made up.
    const struct
    {
        const char* name;
        Fields token;
    } forged[] = {
        {"none", {}},
        {"empty", {{"csrf", ""}}},
        {"another session's", {{"csrf", formToken(other)}}},
        {"made up", {{"csrf", std::string(32, 'a')}}},
    };
    for (const auto& f : forged) {
        Fields form = {{"text", "伪造的公告"}};
        form.insert(form.end(), f.token.begin(), f.token.end());
        // withToken is false, so only the forged token, if any, is sent; each post must be refused
        // with 403.
        const Page page = post(cookie, "/admin/notice", form, false);
        EXPECT_EQ(page.status, 403) << f.name;
    }
    EXPECT_EQ(raw("pcNotice", {}, session(kCashier)).body["status"], "401") << "no notice was published";

    // With the session's own token the same post succeeds and the till's notice call returns its
    // text.
    EXPECT_EQ(post(cookie, "/admin/notice", {{"text", "今晚八点盘点"}}).status, 303);
    EXPECT_EQ(raw("pcNotice", {}, session(kCashier)).body["data"][0]["text"], "今晚八点盘点");
    // Without any session a change is refused too.
    EXPECT_EQ(post("", "/admin/notice", {{"text", "x"}}, false).status, 403);
}

TEST_F(ConsoleTest, ValuesAreShownAsTextNeverAsMarkup)
{
    const std::string cookie = boss();
    // Holds each of the five characters HTML gives a meaning to, and the unit holds a tag.
    const std::string name = "<script>alert(1)</script>\"'&";
    ASSERT_EQ(post(cookie, "/admin/goods/save",
                   {{"new", "1"},
                    {"code", "2000000000015"},
                    {"name", name},
                    {"category", std::to_string(m_soft)},
                    {"in_price", "1"},
                    {"price", "2"},
                    {"unit", "<b>"}})
                  .status,
              303);
    // The search result, the edit form and the audit log each show the name escaped: < and > as
    // &lt; and &gt;, the quotes as &quot; and &apos;, and & as &amp;.
    for (const char* path :
         {"/admin/goods?q=2000000000015", "/admin/goods/edit?code=2000000000015", "/admin/audit"}) {
        const Page page = get(cookie, path);
        EXPECT_EQ(page.status, 200) << path;
        EXPECT_EQ(page.body.find("<script>alert"), std::string::npos) << path;
        EXPECT_EQ(page.body.find("<b>"), std::string::npos) << path;
        EXPECT_NE(page.body.find("&lt;script&gt;alert(1)&lt;/script&gt;&quot;&apos;&amp;"), std::string::npos)
            << path;
    }
    // A search text comes back escaped as well.
    EXPECT_EQ(get(cookie, "/admin/goods?q=%22%3E%3Cimg%20src%3Dx%3E").body.find("<img src=x>"),
              std::string::npos);
}

TEST_F(ConsoleTest, AnOwnerSeesAndChangesOnlyHisOwnShop)
{
    const std::string cookie = cookieOf(kOtherBoss, "other-pw");
    // Shop 2's owner sees only his own goods, none of shop 1's staff, and no shop 1 sale.
    EXPECT_EQ(get(cookie, "/admin/goods").body.find(kCola), std::string::npos);
    EXPECT_NE(get(cookie, "/admin/goods").body.find("二店商品"), std::string::npos);
    EXPECT_EQ(get(cookie, "/admin/staff").body.find(kCashier), std::string::npos);
    sell(std::string(kCola) + "x1", "3", "S1");
    EXPECT_EQ(get(cookie, "/admin/sales").body.find("S1"), std::string::npos);

    // Each post reaches into shop 1: editing its goods, moving shop 2's goods into shop 1's
    // category, correcting or counting its stock, changing, resetting, disabling or re-adding its
    // staff, and adding a category under its parent; each must be refused with 400.
    const struct
    {
        const char* path;
        Fields form;
    } foreign[] = {
        {"/admin/goods/save",
         {{"code", kCola},
          {"name", "偷改"},
          {"category", std::to_string(m_otherCategory)},
          {"in_price", "1"},
          {"price", "0.01"}}},
        {"/admin/goods/save",
         {{"code", "6900000000017"},
          {"name", "二店商品"},
          {"category", std::to_string(m_soft)},
          {"in_price", "1"},
          {"price", "2"}}},
        {"/admin/stock/correct", {{"code", kCola}, {"stock", "0"}, {"reason", "盘点"}}},
        {"/admin/count/confirm", {{"n_" + std::string(kCola), "0"}, {"s_" + std::string(kCola), "100"}}},
        {"/admin/staff/rights", {{"phone", kCashier}, {"admin", "1"}}},
        {"/admin/staff/password", {{"phone", kCashier}}},
        {"/admin/staff/disable", {{"phone", kBoss}, {"disable", "1"}}},
        {"/admin/staff/add", {{"phone", kCashier}, {"sell", "1"}}},
        {"/admin/categories/add", {{"name", "外店分类"}, {"parent", std::to_string(m_drinks)}}},
    };
    for (const auto& f : foreign) {
        const Page page = post(cookie, f.path, f.form);
        EXPECT_EQ(page.status, 400) << f.path;
    }
    // Shop 1 is unchanged afterwards: the cola keeps price 3 and stock 99 (100 less the S1 sale),
    // the cashier is still no admin, and drinks still has one subcategory.
    const json cola = as(kBoss, "pcBarSearch", {{"bar_code", kCola}});
    EXPECT_EQ(cola["data"]["price"], "3");
    EXPECT_EQ(cola["data"]["stock"], 99);
    EXPECT_EQ(as(kCashier, "pcGetAccess")["data"]["admin"], 0);
    EXPECT_EQ(as(kBoss, "pctwoList", {{"pid", std::to_string(m_drinks)}})["data"].size(), 1u);
}

TEST_F(ConsoleTest, PriceChangeReachesTheTillAndStockCorrectionIsAMovement)
{
    const std::string cookie = boss();
    ASSERT_EQ(post(cookie, "/admin/goods/save",
                   {{"code", kCola},
                    {"name", "可口可乐330ml"},
                    {"category", std::to_string(m_soft)},
                    {"in_price", "2"},
                    {"price", "3.5"},
                    {"vip_price", "3"},
                    {"unit", "罐"}})
                  .status,
              303);
    // The till reads the saved prices at once.
    const json cola = as(kCashier, "pcBarSearch", {{"bar_code", kCola}});
    EXPECT_EQ(cola["data"]["price"], "3.5");
    EXPECT_EQ(cola["data"]["vip_price"], "3");

    // Each row is stock, reason, expected status and the stock afterwards; only the first two
    // change anything: 随便 is refused as a reason, -1 and abc as stock, and 18 while it already is
    // the stock.
    const struct
    {
        const char* stock;
        const char* reason;
        int status;
        int64_t after;
    } corrections[] = {
        {"20", "录入错误", 303, 20}, {"18", "报损", 303, 18}, {"17", "随便", 400, 18},
        {"-1", "盘点", 400, 18},     {"18", "盘点", 400, 18}, {"abc", "盘点", 400, 18},
    };
    for (const auto& c : corrections) {
        EXPECT_EQ(
            post(cookie, "/admin/stock/correct", {{"code", kCola}, {"stock", c.stock}, {"reason", c.reason}})
                .status,
            c.status)
            << c.stock << " " << c.reason;
        EXPECT_EQ(goodsStock(kCola), c.after);
    }
    // Movements come newest first: only the two accepted corrections are recorded, the older one
    // starting from the stock of 100 and made by kBoss.
    auto db = m_server->server().database().acquire();
    const auto moves = console::stockMoves(*db, 1, kCola, 10);
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0].before, 20);
    EXPECT_EQ(moves[0].after, 18);
    EXPECT_EQ(moves[0].reason, "报损");
    EXPECT_EQ(moves[1].before, 100);
    EXPECT_EQ(moves[1].phone, kBoss);
    // Audit lines come newest first, so the goods edit is third behind the two corrections; shop
    // 2, set up through ShopAdmin alone, has none.
    const auto audit = console::auditLines(*db, 1, 10);
    ASSERT_GE(audit.size(), 3u);
    EXPECT_EQ(audit[0].action, "库存更正");
    EXPECT_EQ(audit[2].action, "修改商品");
    EXPECT_EQ(console::auditLines(*db, 2, 10).size(), 0u);
}

TEST_F(ConsoleTest, StockCountChangesOnlyWhatDiffersAndRefusesAStaleCount)
{
    const std::string cookie = boss();
    // The n_ fields carry the counted quantity and the s_ fields the stock shown when counting;
    // the check page lists only goods where they differ, here cola at 95 against 100 as -5.
    const Page check = post(cookie, "/admin/count/check",
                            {{"n_" + std::string(kCola), "95"},
                             {"s_" + std::string(kCola), "100"},
                             {"n_" + std::string(kRice), "10"},
                             {"s_" + std::string(kRice), "10"}});
    EXPECT_EQ(check.status, 200);
    EXPECT_NE(check.body.find("-5"), std::string::npos);
    EXPECT_EQ(check.body.find(std::string("n_") + kRice), std::string::npos) << "no difference, not listed";

    // A sale between showing and confirming: the count no longer matches the stock.
    sell(std::string(kCola) + "x1", "3", "S1");
    // After the sale the stock is 99, so a confirm still carrying 100 is refused and changes
    // nothing; sent again with 99 it sets the counted 95.
    EXPECT_EQ(post(cookie, "/admin/count/confirm",
                   {{"n_" + std::string(kCola), "95"}, {"s_" + std::string(kCola), "100"}})
                  .status,
              400);
    EXPECT_EQ(goodsStock(kCola), 99);
    EXPECT_EQ(post(cookie, "/admin/count/confirm",
                   {{"n_" + std::string(kCola), "95"}, {"s_" + std::string(kCola), "99"}})
                  .status,
              200);
    EXPECT_EQ(goodsStock(kCola), 95);
}

TEST_F(ConsoleTest, StaffRulesKeepTheShopAnOwner)
{
    const std::string cookie = boss();
    // Adding staff answers with a page showing a generated password, which the till's password
    // check accepts for the new phone.
    const Page added = post(cookie, "/admin/staff/add", {{"phone", "13800000005"}, {"sell", "1"}});
    EXPECT_EQ(added.status, 200);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(added.body, m, std::regex("id=\"new-password\">([0-9a-f]+)<")));
    EXPECT_EQ(m_server->server().api().checkPassword("13800000005", m[1].str(), "127.0.0.9"),
              PasswordCheck::Right);

    // Run in order: a 10-digit phone, a phone not starting with 1 and an existing phone are
    // refused; the boss can neither drop his own admin right nor disable himself, until the new
    // staff member has been made admin, after which he may drop it.
    const struct
    {
        const char* path;
        Fields form;
        int status;
    } steps[] = {
        {"/admin/staff/add", {{"phone", "1380000000"}, {"sell", "1"}}, 400},
        {"/admin/staff/add", {{"phone", "23800000006"}, {"sell", "1"}}, 400},
        {"/admin/staff/add", {{"phone", "13800000005"}, {"sell", "1"}}, 400},
        {"/admin/staff/rights", {{"phone", kBoss}, {"sell", "1"}}, 400},
        {"/admin/staff/disable", {{"phone", kBoss}, {"disable", "1"}}, 400},
        {"/admin/staff/rights", {{"phone", "13800000005"}, {"admin", "1"}, {"sell", "1"}}, 303},
        {"/admin/staff/rights", {{"phone", kBoss}, {"sell", "1"}}, 303},
    };
    for (const auto& s : steps)
        EXPECT_EQ(post(cookie, s.path, s.form).status, s.status) << s.path << " " << s.form[0].second;
    // The boss gave up his admin right: his console session ends; the new owner can sign in.
    EXPECT_EQ(get(cookie, "/admin/").status, 303);

    // A disabled cashier's till session ends at once.
    auto admin = m_server->admin();
    // Disabling takes effect on the till's next call, which returns 403; the cashier is enabled
    // again afterwards.
    admin.setDisabled(1, kCashier, true);
    EXPECT_EQ(as(kCashier, "pcBarSearch", {{"bar_code", kCola}})["status"], "403");
    admin.setDisabled(1, kCashier, false);
}

TEST_F(ConsoleTest, SalesListAndExportAgreeWithTheTillsStatistics)
{
    const std::string cookie = boss();
    // Sales of 6, 39.9 and 42.9 and a cash return of 3 make the day's total 6 + 39.9 + 42.9 - 3 =
    // 85.8.
    sell(std::string(kCola) + "x2", "6", "S1");
    sell(std::string(kRice) + "x1", "39.9", "S2");
    sell(std::string(kCola) + "x1*" + kRice + "x1", "42.9", "S3");
    const json returned = as(kBoss, "pcReturn",
                             {{"order_no", "S1"},
                              {"return_no", "R1"},
                              {"lines", std::string(kCola) + "x1"},
                              {"amount", "3"},
                              {"refund", "cash"}});
    ASSERT_EQ(returned["status"], "200") << returned.dump();

    const std::string dsale = as(kBoss, "pcDsale")["dsale"];
    EXPECT_EQ(dsale, "85.8");
    const Page list = get(cookie, "/admin/sales");
    EXPECT_NE(list.body.find("id=\"sales-total\">85.8<"), std::string::npos);
    EXPECT_NE(list.body.find("R1"), std::string::npos);

    // The export starts with the CSV byte-order mark, then a header and one row each for the three
    // sales and the return.
    const Page csv = get(cookie, "/admin/sales.csv");
    EXPECT_EQ(csv.status, 200);
    ASSERT_EQ(csv.body.rfind(console::csv::kBom, 0), 0u);
    const auto rows = console::csv::parse(csv.body);
    ASSERT_EQ(rows.size(), 5u);
    Amount sum = 0;
    // Column 6 holds each row's amount, with a leading minus for the return; the sign is cut off
    // before parseAmount and applied by hand, and the signed sum must match the till's total.
    for (size_t i = 1; i < rows.size(); ++i) {
        const bool negative = rows[i][6].rfind('-', 0) == 0;
        const Amount value = *parseAmount(negative ? rows[i][6].substr(1) : rows[i][6]);
        sum += negative ? -value : value;
    }
    EXPECT_EQ(formatAmount(sum), dsale);
    // Narrowed to cash of another cashier: nothing.
    EXPECT_EQ(console::csv::parse(get(cookie, "/admin/sales.csv?cashier=13800000002").body).size(), 1u);
}

TEST_F(ConsoleTest, PastDaysAreSummedOnceAndAgreeWithTheRows)
{
    sell(std::string(kCola) + "x1", "3", "S1");
    // The day holding S1; the filter below spans it and the next day.
    const Span first = periodContaining(m_clock, m_clock.nowMs(), Period::Day);
    m_clock.advanceMs(13 * 3600 * 1000); // one in the morning of the next day
    sell(std::string(kRice) + "x1", "39.9", "S2");
    auto db = m_server->server().database().acquire();
    console::DayTotals days;
    const console::SalesFilter twoDays{first.fromMs, first.toMs + 24 * 3600 * 1000, {}, {}};
    // DayTotals keeps finished days; each round its total must match a full recount: 3 + 39.9 =
    // 42.9 in round 0 and 45.9 in round 1 after sale S3, with the sale count rising from 2 to 3.
    for (int round = 0; round < 2; ++round) {
        const auto t = days.totals(*db, m_clock, 1, twoDays, m_clock.nowMs());
        EXPECT_EQ(t.total, console::salesTotals(*db, 1, twoDays).total);
        EXPECT_EQ(t.total, 429000 + 30000 * round);
        EXPECT_EQ(t.sales, 2 + round);
        // Today is never kept: a sale now counts at once.
        sell(std::string(kCola) + "x1", "3", "S" + std::to_string(3 + round));
        EXPECT_EQ(days.totals(*db, m_clock, 1, twoDays, m_clock.nowMs()).total, 429000 + 30000 * (round + 1));
        m_clock.advanceMs(1);
    }
    // Narrowed to the first day, kCashier and cash, only S1's 3 remains.
    EXPECT_EQ(
        days.totals(*db, m_clock, 1, {first.fromMs, first.toMs, kCashier, "cash"}, m_clock.nowMs()).total,
        30000);
}

TEST_F(ConsoleTest, CouponsTheTillCanUseAndCategoriesInPlainWords)
{
    const std::string cookie = boss();
    // Each row is a coupon form and its expected status: the code VIP20, a threshold of 10 against
    // an amount of 20, an amount of 0 and a form with an until field are refused; the plain 2020
    // is accepted once and refused when added again.
    const struct
    {
        Fields form;
        int status;
    } coupons[] = {
        {{{"code", "VIP20"}, {"threshold", "100"}, {"amount", "20"}, {"uses", "1"}}, 400},
        {{{"code", "2020"}, {"threshold", "10"}, {"amount", "20"}, {"uses", "1"}}, 400},
        {{{"code", "2020"}, {"threshold", "100"}, {"amount", "0"}, {"uses", "1"}}, 400},
        {{{"code", "2020"}, {"threshold", "100"}, {"amount", "20"}, {"uses", "1"}, {"until", "2026-12-01"}},
         400},
        {{{"code", "2020"}, {"threshold", "100"}, {"amount", "20"}, {"uses", "1"}}, 303},
        {{{"code", "2020"}, {"threshold", "100"}, {"amount", "20"}, {"uses", "1"}}, 400},
    };
    for (const auto& c : coupons)
        EXPECT_EQ(post(cookie, "/admin/coupons/add", c.form).status, c.status) << c.form[0].second;
    // The till finds the new coupon for the member at its amount of 20 and can use it on order S9,
    // which the console's coupon list then shows.
    const json info = as(kCashier, "CouponInfo", {{"couponcode", "2020"}, {"viphone", kMember}});
    EXPECT_EQ(info["status"], "200");
    EXPECT_EQ(info["data"]["price"], "20");
    EXPECT_EQ(as(kCashier, "UseCoupon",
                 {{"couponcode", "2020"}, {"viphone", kMember}, {"order_no", "S9"}})["status"],
              "200");
    EXPECT_NE(get(cookie, "/admin/coupons").body.find("S9"), std::string::npos);

    // A category name already under the same parent is refused with a message; a new name there is
    // accepted.
    const Page duplicate =
        post(cookie, "/admin/categories/add", {{"name", "碳酸饮料"}, {"parent", std::to_string(m_drinks)}});
    EXPECT_EQ(duplicate.status, 400);
    EXPECT_NE(duplicate.body.find("分类已存在"), std::string::npos);
    EXPECT_EQ(post(cookie, "/admin/categories/add", {{"name", "果汁"}, {"parent", std::to_string(m_drinks)}})
                  .status,
              303);
}

TEST_F(ConsoleTest, GoodsImportIsAllOrNothingAndExportReadsBack)
{
    auto db = m_server->server().database().acquire();
    const console::Actor boss{kBoss, 1};
    // A header plus two rows: a quoted name holding a comma, an empty member price, a category
    // given as a parent/child path, and a stock column; the second row updates the existing cola.
    const std::string good = "条码,名称,分类,进价,售价,会员价,单位,库存\r\n"
                             "2000000000022,\"牛奶, 全脂\",饮料/碳酸饮料,2,3.5,,盒,99\r\n"
                             "6901234567892,可口可乐330ml,饮料/碳酸饮料,2,3.2,3,罐,\r\n";
    EXPECT_EQ(console::importGoods(*db, boss, m_clock.nowMs(), good), 2);
    EXPECT_EQ(as(kCashier, "pcBarSearch", {{"bar_code", "2000000000022"}})["data"]["name"], "牛奶, 全脂");
    EXPECT_EQ(goodsStock("2000000000022"), 0) << "the stock column is not imported";
    // The updated cola keeps its stock of 100.
    EXPECT_EQ(goodsStock(kCola), 100);

    const char* bad[] = {
        "2000000000039,新品,饮料/不存在,1,2,,个\n",
        "2000000000039,新品,饮料/碳酸饮料,1,abc,,个\n",
        "2000000000039,新品,饮料/碳酸饮料,1,2,3,个\n",
        "2000000000039,新品\n",
    };
    // Each bad line follows a good one; the import throws RuleError and the good line is not saved
    // either, so the till still cannot find its barcode.
    for (const char* text : bad) {
        const std::string csv = std::string("2000000000046,好商品,饮料/碳酸饮料,1,2,,个\n") + text;
        EXPECT_THROW(console::importGoods(*db, boss, m_clock.nowMs(), csv), RuleError) << text;
        EXPECT_EQ(as(kCashier, "pcBarSearch", {{"bar_code", "2000000000046"}})["status"], "401") << text;
    }

    std::string exported;
    // The callback gathers each chunk of the export into one string.
    console::exportGoods(m_server->server().database(), 1, [&](const std::string& s) {
        exported += s;
        return true;
    });
    const auto rows = console::csv::parse(exported);
    // A header and shop 1's three goods; the quoted name reads back whole, and the exported text
    // imports again as three rows.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1][1], "牛奶, 全脂");
    EXPECT_EQ(console::importGoods(*db, boss, m_clock.nowMs(), exported), 3);
}

// ASCII letters in one case, as the search compares them.
std::string folded(std::string text)
{
    // In the C locale tolower changes only ASCII letters, leaving the bytes of UTF-8 Chinese text
    // as they are; the cast to unsigned char keeps bytes above 127 valid input for tolower.
    for (char& ch : text)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return text;
}

TEST_F(ConsoleTest, GoodsSearchFindsEveryNameHoldingTheTextAndEveryBarcodePrefix)
{
    ShopAdmin admin = m_server->admin();
    const struct
    {
        const char* code;
        const char* name;
    } goods[] = {
        {"ABC0001", "Coca-Cola 330ml"},          {"6900000000101", "百事可乐2L"},
        {"6900000000118", "可乐味糖 50%含糖"},   {"6900000000125", "咖啡_速溶"},
        {"6900000000132", "say \"cheese\"饼干"}, {"6900000000149", "旧名字"},
        {"6900000000156", "删除商品abc"},
    };
    for (const auto& g : goods)
        admin.putGoods(g.code, g.name, m_soft, 10000, 20000, std::nullopt, "个", 1);
    // Short texts are answered from the names held in memory: read them before the changes below.
    console::NameList names;
    {
        auto db = m_server->server().database().acquire();
        // 旧名 finds the one goods under its first name, which fills names before the changes.
        EXPECT_EQ(console::findGoods(*db, names, 1, "旧名", 0, "", 50).goods.size(), 1u);
    }
    // Renamed by a replacing write and by the console, and removed: the index follows the goods.
    admin.putGoods("6900000000149", "新名字甲", m_soft, 10000, 20000, std::nullopt, "个", 1);
    ASSERT_EQ(post(boss(), "/admin/goods/save",
                   {{"code", "6900000000101"},
                    {"name", "百事可乐2L装"},
                    {"category", std::to_string(m_soft)},
                    {"in_price", "1"},
                    {"price", "2"}})
                  .status,
              303);
    // Deleted goods must drop out of both the search and the count.
    admin.deleteGoods("6900000000156");
    auto db = m_server->server().database().acquire();
    {
        // Enough goods of one name that a walk in barcode order beats the name index.
        Transaction transaction(*db);
        // 2100 goods named 批量商品0 to 批量商品2099 with barcodes 7100000 to 7102099, all in m_rice and
        // written in one transaction.
        for (int i = 0; i < 2100; ++i) {
            db->query("INSERT INTO goods(shop_id, bar_code, name, category_id, in_price, price, unit, stock, "
                      "updated_ms) VALUES(1, ?, ?, ?, 1, 2, '个', 0, 0)")
                .bindAll("7" + std::to_string(100000 + i), "批量商品" + std::to_string(i), m_rice)
                .run();
        }
        transaction.commit();
    }
    // SQLite's choice between its name index and a walk (PostgreSQL's planner makes its own).
    if (db->store() == Store::SQLite) {
        // nameMatch reports whether SQLite would use the name index for a text: yes for the rare
        // 可乐味, no for 批量商, which thousands of names hold, and no for 可乐.
        EXPECT_TRUE(console::nameMatch(*db, 1, "可乐味").indexed);
        EXPECT_FALSE(console::nameMatch(*db, 1, "批量商").indexed);
        EXPECT_FALSE(console::nameMatch(*db, 1, "可乐").indexed);
    }

    // What a search must find: every goods of the shop whose name holds the text or whose barcode
    // starts with it, letters in any case.
    std::vector<std::pair<std::string, std::string>> all;
    {
        Query q = db->query("SELECT bar_code, name FROM goods WHERE shop_id = 1 ORDER BY bar_code");
        while (q.step())
            all.emplace_back(q.text(0), q.text(1));
    }
    // The number of goods is kept through the same writes.
    EXPECT_EQ(console::goodsCount(*db, 1), static_cast<int64_t>(all.size()));
    EXPECT_EQ(console::goodsCount(*db, 2), 1);
    // Texts cover substrings, barcode prefixes, ASCII letters in another case, the literal
    // characters above, old and new names, deleted goods, shop 2's goods and one case limited to
    // m_rice.
    const struct
    {
        std::string search;
        int64_t category;
    } cases[] = {
        {"可乐", 0},      {"可乐味", 0},     {"可乐2L装", 0}, {"COLA", 0},       {"abc", 0},
        {"50%", 0},       {"_速", 0},        {"e\"饼", 0},    {"\"cheese\"", 0}, {"新名字", 0},
        {"旧名字", 0},    {"百事可乐2L", 0}, {"批量商", 0},   {"批量商品20", 0}, {"批量", m_rice},
        {"690000000", 0}, {"7100", 0},       {"二店", 0},     {"二店商品", 0},   {"x", 0},
        {"删除商品", 0},  {"删除", 0},       {"旧名", 0},     {"甲", 0},         {"2l", 0},
        {"批", 0},
    };
    for (const auto& c : cases) {
        std::vector<std::string> expected;
        for (const auto& [code, name] : all) {
            // The reference match: the folded name holds the folded text, or the folded barcode
            // starts with it; the m_rice case keeps only the batch, whose barcodes start with 7.
            const bool byName = folded(name).find(folded(c.search)) != std::string::npos;
            const bool byCode = folded(code).rfind(folded(c.search), 0) == 0;
            const bool inCategory = c.category == 0 || code.rfind("7", 0) == 0;
            if ((byName || byCode) && inCategory)
                expected.push_back(code);
        }
        std::vector<std::string> found;
        std::string after;
        // Pages of 50, each starting after the last barcode of the one before; a page that says
        // more must be full, and the pages joined must equal the reference in barcode order, with
        // nothing lost or repeated.
        for (int page = 0; page < 100; ++page) {
            const console::GoodsPage p = console::findGoods(*db, names, 1, c.search, c.category, after, 50);
            for (const console::Goods& g : p.goods)
                found.push_back(g.barCode);
            if (!p.more)
                break;
            ASSERT_EQ(p.goods.size(), 50u) << c.search;
            after = p.goods.back().barCode;
        }
        EXPECT_EQ(found, expected) << c.search;
    }
}

TEST_F(ConsoleTest, TodaysMarginValuesEachLineAtThePurchasePriceItWasSoldAt)
{
    sell(std::string(kCola) + "x2", "6", "S1");
    sell(std::string(kRice) + "x1", "39.9", "S2");
    // The cola's purchase price rises from 2 to 2.5: what was sold before keeps its cost.
    m_server->admin().putGoods(kCola, "可口可乐330ml", m_soft, 25000, 30000, 25000, "罐", 97);
    sell(std::string(kCola) + "x1", "3", "S3");
    ASSERT_EQ(as(kBoss, "pcReturn",
                 {{"order_no", "S1"},
                  {"return_no", "R1"},
                  {"lines", std::string(kCola) + "x1"},
                  {"amount", "3"},
                  {"refund", "cash"}})["status"],
              "200");
    auto db = m_server->server().database().acquire();
    // Builds a new DayTotals on each call, so no day kept by an earlier call is reused.
    auto todayOf = [&] {
        console::DayTotals days;
        return console::today(*db, m_clock, days, 1, m_clock.nowMs(), 10);
    };
    console::Today t = todayOf();
    // Sold 6 + 39.9 + 3, less the returned 3: 45.9.
    EXPECT_EQ(t.totals.total, 459000);
    // 2 × 2 + 30 + 2.5, less the cola that came back at today's 2.5.
    EXPECT_EQ(t.cost, 340000);
    ASSERT_EQ(t.best.size(), 2u);
    EXPECT_EQ(t.best[0].barCode, kCola);
    EXPECT_EQ(t.best[0].name, "可口可乐330ml");
    // The cola counts 2 + 1 - 1 = 2 units for 6, and the rice 39.9.
    EXPECT_EQ(t.best[0].quantity, 2);
    EXPECT_EQ(t.best[0].amount, 60000);
    EXPECT_EQ(t.best[1].barCode, kRice);
    EXPECT_EQ(t.best[1].amount, 399000);
    // The home page shows the margin 45.9 - 34 = 11.9.
    EXPECT_NE(get(boss(), "/admin/").body.find(">11.9<"), std::string::npos);

    // Lines recorded before their cost was kept are valued at today's purchase price.
    db->exec(
        "UPDATE sale_lines SET cost = NULL WHERE sale_id = (SELECT id FROM sales WHERE order_no = 'S1')");
    // S1's two colas are now valued at 2.5 instead of 2, raising the cost from 34 to 35.
    EXPECT_EQ(todayOf().cost, 350000);
}

TEST_F(ConsoleTest, PointsSetAtATillAreInTheHistoryWithWhoAndWhen)
{
    // The sale credits 39 points for 39.9, the fraction dropped.
    sell(std::string(kRice) + "x1", "39.9", "S1", {{"viphone", kMember}});
    m_clock.advanceMs(60 * 1000);
    ASSERT_EQ(as(kCashier, "pcSetIntegral", {{"viphone", kMember}, {"integral", "20.5"}})["status"], "200");
    m_clock.advanceMs(60 * 1000);
    ASSERT_EQ(as(kBoss, "pcSetIntegral", {{"viphone", kMember}, {"integral", "100"}})["status"], "200");
    // Refused or unchanged: nothing to keep.
    ASSERT_EQ(as(kCashier, "pcSetIntegral", {{"viphone", kMember}, {"integral", "150"}})["status"], "403");
    ASSERT_EQ(as(kBoss, "pcSetIntegral", {{"viphone", kMember}, {"integral", "100"}})["status"], "200");

    auto db = m_server->server().database().acquire();
    const auto history = console::pointsHistory(*db, 1, kMember, 100);
    // Newest first: the boss's set (+79.5, from 20.5 to 100), the cashier's set, then the sale
    // with its order number and no setTo; amounts are in units of kAmountScale, so 205000 is 20.5.
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[0].phone, kBoss);
    EXPECT_EQ(history[0].setTo, 100 * kAmountScale);
    EXPECT_EQ(history[0].points, 795000);
    EXPECT_EQ(history[0].atMs, m_clock.nowMs());
    EXPECT_EQ(history[1].phone, kCashier);
    EXPECT_EQ(history[1].setTo, 205000);
    EXPECT_EQ(history[1].points, -685000); // 50 + 39 credited by the sale, then set to 20.5
    EXPECT_EQ(history[2].orderNo, "S1");
    EXPECT_EQ(history[2].phone, kCashier);
    EXPECT_EQ(history[2].points, 39 * kAmountScale);
    EXPECT_FALSE(history[2].setTo);
    // The member's page shows them, and another shop's owner sees none of it.
    const std::string page = get(boss(), std::string("/admin/members?member=") + kMember).body;
    EXPECT_NE(page.find("设置积分为 20.5"), std::string::npos);
    EXPECT_NE(page.find("+79.5"), std::string::npos);
    EXPECT_TRUE(console::pointsHistory(*db, 2, kMember, 100).empty());
}

TEST_F(ConsoleTest, TheMemberListPagesThroughEveryMember)
{
    ShopAdmin admin = m_server->admin();
    // Sixty members with phones 13900001000 to 13900001059.
    for (int i = 0; i < 60; ++i)
        admin.addMember("1390000" + std::to_string(1000 + i));
    const std::string cookie = boss();
    const std::string first = get(cookie, "/admin/members").body;
    // The last phone is not on the first page, which links to page 2; in the HTML the & of that
    // link is written &amp;.
    EXPECT_EQ(first.find("13900001059"), std::string::npos);
    ASSERT_NE(first.find("/admin/members?q=&amp;page=2"), std::string::npos);
    const std::string second = get(cookie, "/admin/members?q=&page=2").body;
    // Page 2 holds the last member, links back to page 1 and offers no page 3.
    EXPECT_NE(second.find("13900001059"), std::string::npos);
    EXPECT_NE(second.find("page=1"), std::string::npos);
    EXPECT_EQ(second.find("page=3"), std::string::npos);
}

TEST(ConsoleStore, AnOlderFileGetsItsGoodsNamesIndexedAndItsSoldLinesValued)
{
    TempDir dir;
    Connection c((dir.path() / "old.db").string());
    // Builds the schema only up to step 7 and writes goods, a sale and a sale line without a cost
    // as such a file holds them; the full migrate then brings the file up to date.
    migrate(c, 7);
    c.exec(
        "INSERT INTO shops(id, name) VALUES(1, '本店');"
        "INSERT INTO categories(id, shop_id, parent_id, name) VALUES(1, 1, NULL, '饮料'), (2, 1, 1, '茶');"
        "INSERT INTO goods(shop_id, bar_code, name, category_id, in_price, price, unit, stock, updated_ms) "
        "VALUES(1, '6900000000200', '茉莉花茶500ml', 2, 15000, 30000, '瓶', 5, 0);");
    FakeClock clock;
    c.query("INSERT INTO sales(id, shop_id, phone, total, order_no, created_ms) VALUES(1, 1, '13800000001', "
            "60000, 'OLD1', ?)")
        .bindAll(clock.nowMs())
        .run();
    c.exec("INSERT INTO sale_lines(sale_id, position, bar_code, quantity) VALUES(1, 1, '6900000000200', 2)");
    migrate(c);
    console::NameList names;
    // The partial name 花茶5 is found, so migration indexed the older goods' names.
    const console::GoodsPage page = console::findGoods(c, names, 1, "花茶5", 0, "", 50);
    ASSERT_EQ(page.goods.size(), 1u);
    EXPECT_EQ(page.goods[0].barCode, "6900000000200");
    console::DayTotals days;
    const console::Today t = console::today(c, clock, days, 1, clock.nowMs(), 10);
    // The old line is valued at the goods' purchase price: 2 × 1.5 = 3, held as 30000.
    EXPECT_EQ(t.cost, 30000);
    ASSERT_EQ(t.best.size(), 1u);
    EXPECT_EQ(t.best[0].name, "茉莉花茶500ml");
    EXPECT_EQ(t.best[0].amount, 60000);
}

TEST(ConsoleCsv, FieldsRoundTripAndFormulasStayText)
{
    // Fields with a comma, quotes, a newline, a leading = and a leading minus, written as one row
    // and parsed back.
    const std::vector<std::string> fields = {"a,b", "say \"hi\"", "two\nlines", "=SUM(A1)", "-12.5", "普通"};
    const auto rows = console::csv::parse(console::csv::row(fields));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "a,b");
    EXPECT_EQ(rows[0][1], "say \"hi\"");
    EXPECT_EQ(rows[0][2], "two\nlines");
    // A field starting with = comes back with an apostrophe in front, so spreadsheets show it as
    // text, while -12.5 keeps its form.
    EXPECT_EQ(rows[0][3], "'=SUM(A1)");
    EXPECT_EQ(rows[0][4], "-12.5");
    EXPECT_EQ(rows[0][5], "普通");
}

// ---------------------------------------------------------------- the command line

class CliTest : public ::testing::Test
{
protected:
    // Puts --db and the test file right after the command name, so args must hold at least the
    // command.
    int run(std::vector<std::string> args)
    {
        args.insert(args.begin() + 1, {"--db", m_db});
        return runCli(args);
    }
    std::optional<AccountInfo> account(const std::string& phone)
    {
        // Opens the CLI's file anew and returns shop 1's account with this phone, or nullopt when
        // there is none.
        FakeClock clock;
        Database database(m_db);
        for (const AccountInfo& a : ShopAdmin(database, clock).listAccounts(1)) {
            if (a.phone == phone)
                return a;
        }
        return std::nullopt;
    }
    TempDir m_dir;
    // Declared after m_dir, so the folder exists when this path is built from it.
    std::string m_db = (m_dir.path() / "cli.db").string();
};

TEST_F(CliTest, AccountsFollowTheOwnersRules)
{
    ASSERT_EQ(run({"add-account", "--phone", "13800000000", "--password", "boss-pass", "--admin"}), 0);
    // Run in order on one file, each step depending on the earlier ones: a 7-digit phone,
    // re-adding an existing phone without --reset-password, resetting a phone with no account,
    // taking admin from or disabling the only admin, the code VIP20, threshold 10 with amount 20,
    // and the category 食品 all exit with 1.
    const struct
    {
        std::vector<std::string> args;
        int exit;
    } steps[] = {
        {{"add-account", "--phone", "1380000", "--password", "short-pass", "--sell"}, 1},
        {{"add-account", "--phone", "13800000000", "--password", "other-pass", "--sell"}, 1},
        {{"add-account", "--phone", "13800000001", "--password", "cash-pass", "--reset-password"}, 1},
        {{"add-account", "--phone", "13800000000", "--password", "new-pass", "--sell", "--reset-password"},
         0},
        {{"add-account", "--phone", "13800000000", "--password", "new-pass", "--no-admin",
          "--reset-password"},
         1},
        {{"disable-account", "--phone", "13800000000"}, 1},
        {{"add-account", "--phone", "13800000001", "--password", "cash-pass", "--sell"}, 0},
        {{"disable-account", "--phone", "13800000001"}, 0},
        {{"list-accounts"}, 0},
        {{"add-coupon", "--code", "VIP20", "--threshold", "100", "--amount", "20"}, 1},
        {{"add-coupon", "--code", "2020", "--threshold", "10", "--amount", "20"}, 1},
        {{"add-coupon", "--code", "2020", "--threshold", "100", "--amount", "20"}, 0},
        {{"add-category", "--name", "食品"}, 1},
        {{"add-category", "--name", "文具"}, 0},
    };
    for (const auto& s : steps)
        EXPECT_EQ(run(s.args), s.exit) << s.args[0] << " " << (s.args.size() > 2 ? s.args[2] : "");
    const auto boss = account("13800000000");
    ASSERT_TRUE(boss);
    EXPECT_TRUE(boss->rights.admin) << "rights not named are kept";
    EXPECT_TRUE(boss->rights.sell);
    EXPECT_FALSE(boss->disabled);
    EXPECT_FALSE(account("1380000"));
    EXPECT_TRUE(account("13800000001")->disabled);

    // The new shop got its default categories, so the till can stock in at once.
    FakeClock clock;
    Database database(m_db);
    auto db = database.acquire();
    // More than five categories exist although the steps added only one.
    EXPECT_GT(console::categories(*db, 1).size(), 5u);
}

} // namespace
} // namespace kovora::server::testing
