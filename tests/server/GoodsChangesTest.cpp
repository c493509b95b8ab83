// The goods a till keeps a copy of: changes since a version, a page at a time, with tombstones;
// sales kept by a till through an outage, recorded at the moment they were made.
#include "ServerTestSupport.h"

#include <set>

namespace kovora::server::testing {
namespace {

class GoodsChanges : public ServerTest
{
protected:
    // The extra fields are appended after since. The status check is a non-fatal EXPECT, so the
    // reply is returned even on failure.
    json changes(int64_t since, const Fields& extra = {})
    {
        Fields q = {{"since", std::to_string(since)}};
        q.insert(q.end(), extra.begin(), extra.end());
        const json reply = as(kCashier, "pcGoodsChanges", q);
        EXPECT_EQ(reply.value("status", ""), "200") << reply.dump();
        return reply;
    }
    // A tombstone row gets a "-" suffix, so a deleted row and a live row for the same bar code
    // count as different entries.
    static std::set<std::string> codes(const json& reply)
    {
        std::set<std::string> out;
        for (const json& row : reply["data"])
            out.insert(row["bar_code"].get<std::string>() + (row.contains("deleted") ? "-" : ""));
        return out;
    }
};

TEST_F(GoodsChanges, PagesCoverEveryGoodsOnceAndEndAtTheLatestVersion)
{
    const json all = changes(0);
    const int64_t latest = all["latest"];
    EXPECT_EQ(all["version"], latest);
    EXPECT_EQ(all["more"], 0);
    ASSERT_GE(all["data"].size(), 2u);

    std::set<std::string> paged;
    int64_t since = 0;
    // Each page asks for one row. The 100-page bound stops the loop if more never drops to 0.
    for (int page = 0; page < 100; ++page) {
        const json reply = changes(since, {{"limit", "1"}});
        EXPECT_LE(reply["data"].size(), 1u);
        for (const std::string& code : codes(reply))
            EXPECT_TRUE(paged.insert(code).second) << code << " twice";
        // The next page starts from the version this page ended at. When paging ends, since must
        // equal the latest seen in the full read.
        since = reply["version"];
        if (reply["more"] == 0)
            break;
    }
    EXPECT_EQ(paged, codes(all));
    EXPECT_EQ(since, latest);
    // Nothing changed since: an empty page at the same version.
    const json none = changes(latest);
    EXPECT_TRUE(none["data"].empty());
    EXPECT_EQ(none["version"], latest);
}

TEST_F(GoodsChanges, SalesPricesAndDeletionsEachBringTheirRowOnce)
{
    const int64_t start = changes(0)["latest"];
    ASSERT_EQ(sell(std::string(kCola) + "x2", "6", "S1").value("status", ""), "200");
    // Rice is changed and then deleted after start. Both changes must come back as a single
    // tombstone row, and the sale brings back a single cola row.
    m_server->admin().putGoods(kRice, "大米", m_rice, 10000, 55000, std::nullopt, "袋", 40);
    m_server->admin().deleteGoods(kRice);

    const json reply = changes(start);
    EXPECT_EQ(codes(reply), (std::set<std::string>{kCola, std::string(kRice) + "-"}));
    for (const json& row : reply["data"]) {
        if (row["bar_code"] == kCola) {
            EXPECT_EQ(row["stock"], goodsStock(kCola));
            EXPECT_EQ(row["vip_price"], "2.5");
        }
    }
    // Put back, the goods come alive again with their new values.
    m_server->admin().putGoods(kRice, "大米", m_rice, 10000, 60000, std::nullopt, "袋", 5);
    const json back = changes(reply["version"]);
    ASSERT_EQ(back["data"].size(), 1u);
    EXPECT_EQ(back["data"][0]["price"], "6");
    EXPECT_EQ(back["data"][0]["vip_price"], "no");
    EXPECT_EQ(back["data"][0]["stock"], 5);
    EXPECT_GT(back["latest"], reply["latest"]);
}

TEST_F(GoodsChanges, GoodsThatBecomeWeighedComeWithTheirPlu)
{
    // Only the kind changes (no stock, the same name and prices): the copy must still learn it.
    const auto stockIn = [this](const std::string& weighed) {
        // Every field except weighed and plu stays the same, and plu is left empty when the goods
        // are not weighed.
        return as(kBoss, "pcAddGoods",
                  {{"name", "可口可乐330ml"},
                   {"TypeId", std::to_string(m_soft)},
                   {"in_price", "2"},
                   {"price", "3"},
                   {"unit", "罐"},
                   {"stock", "0"},
                   {"bar_code", kCola},
                   {"is_vip", "1"},
                   {"vip_price", "2.5"},
                   {"weighed", weighed},
                   {"plu", weighed == "1" ? "054321" : ""}});
    };
    const int64_t start = changes(0)["latest"];
    ASSERT_EQ(stockIn("1").value("status", ""), "200");
    const json weighed = changes(start);
    ASSERT_EQ(weighed["data"].size(), 1u) << weighed.dump();
    EXPECT_EQ(weighed["data"][0]["weighed"], "1");
    EXPECT_EQ(weighed["data"][0]["plu"], "054321");
    ASSERT_EQ(stockIn("0").value("status", ""), "200");
    const json counted = changes(weighed["version"]);
    ASSERT_EQ(counted["data"].size(), 1u) << counted.dump();
    // Once the goods are counted again, the keys are absent rather than set to "0".
    EXPECT_FALSE(counted["data"][0].contains("weighed"));
    EXPECT_FALSE(counted["data"][0].contains("plu"));
}

class SaleMoment : public GoodsChanges
{
protected:
    // Gives "" when the reply has no dsale. Callers only compare the text before and after a sale.
    std::string todaySales() { return as(kBoss, "pcDsale").value("dsale", ""); }
};

TEST_F(SaleMoment, ASaleKeptThroughAnOutageCountsOnTheDayItWasMade)
{
    // 86,400,000 ms fits in int64_t, and the multiplication itself stays within 32-bit int.
    const int64_t dayMs = 24 * 3600 * 1000;
    struct Case
    {
        const char* name;
        std::string age;
        bool countsToday; // recorded now rather than at its own moment
    };
    // A one-day age is recorded at its own moment and leaves today's sum unchanged. The other
    // three ages are recorded now and change it: 40 days is too old, -5000 is negative, and "1e9"
    // is not a plain integer.
    const Case cases[] = {
        {"a day old", std::to_string(dayMs), false},
        {"older than a report may wait", std::to_string(40 * dayMs), true},
        {"negative", "-5000", true},
        {"not a number", "1e9", true},
    };
    // The counter gives each sale its own number, from M1 to M4.
    int n = 0;
    for (const Case& c : cases) {
        const std::string before = todaySales();
        ASSERT_EQ(sell(std::string(kCola) + "x1", "3", "M" + std::to_string(++n), {{"age_ms", c.age}})
                      .value("status", ""),
                  "200")
            << c.name;
        // Only whether the day's total changed is checked, not by how much.
        EXPECT_EQ(todaySales() != before, c.countsToday) << c.name;
    }
}

} // namespace
} // namespace kovora::server::testing
