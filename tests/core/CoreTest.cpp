// Core functions without an application object: amounts, bounds, request paths, receipt lines,
// profile files and server confirmations work in a plain process.
#include "app/Session.h"
#include "checkout/Outbox.h"
#include "checkout/Receipt.h"
#include "services/Bounds.h"
#include "services/Currency.h"
#include "services/Errors.h"
#include "services/ProfileFile.h"
#include "services/ServerApi.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

// A receipt device where every character is one unit wide.
class FixedWidthWriter : public receipt::Writer
{
public:
    explicit FixedWidthWriter(int width) : m_width(width) {}
    void setFontSize(int) override {}
    // Counts UTF-16 units, so each Chinese character below is one unit wide and a row's size()
    // equals its printed width, which lets the checks compare size() with the line width.
    int textWidth(const QString& text) override { return int(text.size()); }
    int lineWidth() override { return m_width; }
    // Keeps each line written through the device, in order.
    void writeLine(const QString& text) override { lines.append(text); }
    void drawPicture() override {}
    QStringList lines;

private:
    int m_width;
};

} // namespace

// Passes only while nothing earlier in this process has constructed a QCoreApplication, because
// instance() stays null until one exists; the core functions below are exercised in that state.
TEST(Core, RunsWithoutAnApplication)
{
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

// Ten additions of 0.1 print exactly 1, which a double sum would not.
TEST(Core, CurrencyIsExactAndStrict)
{
    Currency total;
    for (int i = 0; i < 10; ++i)
        total += Currency::fromText(u"0.1");
    EXPECT_EQ(total.toText(), QStringLiteral("1"));
    EXPECT_EQ(Currency::fromText(u" 12.50 ").toText(), QStringLiteral("12.5"));
    // parse reports bad text as an empty optional, while fromText throws ConvertError on it and an
    // addition past INT64_MAX throws BoundsError instead of wrapping.
    for (const char16_t* text : {u"", u".", u"1e3", u"12a"})
        EXPECT_FALSE(Currency::parse(text)) << QString::fromUtf16(text).toStdString();
    EXPECT_THROW(Currency::fromText(u"abc"), ConvertError);
    EXPECT_THROW(Currency::fromRaw(INT64_MAX) + Currency::fromRaw(1), BoundsError);
}

TEST(Core, BoundsRefuseWhatLiesOutside)
{
    const QString field = QStringLiteral("售价");
    // A price of exactly 1000000 is accepted as MaxUnitPrice. One cent above it, or a negative
    // price, throws BoundsError. A comma decimal is not a number at all, so it throws
    // ConvertError.
    EXPECT_EQ(bounds::ParsePrice(QStringLiteral("1000000"), field), bounds::MaxUnitPrice);
    EXPECT_THROW(bounds::ParsePrice(QStringLiteral("1000000.01"), field), BoundsError);
    EXPECT_THROW(bounds::ParsePrice(QStringLiteral("-1"), field), BoundsError);
    EXPECT_THROW(bounds::ParsePrice(QStringLiteral("1,5"), field), ConvertError);
    EXPECT_EQ(bounds::CheckQuantity(bounds::MaxQuantity), bounds::MaxQuantity);
    // The catch also checks that the refusal names the quantity field, so CheckQuantity labels its
    // own errors.
    try {
        bounds::CheckQuantity(bounds::MaxQuantity + 1);
        FAIL() << "no BoundsError";
    } catch (const BoundsError& e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("数量")));
    }
}

TEST(Core, RequestPathsEncodeTheirValues)
{
    // Resetting before and after keeps the CurrentUser set here from reaching other tests.
    ResetSession();
    CurrentUser = QStringLiteral("13812345678");
    // &, =, space, + and # are percent-encoded and the CJK character becomes its UTF-8 bytes, so
    // no value can split or end a query string.
    EXPECT_EQ(api::Enc(QStringLiteral("a&b=c d+中#")), QStringLiteral("a%26b%3Dc%20d%2B%E4%B8%AD%23"));
    // The bar code tries to carry a second phone parameter. The path must keep the session's phone
    // first and end with the whole code encoded as one bar_code value.
    const QString path = api::pcBarSearch(QStringLiteral("69&phone=1"));
    EXPECT_TRUE(path.startsWith(QStringLiteral("pcBarSearch?phone=13812345678&"))) << path.toStdString();
    EXPECT_TRUE(path.endsWith(QStringLiteral("&bar_code=69%26phone%3D1"))) << path.toStdString();
    ResetSession();
}

TEST(Core, ReceiptRowsKeepTheirNumbers)
{
    FixedWidthWriter writer(32);
    const receipt::Line line{QStringLiteral("一个名字很长很长很长的商品"), QStringLiteral("2"),
                             QStringLiteral("12.5"), QStringLiteral("25")};
    // At 32 units the long name cannot fit beside quantity, price and amount, so the single row
    // keeps the numbers and gives up the name.
    const QStringList row = receipt::GoodsRow(writer, line);
    ASSERT_EQ(row.size(), 1);
    EXPECT_LE(row[0].size(), 32);
    EXPECT_TRUE(row[0].endsWith(QStringLiteral("25")));
    EXPECT_TRUE(row[0].contains(QStringLiteral("12.5")));
    EXPECT_FALSE(row[0].contains(line.name)); // the name gave up its room

    // Numbers too wide for a name beside them: the name gets a line of its own.
    FixedWidthWriter narrow(14);
    // The numbers alone take 6 + 9 + 8 = 23 units, more than the 14 available, so the name is
    // printed on a row of its own above them.
    const receipt::Line wide{QStringLiteral("牛奶"), QStringLiteral("100000"), QStringLiteral("999999.99"),
                             QStringLiteral("99999999")};
    const QStringList rows = receipt::GoodsRow(narrow, wide);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0], QStringLiteral("牛奶"));
    EXPECT_TRUE(rows[1].endsWith(QStringLiteral("99999999")));

    const QString text = QStringLiteral("谢谢惠顾 欢迎下次光临 本店地址 北京市朝阳区某某路一号");
    const QStringList wrapped = receipt::Wrap(narrow, text);
    // Joining the pieces gives the text back unchanged, so Wrap splits without dropping or adding
    // characters, spaces included.
    EXPECT_EQ(wrapped.join(QString()), text);
    for (const QString& l : wrapped)
        EXPECT_LE(l.size(), 14) << l.toStdString();

    // An 11-digit operator keeps its first three and last four digits with the middle masked. A
    // name like admin yields nothing.
    EXPECT_EQ(receipt::OperatorLine(QStringLiteral("13812345678"), false),
              QStringLiteral("操作员:138****5678"));
    EXPECT_FALSE(receipt::OperatorLine(QStringLiteral("admin"), false));
}

TEST(Core, ProfileFileWritesOnlyItsKey)
{
    const QString text =
        QStringLiteral("; till settings\r\n[Print]\r\nTitle = 小票\r\n[Api]\r\nUrl=http://a\r\n");
    // The section and key are found regardless of case and of spaces around the requested key, and
    // the spaces around '=' in the file are not part of the value.
    EXPECT_EQ(profile::Value(text, QStringLiteral("print"), QStringLiteral(" TITLE ")),
              QStringLiteral("小票"));
    EXPECT_EQ(profile::Value(text, QStringLiteral("Api"), QStringLiteral("Missing")), QString());
    // WithValue changes only that key: the comment, the CRLF line ends and the Print section
    // before it are kept as they were, and the spaces in the new value read back.
    const QString written =
        profile::WithValue(text, QStringLiteral("Api"), QStringLiteral("Url"), QStringLiteral(" http://b "));
    EXPECT_EQ(profile::Value(written, QStringLiteral("Api"), QStringLiteral("Url")),
              QStringLiteral(" http://b "));
    EXPECT_TRUE(written.startsWith(QStringLiteral("; till settings\r\n[Print]\r\nTitle = 小票\r\n")));
    EXPECT_EQ(profile::Decode(QStringLiteral("[A]\nk=中").toUtf8()).text, QStringLiteral("[A]\nk=中"));
}

TEST(Core, OnlyStatus200Confirms)
{
    const struct
    {
        const char* reply;
        bool confirmed;
    } cases[] = {{R"({"status":"200"})", true},
                 {R"({"status":"500"})", false},
                 {R"({"msg":"ok"})", false},
                 {R"(["status","200"])", false},
                 {"", false},
                 {"<html>200</html>", false},
                 {R"({"status":"200")", false}};
    for (const auto& c : cases)
        EXPECT_EQ(outbox::IsConfirmed(QString::fromUtf8(c.reply)), c.confirmed) << c.reply;
}
