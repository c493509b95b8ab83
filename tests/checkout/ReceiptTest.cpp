/*
 * Builds receipts and checks how they are printed and laid out. The golden tests rebuild a sale
 * from each case folder's input.json by filling the session globals, the cart, the coupon and the
 * [Receipt] settings, and only then create the payment window. The printer ops it records are
 * compared with expected.txt. The settings tests show that a bad QR picture setting is switched
 * off and reported while the receipt still prints. The layout tests run GoodsRow and Wrap against
 * a writer that counts two columns for each non-ASCII character.
 */
#include "tests/checkout/CheckoutTest.h"

#include "app/Session.h"
#include "checkout/Cart.h"
#include "checkout/CheckoutValues.h"
#include "checkout/Receipt.h"
#include "checkout/UnitToPay.h"
#include "checkout/UnitToVip.h"
#include "services/ConfigFile.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

using namespace checkout_test;

namespace {

// Each subfolder of this directory becomes one test parameter, named after the folder.
const QString kCases = QStringLiteral(KOVORA_CHECKOUT_TEST_DIR "/receipts");

// Returns an empty string when the file cannot be opened, so a missing expected.txt shows up as a
// failed comparison.
QString readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// A missing key gives a null QString; a key that is present must hold a JSON string, or
// get<std::string> throws.
QString str(const nlohmann::json& object, const char* key)
{
    return object.contains(key) ? QString::fromStdString(object[key].get<std::string>()) : QString();
}

// Each folder below tests/checkout/receipts is one receipt: input.json describes the sale and the
// receipt settings, expected.txt is the print job. KOVORA_UPDATE_GOLDEN=1 writes expected.txt.
class ReceiptGolden : public CheckoutTest, public ::testing::WithParamInterface<QString>
{
protected:
    // The Chinese locale applies only while the fixture lives; the destructor puts back the C
    // locale so later tests format as before.
    ReceiptGolden() { QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China)); }
    ~ReceiptGolden() override { QLocale::setDefault(QLocale::c()); }

    // A QR picture of the receipt's size, drawn for the test.
    QString makePicture()
    {
        // Any readable picture will do: 120×115 white with a black square.
        QImage image(120, 115, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.fillRect(10, 10, 30, 30, Qt::black);
        painter.end();
        const QString path = dir.filePath(QStringLiteral("qr.png"));
        image.save(path);
        return path;
    }
};

TEST_P(ReceiptGolden, MatchesItsGoldenFile)
{
    const QString folder = kCases + u'/' + GetParam();
    const nlohmann::json input =
        nlohmann::json::parse(readFile(folder + QStringLiteral("/input.json")).toStdString());

    CurrentUser = str(input, "user");
    CurrentRole = QStringLiteral("boss");
    // The rows go into the cart in file order. A quantity is set only when "shuliang" is given;
    // otherwise the line keeps the quantity InsertLine gives it.
    for (const auto& row : input["rows"]) {
        const QString code = str(row, "bianma");
        cart::InsertLine(code, str(row, "mingcheng"), Currency::fromText(str(row, "shoujia")),
                         Currency::fromText(str(row, "zhekoujia")));
        if (row.contains("shuliang"))
            cart::SetQuantity(code, row["shuliang"].get<int>());
    }
    // Totals are computed once, after every line is in, because the window below reads them.
    ComputeTotalsFromLineAmounts();
    MemberPhone = str(input, "member");
    if (input.contains("coupon")) {
        CouponCode = str(input["coupon"], "code");
        CouponThreshold = Currency::fromText(str(input["coupon"], "threshold"));
        CouponAmount = Currency::fromText(str(input["coupon"], "amount"));
    }
    // Every settings value must be a JSON string. The "@picture" placeholder stands for the
    // generated file, because its path lies in this test's temporary directory.
    for (const auto& [key, value] : input["settings"].items()) {
        QString text = QString::fromStdString(value.get<std::string>());
        if (text == u"@picture")
            text = makePicture();
        config::WriteIniValue(ConfigPath, QStringLiteral("Receipt"), QString::fromStdString(key), text);
    }

    TFormToPay window;
    // The amount tendered is exactly the amount payable, so no change is due.
    window.scGPEdit_sale->setText(AmountPayable().toText());
    ASSERT_TRUE(window.pay_new_print());

    // The sale number is new for every payment window.
    const QString actual =
        QString(printer.ops.join(u'\n') + u'\n').replace(window.saleNumber(), QStringLiteral("@sale"));
    const QString expectedPath = folder + QStringLiteral("/expected.txt");
    // In update mode expected.txt is rewritten first and then compared, so the run passes and the
    // diff shows in the case folder.
    if (qEnvironmentVariableIsSet("KOVORA_UPDATE_GOLDEN")) {
        QFile file(expectedPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(actual.toUtf8());
    }
    EXPECT_EQ(actual.toStdString(), readFile(expectedPath).toStdString());
    // Exactly one print job is expected per payment.
    EXPECT_EQ(printer.jobs, 1);
}

QStringList caseNames()
{
    // Sorted by name so the cases run in a stable order. Folder names must be valid test names.
    return QDir(kCases).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReceiptGolden, ::testing::ValuesIn(caseNames()),
                         [](const auto& info) { return info.param.toStdString(); });

// The QR settings are repaired on the way; the receipt is printed without the QR block.
class ReceiptSettingsTest : public CheckoutTest
{
protected:
    QString setting(const char* key)
    {
        return config::ReadIniValue(ConfigPath, QStringLiteral("Receipt"), QString::fromLatin1(key));
    }
    // Signs in standalone and settles a sale of zero, which is enough to print a receipt under the
    // current settings.
    void print()
    {
        signInStandalone();
        TFormToPay window;
        window.scGPEdit_sale->setText(QStringLiteral("0"));
        ASSERT_TRUE(window.pay_new_print());
    }
};

// The QR block is enabled with no picture path at all.
TEST_F(ReceiptSettingsTest, AnEmptyPicturePathTurnsTheQrBlockOff)
{
    config::WriteIniValue(ConfigPath, QStringLiteral("Receipt"), QStringLiteral("imgcheck"),
                          QStringLiteral("1"));
    print();
    EXPECT_EQ(setting("imgcheck"), QStringLiteral("0"));
    EXPECT_TRUE(toastTexts().contains(QStringLiteral("二维码打印失败/二维码图片路径为空!")));
    // An empty path is reported only as a toast, with no box. The first printed line is the
    // welcome line, so nothing was printed before it.
    EXPECT_TRUE(boxes().isEmpty());
    EXPECT_EQ(printer.lines.first(), QStringLiteral("          欢迎     光临"));
}

TEST_F(ReceiptSettingsTest, AMissingPictureFileTurnsTheQrBlockOff)
{
    config::WriteIniValue(ConfigPath, QStringLiteral("Receipt"), QStringLiteral("imgcheck"),
                          QStringLiteral("1"));
    config::WriteIniValue(ConfigPath, QStringLiteral("Receipt"), QStringLiteral("imgpath"),
                          dir.filePath(QStringLiteral("gone.png")));
    print();
    EXPECT_EQ(setting("imgcheck"), QStringLiteral("0"));
    // A path to a missing file also opens a box, besides the toast.
    EXPECT_EQ(boxes(),
              (QList<testing_support::Message>{
                  {QStringLiteral("二维码错误"), QStringLiteral("二维码图片不存在,请设置正确的路径!")}}));
    EXPECT_TRUE(toastTexts().contains(QStringLiteral("二维码打印失败/二维码图片不存在,请设置正确的路径!")));
    EXPECT_FALSE(printer.ops.join(u'\n').contains(QStringLiteral("image")));
    // The first and last toasts show that printing started and finished despite the QR error.
    EXPECT_EQ(toastTexts().first(), QStringLiteral("开始打印/开始小票打印!"));
    EXPECT_EQ(toastTexts().last(), QStringLiteral("打印完成/小票打印完成,谢谢您的操作"));
}

TEST_F(ReceiptSettingsTest, APictureThatCannotBeReadTurnsTheQrBlockOff)
{
    const QString broken = dir.filePath(QStringLiteral("qr.png"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file exists but holds text, so only reading it as a picture fails.
    file.write("not a picture");
    file.close();
    config::WriteIniValue(ConfigPath, QStringLiteral("Receipt"), QStringLiteral("imgcheck"),
                          QStringLiteral("1"));
    config::WriteIniValue(ConfigPath, QStringLiteral("Receipt"), QStringLiteral("imgpath"), broken);
    print();
    EXPECT_EQ(setting("imgcheck"), QStringLiteral("0"));
    EXPECT_TRUE(toastTexts().contains(
        QStringLiteral("二维码打印失败/二维码图片无法读取,请在小票打印设置中重新选择!")));
    EXPECT_FALSE(printer.ops.join(u'\n').contains(QStringLiteral("image")));
    // The caption that goes with the QR picture is left out together with the picture.
    EXPECT_FALSE(printer.lines.join(u'\n').contains(QStringLiteral("扫我关注不迷路")));
    EXPECT_EQ(printer.lines.first(), QStringLiteral("          欢迎     光临"));
}

} // namespace

namespace {

// Measures in columns: two for a Chinese character (and the ellipsis on a Chinese printer), one
// otherwise; the line holds `width` columns.
class ColumnWriter final : public receipt::Writer
{
public:
    explicit ColumnWriter(int width) : m_width(width) {}
    void setFontSize(int) override {}
    // Counts one column for each 16-bit unit below 0x80 and two for any other; "可口可乐330ml" is 4×2
    // + 5 = 13 columns.
    int textWidth(const QString& text) override
    {
        int columns = 0;
        for (const QChar c : text)
            columns += c.unicode() < 0x80 ? 1 : 2;
        return columns;
    }
    int lineWidth() override { return m_width; }
    void writeLine(const QString&) override {}
    void drawPicture() override {}

private:
    int m_width;
};

} // namespace

// Quantity, price and amount print in full on every paper; the name gives way, always with a
// blank before the next column, or takes a line of its own when not even two characters fit.
TEST(ReceiptLayout, AmountsAreNeverCutAndNamesKeepAGap)
{
    struct Case
    {
        int width;
        receipt::Line line;
        int lines;
    };
    // Each case gives the paper width, the row and the expected number of lines. The same cola row
    // with 99999.9999 fits on one line at 34 columns but takes two at 32.
    const QList<Case> cases{
        {32, {u"可口可乐330ml"_s, u"2"_s, u"3.5"_s, u"7"_s}, 1},
        {34, {u"可口可乐"_s, u"1"_s, u"99999.9999"_s, u"99999.9999"_s}, 1},
        {32, {u"可口可乐"_s, u"1"_s, u"99999.9999"_s, u"99999.9999"_s}, 2},
        {32, {u"可口可乐"_s, u"100"_s, u"99999.9999"_s, u"9999999.99"_s}, 2},
        {48, {u"特级初榨橄榄油礼盒装"_s, u"100000"_s, u"99999.9999"_s, u"9999999999.99"_s}, 1},
        {32, {u"盐"_s, u"1"_s, u"2"_s, u"2"_s}, 1},
    };
    for (const Case& c : cases) {
        ColumnWriter writer(c.width);
        const QStringList lines = receipt::GoodsRow(writer, c.line);
        const std::string where = c.line.name.toStdString() + ' ' + std::to_string(c.width);
        ASSERT_EQ(lines.size(), c.lines) << where;
        // The numbers always sit on the last line. The amount ends it, and the price and the
        // quantity are each followed by a blank.
        const QString numbers = lines.last();
        EXPECT_TRUE(numbers.endsWith(c.line.amount)) << where;
        EXPECT_TRUE(numbers.contains(c.line.price + u' ')) << where;
        EXPECT_TRUE(numbers.contains(c.line.quantity + u' ')) << where;
        for (const QString& line : lines)
            EXPECT_LE(writer.textWidth(line), c.width) << where << ' ' << line.toStdString();
        // The printed name is the first line up to its first blank. If it differs from the
        // original, it must be a prefix of it ending in "…" (U+2026).
        const QString name = lines.first().section(u' ', 0, 0);
        if (name != c.line.name) {
            EXPECT_TRUE(name.endsWith(QChar(0x2026))) << where;
            EXPECT_TRUE(c.line.name.startsWith(name.chopped(1))) << where;
        }
        if (c.lines == 1) {
            // Only on a one-line row does the name share its line with the quantity, so only there
            // is a blank required right after it.
            EXPECT_EQ(lines.first()[name.size()], u' ') << where; // a gap before the quantity
        }
    }
}

TEST(ReceiptLayout, LongTitlesAndClosingLinesWrapAtTheEdge)
{
    ColumnWriter writer(20);
    // Covers a Chinese title wider than the paper, an English sentence, one short character and an
    // empty string.
    const QList<QString> texts{QStringLiteral("      幸福里社区便民生活超市(东门店)购物小票"),
                               QStringLiteral("Thank you for shopping with us, see you again"),
                               QStringLiteral("短"), QString()};
    for (const QString& text : texts) {
        const QStringList lines = receipt::Wrap(writer, text);
        // Joining the pieces gives the text back, so wrapping neither adds nor drops characters,
        // blanks included.
        EXPECT_EQ(lines.join(QString()), text);
        for (const QString& line : lines)
            EXPECT_LE(writer.textWidth(line), 20) << line.toStdString();
    }
    // Latin words are kept whole, and so are numbers among Chinese characters.
    EXPECT_EQ(receipt::Wrap(writer, QStringLiteral("Thank you for shopping")),
              (QStringList{QStringLiteral("Thank you for "), QStringLiteral("shopping")}));
    // "1000.5" moves whole to the next line instead of being split after "1000".
    EXPECT_EQ(receipt::Wrap(writer, QStringLiteral("会员日满减活动全场1000.5元")),
              (QStringList{QStringLiteral("会员日满减活动全场"), QStringLiteral("1000.5元")}));
}
