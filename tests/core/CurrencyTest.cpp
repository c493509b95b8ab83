#include "services/Currency.h"

#include "checkout/Cart.h"
#include "services/Bounds.h"
#include "services/Errors.h"
#include "services/Json.h"

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

TEST(Currency, ParsesAndPrintsShortestForm)
{
    const struct
    {
        const char* text;
        const char* shortest;
    } cases[] = {{"12.5", "12.5"}, {"30", "30"},  {"30.00", "30"}, {"0.35", "0.35"},      {" 7 ", "7"},
                 {"-2.5", "-2.5"}, {".5", "0.5"}, {"5.", "5"},     {"1.23456", "1.2346"}, {"0.00004", "0"}};
    for (const auto& c : cases) {
        const auto value = Currency::parse(QString::fromUtf8(c.text));
        ASSERT_TRUE(value) << c.text;
        EXPECT_EQ(value->toText(), QString::fromUtf8(c.shortest)) << c.text;
    }
}

TEST(Currency, RejectsWhatIsNotANumber)
{
    // Full-width digits are refused. So is the 20-digit number, which is larger than INT64_MAX
    // even before any scaling.
    for (const char* text : {"", ".", "-", "abc", "1e3", "12a", "1.2.3", "１２", "99999999999999999999"})
        EXPECT_FALSE(Currency::parse(QString::fromUtf8(text))) << text;
    EXPECT_THROW(Currency::fromText(u"x"), ConvertError);
}

TEST(Currency, SumsAreExact)
{
    Currency total;
    for (int i = 0; i < 10; ++i)
        total += *Currency::parse(u"0.1");
    EXPECT_EQ(total.toText(), QStringLiteral("1"));
    EXPECT_EQ((*Currency::parse(u"99.5") - *Currency::parse(u"10")).toText(), QStringLiteral("89.5"));
    // 3.3 × 3 gives exactly 9.9, where the same product in doubles is 9.899999999999999.
    EXPECT_EQ((*Currency::parse(u"3.3") * 3).toText(), QStringLiteral("9.9"));
}

TEST(Currency, ArithmeticRefusesToOverflow)
{
    const Currency max = Currency::fromRaw(std::numeric_limits<std::int64_t>::max());
    const Currency min = Currency::fromRaw(std::numeric_limits<std::int64_t>::min());
    // Each lambda must throw BoundsError. fromUnits(92233720368547) × 11 leaves the range, and
    // fromDouble refuses both a value too large and NaN.
    const std::vector<std::function<Currency()>> overflowing = {
        [&] { return max + Currency::fromRaw(1); },
        [&] { return min - Currency::fromRaw(1); },
        [&] { return Currency::fromUnits(92233720368547) * 11; },
        [&] { return Currency::fromDouble(1e300); },
        [&] { return Currency::fromDouble(std::nan("")); },
    };
    for (size_t i = 0; i < overflowing.size(); ++i)
        EXPECT_THROW(overflowing[i](), BoundsError) << i;
    // max − 1 + 1 stays inside the range at every step, so only a result that actually leaves the
    // range throws.
    EXPECT_EQ((max - Currency::fromRaw(1) + Currency::fromRaw(1)).raw(), max.raw());
}

TEST(Bounds, AcceptsValuesInsideAndNamesTheFieldOutside)
{
    EXPECT_EQ(bounds::CheckPrice(Currency::fromUnits(1'000'000), QStringLiteral("售价")),
              Currency::fromUnits(1'000'000));
    EXPECT_EQ(bounds::CheckStock(1'000'000'000), 1'000'000'000);
    try {
        bounds::CheckStock(std::numeric_limits<qint64>::max());
        ADD_FAILURE();
    } catch (const BoundsError& error) {
        // A refusal names the field, the value in full and the range; here the stock value is
        // INT64_MAX against 0 to 1000000000.
        EXPECT_EQ(error.text(), QStringLiteral("库存 9223372036854775807 超出允许的范围(0 至 1000000000)"));
    }
    EXPECT_THROW(bounds::CheckPrice(Currency::fromUnits(-1), QStringLiteral("售价")), BoundsError);
    // MaxQuantity is 100000, since LineAmount(MaxQuantity, MaxUnitPrice) below gives 100000 ×
    // 1000000 = 100000000000.
    EXPECT_THROW(bounds::CheckQuantity(100'001), BoundsError);
    EXPECT_THROW(bounds::ParsePrice(QStringLiteral("92233720368547"), QStringLiteral("售价")), BoundsError);
}

TEST(Currency, FloatTextOfLineAmounts)
{
    // FloatText hides binary noise: 3 × 3.3 and 0.1 + 0.2 print 9.9 and 0.3, and 25.0 prints
    // without decimals.
    EXPECT_EQ(FloatText(3 * 3.3), QStringLiteral("9.9"));
    EXPECT_EQ(FloatText(2 * 12.5), QStringLiteral("25"));
    EXPECT_EQ(FloatText(0.1 + 0.2), QStringLiteral("0.3"));
}

TEST(Json, ReadsValuesAsText)
{
    const Json reply = Json::parseObject(QStringLiteral(
        R"({"status":200,"price":12.5,"whole":30.0,"name":"可乐","none":null,"data":[{"text":"a"}]})"));
    // Numbers read back as their shortest text, so 30.0 gives "30". A null or missing key gives an
    // empty string, and value() chained on a missing key stays empty instead of throwing.
    EXPECT_EQ(reply.text("status"), QStringLiteral("200"));
    EXPECT_EQ(reply.text("price"), QStringLiteral("12.5"));
    EXPECT_EQ(reply.text("whole"), QStringLiteral("30"));
    EXPECT_EQ(reply.text("name"), QStringLiteral("可乐"));
    EXPECT_EQ(reply.text("none"), QString());
    EXPECT_EQ(reply.text("missing"), QString());
    EXPECT_EQ(reply.value("data").at(0).text("text"), QStringLiteral("a"));
    EXPECT_EQ(reply.value("data").count(), 1);
    EXPECT_EQ(reply.value("missing").value("deeper").text("x"), QString());
}

TEST(Json, RejectsTextThatIsNotAnObject)
{
    // parseObject accepts only an object at the top level, so HTML and an array both throw
    // JsonError.
    EXPECT_THROW(Json::parseObject(QStringLiteral("<html>")), JsonError);
    EXPECT_THROW(Json::parseObject(QStringLiteral("[1,2]")), JsonError);
}

// Prices up to a unit price's bound, sums up to a sale's and line amounts up to the largest
// quantity at the largest price read back exactly, in full, whichever way they travel: typed or
// received text, a floating-point value (a REAL column, a JSON number) and the text written back.
TEST(Currency, AmountsUpToTheirBoundsTravelWithoutAnExponent)
{
    // The largest case is MaxQuantity × MaxUnitPrice = 100000 × 1000000, and 99998999990.0001 is
    // 99999 × 999999.9999.
    const char* const cases[] = {"99999.99",         "99999.9999",  "100000",    "100000.0001",
                                 "1000000",          "999999.9999", "100000000", "99999999.99",
                                 "99998999990.0001", "100000000000"};
    for (const char* text : cases) {
        const QString expected = QString::fromLatin1(text);
        const std::optional<Currency> value = Currency::parse(expected);
        ASSERT_TRUE(value) << text;
        EXPECT_EQ(value->toText(), expected);
        // The trip through a double must return the very same value, so the last of the four
        // decimals survives conversion both ways.
        EXPECT_EQ(Currency::fromDouble(value->toDouble()), *value) << text;
        EXPECT_EQ(FloatText(value->toDouble()), expected);
        EXPECT_EQ(cart::NumberText(value->toDouble()), expected);
        // QJsonDocument holds a JSON number as a double, so text() must print it at full length
        // without switching to exponent notation.
        const Json reply = Json::parseObject(QStringLiteral(R"({"price":%1})").arg(expected));
        EXPECT_EQ(reply.text("price"), expected);
    }
    EXPECT_EQ(cart::LineAmount(bounds::MaxQuantity, bounds::MaxUnitPrice), QStringLiteral("100000000000"));
    EXPECT_EQ(cart::LineAmount(99'999, *Currency::parse(u"999999.9999")), QStringLiteral("99998999990.0001"));
    // 2 × 50000 = 100000, a product that lands on a power of ten and must still print in full.
    EXPECT_EQ(cart::LineAmount(2, Currency::fromUnits(50'000)), QStringLiteral("100000"));
    // A refusal names the value and the bound in full.
    try {
        // One raw step past MaxSaleAmount prints as 100000000.0001, so a raw step is 0.0001 and
        // the message keeps all four decimals.
        bounds::CheckAmount(bounds::MaxSaleAmount + Currency::fromRaw(1), bounds::MaxSaleAmount,
                            QStringLiteral("应付款"));
        ADD_FAILURE();
    } catch (const BoundsError& error) {
        EXPECT_EQ(error.text(), QStringLiteral("应付款 100000000.0001 超出允许的范围(0 至 100000000)"));
    }
}
