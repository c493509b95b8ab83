/*
 * Tests the goods helpers that need no window: EAN-13 check digits, which label objects get which
 * text, the checks on a stock-in entry's numbers and print count, and how online lookup and
 * category replies are read. Most tests are table-driven: a local struct of inputs and expected
 * results is looped, and each failure streams its inputs so the failing row is named. The issuer
 * tests use the DatabaseTest fixture's clock: they set its local time before building a
 * StandaloneBarcodeIssuer, then check the codes it hands out and the sleeps the clock recorded.
 */
#include "goods/Barcodes.h"
#include "goods/Categories.h"
#include "goods/LabelFill.h"
#include "goods/StockIn.h"
#include "services/UDm.h"
#include "tests/support/DatabaseFixture.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using testing_support::DatabaseTest;

TEST(Ean13, CheckDigitAndValidity)
{
    // Worked by the EAN-13 rule: digits in odd places weigh 1 (6+0+2+4+6+8 = 26), digits in even
    // places weigh 3 ((9+1+3+5+7+9)×3 = 102), the total is 128, and 10 − 8 gives 2.
    EXPECT_EQ(barcodes::Ean13CheckDigit(u"690123456789"), QChar(u'2'));
    // 4+0+3+1+3+9 = 20 and (0+6+8+3+3+3)×3 = 69, so the total is 89 and the check digit is 10 − 9
    // = 1.
    EXPECT_EQ(barcodes::Ean13CheckDigit(u"400638133393"), QChar(u'1'));
    // A total of 0 gives a check digit of 0, not 10, so the rule keeps it to a single digit.
    EXPECT_EQ(barcodes::Ean13CheckDigit(u"000000000000"), QChar(u'0'));
    // Anything but exactly twelve digits (here eleven, then a letter) gives no digit at all rather
    // than a wrong one.
    EXPECT_FALSE(barcodes::Ean13CheckDigit(u"69012345678").has_value());
    EXPECT_FALSE(barcodes::Ean13CheckDigit(u"69012345678a").has_value());

    EXPECT_TRUE(barcodes::IsValidEan13(u"6901234567892"));
    EXPECT_TRUE(barcodes::IsValidEan13(u"4006381333931"));
    EXPECT_FALSE(barcodes::IsValidEan13(u"6901234567891"));  // wrong check digit
    EXPECT_FALSE(barcodes::IsValidEan13(u"20260520100000")); // fourteen digits
    EXPECT_FALSE(barcodes::IsValidEan13(u"690123456789X"));
}

TEST(LabelFill, ObjectsAreFilledByRadioStateSizeAndName)
{
    // The fields are filled once; the loop below changes only the two radio states and the size
    // text for each case, so every expected text comes from these values.
    labelfill::LabelFields f;
    f.sizeText = labelfill::SmallSize4030;
    f.barcode = QStringLiteral("6901234567892");
    f.name = QStringLiteral("O'Neil & \"可乐\"");
    f.salePrice = QStringLiteral("3.5");
    f.labelBarcode = QStringLiteral("20260520100000");
    f.title = QStringLiteral("标题");
    f.retailPrice = QStringLiteral("12");
    // Eleven lines, so Memo1 to Memo11 of the 90*30 label each have a line; Memo12 has none and
    // keeps its template text.
    for (int i = 1; i <= 11; ++i)
        f.lines.append(QStringLiteral("line%1").arg(i));

    using K = labelfill::LabelObjectKind;
    // An empty optional is LabelFillText's way of saying the object keeps the template's text, as
    // opposed to an empty string, which would blank it.
    const std::optional<QString> keep;
    struct Case
    {
        bool small, design;
        QString size;
        K kind;
        QString name;
        std::optional<QString> expected;
    };
    const QString n4030 = labelfill::SmallSize4030, n2515 = labelfill::SmallSize2515,
                  other = QStringLiteral("30*20");
    // Each row gives both radio states, the size text, the object's kind and name, and the text
    // expected; an object is filled only when both its kind and its name match, so a Memo name on
    // a Barcode object, or on an Other object, keeps the template text.
    const QList<Case> cases{
        // Neither radio button: every object keeps the template's text.
        {false, false, n4030, K::Barcode, u"BarCode1"_s, keep},
        {false, false, n4030, K::Memo, u"Memo1"_s, keep},
        // Small labels, 40*30.
        {true, false, n4030, K::Barcode, u"BarCode1"_s, f.barcode},
        {true, false, n4030, K::Memo, u"Memo1"_s, f.name},
        {true, false, n4030, K::Memo, u"Memo2"_s, QStringLiteral("￥3.5")},
        {true, false, n4030, K::Memo, u"Memotitle"_s, keep},
        {true, false, n4030, K::Barcode, u"BarCode2"_s, keep},
        {true, false, n4030, K::Other, u"Memo1"_s, keep},
        // Small labels, 25*15: the price goes to Memo1, Memo2 stays.
        {true, false, n2515, K::Barcode, u"BarCode1"_s, f.barcode},
        {true, false, n2515, K::Memo, u"Memo1"_s, QStringLiteral("￥3.5")},
        {true, false, n2515, K::Memo, u"Memo2"_s, keep},
        // Small labels with another size: nothing is filled.
        {true, false, other, K::Barcode, u"BarCode1"_s, keep},
        {true, false, other, K::Memo, u"Memo1"_s, keep},
        // 90*30 label: whatever the size box says.
        {false, true, other, K::Barcode, u"BarCode1"_s, f.labelBarcode},
        {false, true, n2515, K::Memo, u"Memotitle"_s, f.title},
        {false, true, n2515, K::Memo, u"Memormb"_s, QStringLiteral("RMB 12")},
        {false, true, n2515, K::Memo, u"Memo1"_s, QStringLiteral("line1")},
        {false, true, n2515, K::Memo, u"Memo11"_s, QStringLiteral("line11")},
        {false, true, n2515, K::Memo, u"Memo12"_s, keep},
        {false, true, n2515, K::Memo, u"Memo01"_s, keep},
        {false, true, n2515, K::Barcode, u"Memo1"_s, keep},
        // Both checked (as the window never leaves them): the 90*30 values win.
        {true, true, n4030, K::Barcode, u"BarCode1"_s, f.labelBarcode},
        {true, true, n4030, K::Memo, u"Memo2"_s, QStringLiteral("line2")},
    };
    // Each case overwrites the radio states and size on the shared fields before the call, so no
    // case depends on the one before.
    for (const Case& c : cases) {
        f.smallChecked = c.small;
        f.designChecked = c.design;
        f.sizeText = c.size;
        EXPECT_EQ(labelfill::LabelFillText(f, c.kind, c.name), c.expected)
            << c.small << c.design << ' ' << c.size.toStdString() << ' ' << c.name.toStdString();
    }
}

TEST(LabelFill, DesignKeysAndTemplates)
{
    // The order matters: DesignKeysRestored is checked as this same list with the entry at index 2
    // (Edit_barcode) taken out.
    const QStringList expected{u"Edit_title"_s,   u"Edit_lingshoujia"_s,
                               u"Edit_barcode"_s, u"Edit1"_s,
                               u"Edit2"_s,        u"Edit3"_s,
                               u"Edit4"_s,        u"Edit5"_s,
                               u"Edit6"_s,        u"Edit7"_s,
                               u"Edit8"_s,        u"Edit9"_s,
                               u"Edit10"_s,       u"Edit11"_s};
    EXPECT_EQ(labelfill::DesignKeys(), expected);
    QStringList restored = expected;
    restored.removeAt(2);
    EXPECT_EQ(labelfill::DesignKeysRestored(), restored);
    EXPECT_EQ(labelfill::SmallLabelTemplate(u"25*15"_s), u"U2515.fr3"_s);
    EXPECT_EQ(labelfill::SmallLabelTemplate(u"40*30"_s), u"U4030.fr3"_s);
    // The size text is matched exactly: a trailing space finds no template and gives an empty
    // name.
    EXPECT_EQ(labelfill::SmallLabelTemplate(u"40*30 "_s), u""_s);
    // The template path is the program folder, then src, then the file name.
    EXPECT_EQ(labelfill::LabelTemplatePath(u"/opt/kovora"_s, labelfill::Template9030),
              u"/opt/kovora/src/U9030.fr3"_s);
}

TEST(EntryNumbers, EveryNumberIsCheckedAndTheFieldNamed)
{
    struct Case
    {
        QString quantity, inPrice, price;
        bool member;
        QString memberPrice, badField;
    };
    // A case with an empty badField must pass; any other case must fail with BadNumberText naming
    // just that field, so each row holds one bad value.
    const QList<Case> cases{
        {u"5"_s, u"2.5"_s, u"3"_s, false, u"abc"_s, u""_s}, // an unchecked member price is not looked at
        {u"5"_s, u"2.5"_s, u"3"_s, true, u"2.8"_s, u""_s},
        {u"5x"_s, u"2.5"_s, u"3"_s, false, u""_s, u"新增入库"_s},
        {u"-1"_s, u"2.5"_s, u"3"_s, false, u""_s, u"新增入库"_s},
        {u"5"_s, u"2.5.1"_s, u"3"_s, false, u""_s, u"商品进价"_s},
        {u"5"_s, u"2.5"_s, u"3元"_s, false, u""_s, u"商品售价"_s},
        {u"5"_s, u"2.5"_s, u"-3"_s, false, u""_s, u"商品售价"_s},
        {u"5"_s, u"2.5"_s, u"3"_s, true, u""_s, u"会员折后价"_s},
        {u"5"_s, u"2.5"_s, u"3"_s, true, u"1e3"_s, u"会员折后价"_s},
    };
    for (const Case& c : cases) {
        const stockin::EntryNumbers n =
            stockin::CheckEntryNumbers(c.quantity, c.inPrice, c.price, c.member, c.memberPrice);
        if (c.badField.isEmpty()) {
            EXPECT_TRUE(n.error.isEmpty()) << n.error.toStdString();
        } else {
            EXPECT_EQ(n.error, stockin::BadNumberText(c.badField));
        }
    }
    // Numbers beyond their bounds name their field and the bound.
    EXPECT_EQ(stockin::CheckEntryNumbers(u"1"_s, u"1"_s, u"92233720368547"_s, false, u""_s).error,
              stockin::OutOfBoundsText(u"商品售价"_s, u"1000000"_s));
    EXPECT_EQ(stockin::CheckEntryNumbers(u"1000000001"_s, u"1"_s, u"1"_s, false, u""_s).error,
              stockin::OutOfBoundsText(u"新增入库"_s, u"1000000000"_s));
    // A member price above the sale price is refused naming both; equal to it is a member price.
    const stockin::EntryNumbers dearer = stockin::CheckEntryNumbers(u"1"_s, u"2"_s, u"3"_s, true, u"3.01"_s);
    // Both prices appear in the message as written, and no member price is returned when the check
    // fails.
    EXPECT_EQ(dearer.error, u"会员折后价 3.01 高于商品售价 3,会员价不能高于售价"_s);
    EXPECT_FALSE(dearer.memberPrice.has_value());
    EXPECT_EQ(stockin::CheckEntryNumbers(u"1"_s, u"2"_s, u"3"_s, true, u"3"_s).memberPrice->toText(), u"3"_s);
    // Spaces around the quantity are allowed, and prices come back normalized: 2.50 reads back as
    // 2.5.
    const stockin::EntryNumbers ok = stockin::CheckEntryNumbers(u" 12 "_s, u"2.50"_s, u"3"_s, true, u"2.8"_s);
    EXPECT_EQ(ok.quantity, 12);
    EXPECT_EQ(ok.inPrice.toText(), u"2.5"_s);
    EXPECT_EQ(ok.memberPrice->toText(), u"2.8"_s);
}

TEST(PrintCount, CountsUpToOneHundredThousandOthersNamed)
{
    using P = stockin::PrintCount::Problem;
    // Valid counts run from 0 to 100000; a failed count always reports 0 copies, so callers must
    // look at problem and not at copies alone.
    const struct
    {
        const char16_t* text;
        int copies;
        P problem;
    } cases[] = {
        {u"1", 1, P::None},
        {u" 12 ", 12, P::None},
        {u"0", 0, P::None},
        {u"100000", 100000, P::None},
        {u"100001", 0, P::NotANumber},
        {u"", 0, P::NotANumber},
        {u"3a", 0, P::NotANumber},
        {u"99999999999999999999", 0, P::NotANumber},
        {u"-1", 0, P::Missing},
    };
    for (const auto& c : cases) {
        const stockin::PrintCount count = stockin::ParsePrintCount(QString::fromUtf16(c.text));
        EXPECT_EQ(count.problem, c.problem) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(count.copies, c.copies) << QString::fromUtf16(c.text).toStdString();
    }
}

TEST(OnlineLookup, RepliesBecomeWhatTheWindowShows)
{
    // An empty reply counts as no reply at all, while a reply with status 401 is a definite "not
    // found".
    EXPECT_EQ(stockin::ReadOnlineLookup(QString()).outcome, stockin::OnlineLookup::Outcome::NoReply);
    EXPECT_EQ(stockin::ReadOnlineLookup(QStringLiteral(R"({"status":"401","msg":"商品不存在"})")).outcome,
              stockin::OnlineLookup::Outcome::NotFound);

    // Numeric JSON values such as stock 7 come back as text, and a vip_price of "no" leaves
    // memberPrice empty.
    const stockin::OnlineLookup plain = stockin::ReadOnlineLookup(QStringLiteral(
        R"({"status":"200","data":{"name":"可乐","price":"3.5","vip_price":"no","in_price":"2","stock":7,"unit":"瓶"}})"));
    ASSERT_EQ(plain.outcome, stockin::OnlineLookup::Outcome::Found);
    EXPECT_EQ(plain.name, QStringLiteral("可乐"));
    EXPECT_EQ(plain.price, QStringLiteral("3.5"));
    EXPECT_EQ(plain.inPrice, QStringLiteral("2"));
    EXPECT_EQ(plain.stock, QStringLiteral("7"));
    EXPECT_EQ(plain.unit, QStringLiteral("瓶"));
    EXPECT_FALSE(plain.memberPrice.has_value());

    const stockin::OnlineLookup member = stockin::ReadOnlineLookup(QStringLiteral(
        R"({"status":"200","data":{"name":"可乐","price":"3.5","vip_price":"3","in_price":"2","stock":7,"unit":"瓶"}})"));
    EXPECT_EQ(member.memberPrice, QStringLiteral("3"));

    EXPECT_EQ(stockin::ReadOnlineCategories(QString()).outcome, stockin::OnlineCategories::Outcome::NoReply);
    EXPECT_EQ(stockin::ReadOnlineCategories(QStringLiteral(R"({"status":"401"})")).outcome,
              stockin::OnlineCategories::Outcome::Refused);
    // The first level's id is read from its id field, but the second level's id is read from its
    // pid field.
    const stockin::OnlineCategories found = stockin::ReadOnlineCategories(QStringLiteral(
        R"({"status":"200","onelist":{"name":"食品","id":"3"},"twolist":{"name":"饼干","pid":"9"}})"));
    ASSERT_EQ(found.outcome, stockin::OnlineCategories::Outcome::Found);
    EXPECT_EQ(found.firstName, QStringLiteral("食品"));
    EXPECT_EQ(found.firstId, QStringLiteral("3"));
    EXPECT_EQ(found.secondName, QStringLiteral("饼干"));
    EXPECT_EQ(found.secondId, QStringLiteral("9"));
}

TEST(Categories, ListsAndIdsByName)
{
    // The list with the flag set is the other list with one entry more, and its last entry is 其它.
    EXPECT_EQ(categories::Fixed(true).size(), categories::Fixed(false).size() + 1);
    EXPECT_EQ(categories::Fixed(true).last(), QStringLiteral("其它"));
    // An id is accepted whether the reply gives it as a string or as a number; IdOf returns its
    // third argument when the name is not in the list.
    const QList<replies::Category> list = categories::FromReply(
        QStringLiteral(R"({"status":"200","data":[{"name":"食品","id":"1"},{"name":"饮料","id":2}]})"));
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(categories::IdOf(list, QStringLiteral("饮料"), QStringLiteral("x")), QStringLiteral("2"));
    EXPECT_EQ(categories::IdOf(list, QStringLiteral("水果"), QStringLiteral("x")), QStringLiteral("x"));
}

TEST(Categories, AnEmptyListAsksForCategoriesARefusalStaysAServerFault)
{
    // Only a status 200 reply with an empty data list asks the user to add categories; any other
    // status, a refusal with a message included, or an empty reply gives the server-fault title
    // with the caller's text.
    const struct
    {
        const char* reply;
        const char16_t* title;
        const char16_t* text;
    } cases[] = {
        {R"({"status":"200","data":[]})", u"入库提示", u"请先在后台添加商品分类"},
        {R"({"status":"400","msg":"一级分类(pid)不能为空"})", u"服务器异常", u"商品类型异常"},
        {R"({"status":"403","msg":"权限不足"})", u"服务器异常", u"商品类型异常"},
        {"", u"服务器异常", u"商品类型异常"},
    };
    for (const auto& c : cases) {
        const auto [title, text] =
            categories::EmptyListTip(QString::fromUtf8(c.reply), QStringLiteral("商品类型异常"));
        EXPECT_EQ(title, QString::fromUtf16(c.title)) << c.reply;
        EXPECT_EQ(text, QString::fromUtf16(c.text)) << c.reply;
    }
}

class BarcodeIssuer : public DatabaseTest
{
protected:
    // Sets the fake local time so that the clock reads `moment` after `afterMs` more milliseconds.
    void clockReads(const QDateTime& moment, int afterMs)
    {
        // The local time is moved back by the current uptime plus afterMs, so adding both back
        // gives `moment`: with uptime 0 and afterMs 600, local is `moment` minus 600 ms.
        platform.clock.local = moment.addMSecs(-(platform.clock.uptime + afterMs));
    }
};

TEST_F(BarcodeIssuer, CodesAreTheSecondsOfTheClockAndNeverRepeat)
{
    const QDateTime ten(QDate(2026, 5, 20), QTime(10, 0, 0));
    clockReads(ten, barcodes::StandaloneBarcodeIssuer::InitialWaitMs);
    barcodes::StandaloneBarcodeIssuer issuer;
    // 20260520100002 is already in the table, so the third code must skip it.
    QStringList inTable{QStringLiteral("20260520100002")};
    auto taken = [&](const QString& code) { return inTable.contains(code); };

    EXPECT_EQ(issuer.next(taken), u"20260520100000"_s);
    // The next click reads the clock 600 ms later, still in the same second: it waits for the next.
    EXPECT_EQ(issuer.next(taken), u"20260520100001"_s);
    // After the wait the clock stands exactly on a second's start, millisecond 0, so the issuer
    // slept up to the next second and no further.
    EXPECT_EQ(platform.clock.now().time().msec(), 0);
    // A code already in the goods table is skipped too.
    EXPECT_EQ(issuer.next(taken), u"20260520100003"_s);
    // The first recorded sleep comes before the first code is read.
    EXPECT_EQ(platform.clock.sleeps.first(), 600);
}

// EAN-13 codes are the same seconds without the century, with their check digit.
TEST_F(BarcodeIssuer, Ean13CodesAreTheSecondsWithACheckDigit)
{
    // The issuer's single 600 ms sleep before its first code brings the clock to 23:59:59.500, so
    // the first code is 261231235959 plus its check digit.
    clockReads(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59, 500)), 600);
    barcodes::StandaloneBarcodeIssuer issuer;
    QStringList inTable{u"2701010000001"_s};
    auto taken = [&](const QString& code) { return inTable.contains(code); };
    // Check digit: odd places 2+1+3+2+5+5 = 18, even places (6+2+1+3+9+9)×3 = 90, total 108, so
    // the digit is 2.
    EXPECT_EQ(issuer.next(taken, barcodes::GeneratedCode::Ean13), u"2612312359592"_s);
    // The next second, 270101000000, gives 2701010000001, which is taken, so the issuer moves on
    // one second: odd places sum to 2, even places (7+1+1+0+0+1)×3 = 30, total 32, giving 8.
    EXPECT_EQ(issuer.next(taken, barcodes::GeneratedCode::Ean13), u"2701010000018"_s);
    for (const QString& code : {u"2612312359592"_s, u"2701010000001"_s, u"2701010000018"_s})
        EXPECT_TRUE(barcodes::IsValidEan13(code)) << code.toStdString();
}

TEST_F(BarcodeIssuer, ACodeOfADifferentSecondIsHandedOutAtOnce)
{
    clockReads(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59, 500)), 600);
    barcodes::StandaloneBarcodeIssuer issuer;
    EXPECT_EQ(issuer.next({}), u"20261231235959"_s);
    // The only sleep is the 600 ms one that brings the clock from 23:59:58.900 to 23:59:59.500.
    EXPECT_EQ(platform.clock.sleeps, QList<int>{600});
    // One second later day, month and year all roll over at once.
    EXPECT_EQ(issuer.next({}), u"20270101000000"_s);
}
