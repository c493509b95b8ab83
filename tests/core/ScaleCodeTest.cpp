/*
 * Checks scale barcodes from start to finish: CheckDigit computes the GS1 check digit, and
 * ParseFormat and ParseFormats accept or refuse pattern strings. Read matches a scanned code
 * against a format list and pulls out the PLU, weight and amount, and PriceReading turns a reading
 * into regular and member money. In the patterns, as the read cases show, the leading digits are
 * the flag, P the PLU, W grams, A the amount in fen and C the check digit. ExampleCode and
 * ExampleLines give the sample code and text the settings show for each format.
 */
#include "checkout/ScaleCode.h"
#include "services/Errors.h"
#include "settings/ScaleExamples.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Parses a list the test expects to be valid; an error message fails the test, but the formats are
// still returned.
QList<scale::Format> formats(const QString& text)
{
    const scale::FormatList list = scale::ParseFormats(text);
    EXPECT_TRUE(list.error.isEmpty()) << list.error.toStdString();
    return list.formats;
}

// For 6901234567892 the first 12 digits, weighted 3, 1, 3, … from the right, sum to 128, and (10 −
// 8) mod 10 = 2 is the last digit. The 18-digit code shows the length is not fixed at 13.
TEST(ScaleCode, CheckDigitIsTheGs1One)
{
    // Manufacturers' EAN-13 codes and an 18-digit code whose check digits were worked out by hand.
    for (const QString& code :
         {u"6901234567892"_s, u"4006381333931"_s, u"2012345006805"_s, u"201234500532006809"_s})
        EXPECT_EQ(scale::CheckDigit(QStringView(code).first(code.size() - 1)), code.back())
            << code.toStdString();
}

TEST(ScaleCode, PatternsAreCheckedBeforeTheyAreKept)
{
    struct Case
    {
        QString pattern;
        bool good;
    };
    // Refused patterns include no flag, three flag digits, seven amount digits, no check digit,
    // one letter short of a 13- or 18-digit code, a trailing extra letter, and a W inside the A
    // run. Lower-case letters are accepted.
    const Case cases[] = {
        {u"2PPPPPPAAAAAC"_s, true},      {u"22PPPPPAAAAAC"_s, true},  {u"2ppppppwwwwwc"_s, true},
        {u"2PPPPPPWWWWWAAAAAC"_s, true}, {u"2PPPPPAAAAAAA"_s, false}, // 7 amount digits
        {u"PPPPPPAAAAAAC"_s, false},     {u"123PPPPPAAAAC"_s, false}, {u"2PPPPAAAAAAAC"_s, false},
        {u"2PPPPPPC"_s, false},          {u"2PPPPPPAAAAA"_s, false},  {u"2PPPPPPWWWWWAAAAC"_s, false},
        {u"2PPPPPPAAAAACX"_s, false},    {u"2PPPPPPAAWAAC"_s, false}, {u"2PPPPPPWWWWWC"_s, true},
    };
    for (const Case& c : cases) {
        const scale::FormatParse parsed = scale::ParseFormat(c.pattern);
        // A successful parse gives a format and no error; a failed one gives an error and no
        // format.
        const bool expected = c.good;
        EXPECT_EQ(parsed.format.has_value(), expected) << c.pattern.toStdString();
        EXPECT_EQ(parsed.error.isEmpty(), expected) << c.pattern.toStdString();
    }
    // Two formats that would read the same codes are refused together.
    EXPECT_FALSE(scale::ParseFormats(u"2PPPPPPAAAAAC;2PPPPPPWWWWWC"_s).error.isEmpty());
    // Flag 2 also matches codes that start with 22, so these two 13-digit formats clash even
    // though their flags differ.
    EXPECT_FALSE(scale::ParseFormats(u"2PPPPPPAAAAAC;22PPPPPWWWWWC"_s).error.isEmpty());
    // A 13-digit and an 18-digit format cannot match the same code, so both are kept.
    EXPECT_EQ(scale::ParseFormats(u"2PPPPPPAAAAAC;2PPPPPPWWWWWAAAAAC"_s).formats.size(), 2);
    // "-" stands for no formats, both when it is parsed and when an empty list is written back.
    EXPECT_TRUE(scale::ParseFormats(u"-"_s).formats.isEmpty());
    EXPECT_EQ(scale::FormatsText({}), u"-"_s);
}

TEST(ScaleCode, CodesAreReadByTheirFormat)
{
    // The default formats, and a shop whose scales print two-digit flags.
    const QList<scale::Format> usual = formats(scale::DefaultFormatsText());
    const QList<scale::Format> flags = formats(u"21PPPPPWWWWWC;23PPPPPAAAAAA"_s);
    using O = scale::Reading::Outcome;
    struct Case
    {
        const QList<scale::Format>& list;
        QString code;
        O outcome;
        QString plu;
        std::optional<qint64> grams;
        std::optional<QString> amount;
    };
    // 2012345006805 reads flag 2, PLU 012345, amount 00680 fen = 6.8 and check 5, and the 18-digit
    // code adds 00532 grams. 2300123012345 has no C, so all of 012345 is the amount, 123.45. The
    // code with the letter O is NotScale, not BadCheck.
    const Case cases[] = {
        {usual, u"2012345006805"_s, O::Read, u"012345"_s, std::nullopt, u"6.8"_s},
        {usual, u"2012345006806"_s, O::BadCheck, {}, {}, {}},
        {usual, u"201234500532006809"_s, O::Read, u"012345"_s, 532, u"6.8"_s},
        {usual, u"201234500532006808"_s, O::BadCheck, {}, {}, {}},
        {flags, u"2100123012343"_s, O::Read, u"00123"_s, 1234, std::nullopt},
        {flags, u"2100123012340"_s, O::BadCheck, {}, {}, {}},
        {flags, u"2300123012345"_s, O::Read, u"00123"_s, std::nullopt, u"123.45"_s}, // no check digit
        {usual, u"6901234567892"_s, O::NotScale, {}, {}, {}},
        {usual, u"20123450068"_s, O::NotScale, {}, {}, {}}, // too short for any format
        {usual, u"2012345O06805"_s, O::NotScale, {}, {}, {}},
    };
    for (const Case& c : cases) {
        const scale::Reading reading = scale::Read(c.code, c.list);
        EXPECT_EQ(reading.outcome, c.outcome) << c.code.toStdString();
        // The fields of a reading that is not Read are left unchecked.
        if (c.outcome != O::Read)
            continue;
        EXPECT_EQ(reading.plu, c.plu) << c.code.toStdString();
        EXPECT_EQ(reading.grams, c.grams) << c.code.toStdString();
        EXPECT_EQ(reading.amount.has_value(), c.amount.has_value()) << c.code.toStdString();
        if (c.amount) {
            EXPECT_EQ(reading.amount->toText(), *c.amount) << c.code.toStdString();
        }
    }
    // The example shown for each format reads back as what it describes.
    for (const QList<scale::Format>* list : {&usual, &flags})
        for (const scale::Format& format : *list)
            EXPECT_EQ(scale::Read(scale::ExampleCode(format), *list).outcome, O::Read)
                << format.pattern.toStdString();
}

// A list with an error shows just its error, "-" shows one fixed line, and a valid list shows one
// line per format with its example. In 2112345005324 the flag is 21, the PLU 12345, 00532 g shows
// as 0.532kg, and the check digit is 4. 2312345000680 ends in the amount 000680 fen, 6.8.
TEST(ScaleCode, SettingsShowTheErrorNoneOrALinePerFormat)
{
    const scale::FormatList bad = scale::ParseFormats(u"2PPPPPQ"_s);
    ASSERT_FALSE(bad.error.isEmpty());
    EXPECT_EQ(scaleexamples::ExampleLines(bad), QStringList{bad.error});
    EXPECT_EQ(scaleexamples::ExampleLines(scale::ParseFormats(u"-"_s)), QStringList{u"不使用秤码"_s});
    const scale::FormatList two = scale::ParseFormats(u"21PPPPPWWWWWC;23PPPPPAAAAAA"_s);
    EXPECT_EQ(scaleexamples::ExampleLines(two),
              (QStringList{u"21PPPPPWWWWWC  例: 2112345005324  (货号 12345, 重量 0.532kg)"_s,
                           u"23PPPPPAAAAAA  例: 2312345000680  (货号 12345, 金额 6.8元)"_s}));
}

TEST(ScaleCode, WeighedMoneyRoundsToTheFen)
{
    struct Case
    {
        std::optional<qint64> grams;
        std::optional<QString> printed;
        QString perKg, memberPerKg;
        qint64 wantGrams;
        QString amount, memberAmount;
    };
    // Without a printed amount, money is grams × price per kg ÷ 1000, rounded half up to the fen.
    // With one, the printed amount is kept and the weight is worked back from it: 6.8 ÷ 12.8 per
    // kg = 531.25 g, kept as 531. The member amount is then amount × member price ÷ regular price:
    // 7 × 9.9 ÷ 12.8 = 5.414… → 5.41. A member price above the regular one still pays only the
    // regular amount.
    const Case cases[] = {
        {532, std::nullopt, u"12.8"_s, u"9.9"_s, 532, u"6.81"_s, u"5.27"_s}, // 6.8096, 5.2668
        {1000, std::nullopt, u"12.8"_s, u"12.8"_s, 1000, u"12.8"_s, u"12.8"_s},
        {125, std::nullopt, u"0.2"_s, u"0.2"_s, 125, u"0.03"_s, u"0.03"_s},      // 0.025 rounds up
        {1, std::nullopt, u"5"_s, u"5"_s, 1, u"0.01"_s, u"0.01"_s},              // 0.005 rounds up
        {std::nullopt, u"6.8"_s, u"12.8"_s, u"9.9"_s, 531, u"6.8"_s, u"5.26"_s}, // 531.25 g, 5.259375
        {std::nullopt, u"10"_s, u"3"_s, u"3"_s, 3333, u"10"_s, u"10"_s},
        {532, u"7"_s, u"12.8"_s, u"9.9"_s, 532, u"7"_s, u"5.41"_s}, // printed amount wins
        {500, std::nullopt, u"10"_s, u"12"_s, 500, u"5"_s, u"5"_s}, // member never pays more
    };
    for (const Case& c : cases) {
        // A reading built by hand with outcome Read, so PriceReading is tested without going
        // through Read.
        scale::Reading reading;
        reading.outcome = scale::Reading::Outcome::Read;
        reading.grams = c.grams;
        if (c.printed)
            reading.amount = Currency::fromText(*c.printed);
        const scale::WeighedLine line =
            scale::PriceReading(reading, Currency::fromText(c.perKg), Currency::fromText(c.memberPerKg));
        EXPECT_EQ(line.grams, c.wantGrams) << c.perKg.toStdString();
        EXPECT_EQ(line.amount.toText(), c.amount) << c.perKg.toStdString();
        EXPECT_EQ(line.memberAmount.toText(), c.memberAmount) << c.perKg.toStdString();
    }
    // A zero weight or amount adds nothing.
    scale::Reading empty;
    // A zero weight throws BoundsError, and so does an absent weight with a zero amount.
    empty.grams = 0;
    EXPECT_THROW(scale::PriceReading(empty, Currency::fromText(u"12.8"), Currency::fromText(u"12.8")),
                 BoundsError);
    empty.grams.reset();
    empty.amount = Currency();
    EXPECT_THROW(scale::PriceReading(empty, Currency::fromText(u"12.8"), Currency::fromText(u"12.8")),
                 BoundsError);
    // KgText writes grams as kilograms and drops trailing zeros.
    EXPECT_EQ(scale::KgText(532), u"0.532kg"_s);
    EXPECT_EQ(scale::KgText(1500), u"1.5kg"_s);
}

} // namespace
