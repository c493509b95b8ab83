// Amount texts, EAN-13 check digits, UTF-8 checking, calendar periods and barcode issuance.
#include "ServerTestSupport.h"

#include "server/Amount.h"
#include "server/Ean13.h"

#include <set>

namespace kovora::server::testing {
namespace {

TEST(Amounts, ParseAndShortestText)
{
    const std::pair<const char*, const char*> roundTrips[] = {
        {"12.5", "12.5"}, {"30", "30"},        {"0.35", "0.35"},     {"30.00", "30"},
        {"0", "0"},       {"007.1000", "7.1"}, {"0.0001", "0.0001"}, {"999999999.9999", "999999999.9999"},
    };
    for (const auto& [text, shortest] : roundTrips) {
        auto value = parseAmount(text);
        ASSERT_TRUE(value) << text;
        EXPECT_EQ(formatAmount(*value), shortest) << text;
    }
    for (const char* bad :
         {"", ".5", "5.", "-1", "+1", "1e3", "1,5", "12.34567", "1 2", "abc", "1000000000", "0x10"})
        EXPECT_FALSE(parseAmount(bad)) << bad;
    EXPECT_EQ(formatAmount(-125000), "-12.5");
    EXPECT_FALSE(parseCount("-1"));
    EXPECT_FALSE(parseCount("1.0"));
    EXPECT_EQ(parseCount("0042"), 42);
}

TEST(Ean13, CheckDigits)
{
    for (const char* valid : {"6901234567892", "4006381333931", "2000000000008", "9780201379624"})
        EXPECT_TRUE(isValidEan13(valid)) << valid;
    for (const char* invalid : {"6901234567893", "690123456789", "69012345678921", "690123456789a"})
        EXPECT_FALSE(isValidEan13(invalid)) << invalid;
}

TEST(Utf8, AcceptsTextAndRefusesBrokenSequences)
{
    EXPECT_TRUE(isValidUtf8("abc 中文 😀"));
    for (std::string bad : {std::string("\xE4\xB8"), std::string("\xC0\xAF"), std::string("\xED\xA0\x80"),
                            std::string("\xFF"), std::string("a\x80")})
        EXPECT_FALSE(isValidUtf8(bad));
}

TEST(Periods, LocalCalendarEdges)
{
    // 2026-03-31 23:30 in UTC+8 is 15:30 UTC.
    FakeClock clock((daysFromCivil(2026, 3, 31) * 86400 + 15 * 3600 + 1800) * 1000, 8 * 3600);
    const int64_t startOfMarch31 = (daysFromCivil(2026, 3, 31) * 86400 - 8 * 3600) * 1000;
    const int64_t startOfApril = (daysFromCivil(2026, 4, 1) * 86400 - 8 * 3600) * 1000;
    const int64_t startOfJanuary = (daysFromCivil(2026, 1, 1) * 86400 - 8 * 3600) * 1000;
    const Span day = periodContaining(clock, clock.nowMs(), Period::Day);
    EXPECT_EQ(day.fromMs, startOfMarch31);
    EXPECT_EQ(day.toMs, startOfApril);
    const Span quarter = periodContaining(clock, clock.nowMs(), Period::Quarter);
    EXPECT_EQ(quarter.fromMs, startOfJanuary);
    EXPECT_EQ(quarter.toMs, startOfApril);
    EXPECT_EQ(localDateText(clock, clock.nowMs()), "2026/03/31");
    EXPECT_EQ(localTimeText(clock, clock.nowMs()), "23:30:00");
    // Thirty minutes later it is the second quarter.
    const Span next = periodContaining(clock, clock.nowMs() + 30 * 60 * 1000, Period::Quarter);
    EXPECT_EQ(next.fromMs, startOfApril);
    EXPECT_EQ(next.toMs, (daysFromCivil(2026, 7, 1) * 86400 - 8 * 3600) * 1000);
    const Span december =
        periodContaining(clock, (daysFromCivil(2026, 12, 15) * 86400) * 1000, Period::Month);
    EXPECT_EQ(december.toMs, (daysFromCivil(2027, 1, 1) * 86400 - 8 * 3600) * 1000);
}

// Central European time: UTC+1, and UTC+2 from the last Sunday of March 01:00 UTC to the last
// Sunday of October 01:00 UTC.
class BerlinClock final : public Clock
{
public:
    explicit BerlinClock(int64_t nowMs) : m_now(nowMs) {}
    int64_t nowMs() const override { return m_now; }
    int64_t utcOffsetSeconds(int64_t atMs) const override
    {
        const int year = civilFromDays(atMs / 86400000).year;
        auto lastSunday = [&](int month) {
            int64_t day = daysFromCivil(year, month, 31);
            while ((day + 4) % 7 != 0) // 1970-01-01 was a Thursday
                --day;
            return day * 86400000 + 3600000;
        };
        return atMs >= lastSunday(3) && atMs < lastSunday(10) ? 7200 : 3600;
    }

private:
    int64_t m_now;
};

TEST(Periods, EachEdgeUsesTheOffsetOfItsOwnMoment)
{
    const int64_t hour = 3600000;
    const int64_t oct1 = daysFromCivil(2026, 10, 1) * 86400000; // midnight UTC
    const int64_t jul1 = daysFromCivil(2026, 7, 1) * 86400000;
    const int64_t jan1 = daysFromCivil(2027, 1, 1) * 86400000;
    const int64_t apr1 = daysFromCivil(2026, 4, 1) * 86400000;
    struct Case
    {
        int64_t now;
        Period period;
        Span expected;
    };
    const Case cases[] = {
        // Asked in November (UTC+1): the quarter began at midnight of 1 October in summer time.
        {daysFromCivil(2026, 11, 20) * 86400000, Period::Quarter, {oct1 - 2 * hour, jan1 - hour}},
        // Asked in summer: the quarter ends at midnight of 1 October, still summer time.
        {daysFromCivil(2026, 8, 5) * 86400000, Period::Quarter, {jul1 - 2 * hour, oct1 - 2 * hour}},
        // March: starts in winter time, ends in summer time.
        {daysFromCivil(2026, 3, 30) * 86400000,
         Period::Month,
         {daysFromCivil(2026, 3, 1) * 86400000 - hour, apr1 - 2 * hour}},
        // The day of the change back is 25 hours long.
        {daysFromCivil(2026, 10, 25) * 86400000 + 12 * hour,
         Period::Day,
         {daysFromCivil(2026, 10, 25) * 86400000 - 2 * hour, daysFromCivil(2026, 10, 26) * 86400000 - hour}},
    };
    for (const Case& c : cases) {
        BerlinClock clock(c.now);
        const Span span = periodContaining(clock, c.now, c.period);
        EXPECT_EQ(span.fromMs, c.expected.fromMs) << localDateText(clock, c.now);
        EXPECT_EQ(span.toMs, c.expected.toMs) << localDateText(clock, c.now);
    }
    // The sale at 00:30 on 1 October belongs to the quarter asked about in November.
    BerlinClock november(daysFromCivil(2026, 11, 20) * 86400000);
    const int64_t sale = oct1 - 2 * hour + 30 * 60000;
    const Span quarter = periodContaining(november, november.nowMs(), Period::Quarter);
    EXPECT_TRUE(sale >= quarter.fromMs && sale < quarter.toMs);
    EXPECT_EQ(localTimeText(november, sale), "00:30:00");
}

class Barcodes : public ServerTest
{
};

TEST_F(Barcodes, IssuedCodesAreValidInStoreAndNeverRepeat)
{
    std::set<std::string> seen;
    for (int i = 0; i < 300; ++i) {
        const json reply = as(kClerk, "pcGetBarCode");
        ASSERT_EQ(reply["status"], "200");
        const std::string code = reply["bar_code"];
        EXPECT_TRUE(isValidEan13(code)) << code;
        EXPECT_EQ(code[0], '2') << code;
        EXPECT_TRUE(seen.insert(code).second) << code;
    }
}

class ScriptedBarcodes : public ServerTest
{
protected:
    ScriptedBarcodes() : ServerTest(scripted()) {}
    static ApiOptions scripted()
    {
        ApiOptions options;
        // The generator proposes an existing goods code twice, then fresh ones.
        options.barcodeCandidate = [n = 0]() mutable {
            static const char* proposals[] = {"200000000001", "200000000001", "200000000002", "200000000003"};
            return std::string(proposals[std::min(n++, 3)]);
        };
        return options;
    }
};

TEST_F(ScriptedBarcodes, SkipsCodesOfGoodsAndCodesIssuedBefore)
{
    m_server->admin().putGoods("2000000000015", "自编码商品", m_soft, 1, 2, std::nullopt, "个", 1);
    EXPECT_EQ(as(kClerk, "pcGetBarCode")["bar_code"], "2000000000022");
    EXPECT_EQ(as(kClerk, "pcGetBarCode")["bar_code"], "2000000000039");
    // Only already-taken proposals are left: the server gives up rather than repeat a code.
    const json exhausted = as(kClerk, "pcGetBarCode");
    EXPECT_NE(exhausted["status"], "200");
    EXPECT_FALSE(exhausted.contains("bar_code"));
}

} // namespace
} // namespace kovora::server::testing
