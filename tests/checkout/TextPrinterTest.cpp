/*
 * Tests receipt printing on a desktop without printers, where the text printer writes a PDF into
 * src/receipts under the working directory instead. The fixture makes the test's temporary
 * directory the working directory for the test's length; printToPdf prints forty lines and a
 * picture and reads back the one file this should produce, and pageWidthMm turns the PDF's media
 * box width from points into millimetres. The tests cover the roll width taken from the
 * configuration, a receipt target that overrides the configuration, a chosen printer that is gone,
 * font-based text widths, how a QR picture is fitted into its corner, and whether the sale
 * number's barcode still decodes after Ghostscript rasters the PDF at 203 dpi. A disabled test
 * writes a full receipt for a person to look at.
 */
#include "tests/support/Fixture.h"

#include "app/Session.h"
#include "checkout/ReceiptJob.h"
#include "printing/Picture.h"
#include "printing/TextPrinter.h"
#include "services/ConfigFile.h"
#include "tests/checkout/CheckoutTest.h"
#include "tests/support/Decode.h"
#include "tests/support/FakeEscPosPrinter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <cmath>
#include <optional>
#include <qrencode.h>

using namespace Qt::StringLiterals;

namespace {

// The desktop's text printer on a machine without printers: the receipt becomes a PDF file.
class DesktopTextPrinterTest : public testing_support::KovoraTest
{
protected:
    // Receipts are written relative to the working directory, so it is moved into the test's
    // directory and restored in the destructor.
    DesktopTextPrinterTest() : m_previous(QDir::currentPath()) { QDir::setCurrent(dir.path()); }
    ~DesktopTextPrinterTest() override { QDir::setCurrent(m_previous); }

    // Prints a short receipt and returns the PDF's text.
    QByteArray printToPdf(printing::TextPrinter& printer = printing::textPrinter())
    {
        printer.begin();
        printer.setFontName(QStringLiteral("宋体"));
        printer.setFontSize(8);
        for (int i = 0; i < 40; ++i)
            printer.writeLine(QStringLiteral("第%1行 商品 Kovora").arg(i));
        QImage picture(120, 115, QImage::Format_RGB32);
        picture.fill(Qt::black);
        printer.drawImage(QRect(0, 0, 120, 115), picture);
        printer.end();
        // Exactly one file is expected, which holds only because each test starts in a fresh
        // directory.
        const QStringList files = QDir(dir.filePath(QStringLiteral("src/receipts"))).entryList(QDir::Files);
        EXPECT_EQ(files.size(), 1);
        // On no file an empty array is returned, so later checks fail instead of reading a missing
        // file.
        if (files.isEmpty())
            return {};
        QFile file(dir.filePath(QStringLiteral("src/receipts/") + files.first()));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    // Width of the page in millimetres, from the PDF's media box.
    static double pageWidthMm(const QByteArray& pdf)
    {
        const auto match = QRegularExpression(QStringLiteral("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]"))
                               .match(QString::fromLatin1(pdf));
        // Points are 1/72 inch: an 80 mm roll is about 226.8 points wide, and 226.8 / 72 × 25.4 ≈
        // 80. No match gives 0, which fails any width check.
        return match.hasMatch() ? match.captured(1).toDouble() / 72 * 25.4 : 0;
    }

private:
    QString m_previous;
};

TEST_F(DesktopTextPrinterTest, WithoutPrinterTheReceiptIsAPdfOnARollOfTheConfiguredWidth)
{
    if (!QPrinterInfo::availablePrinters().isEmpty())
        GTEST_SKIP() << "this machine has printers; the test would print";
    config::WriteIniValue(ConfigPath, QStringLiteral("Receipt"), QStringLiteral("paper"),
                          QStringLiteral("80"));
    const QByteArray pdf = printToPdf();
    ASSERT_TRUE(pdf.startsWith("%PDF"));
    EXPECT_NEAR(pageWidthMm(pdf), 80, 0.5);
    // Both forms are counted because the page type may be followed by a newline or a space; "/Type
    // /Pages" matches neither, since its next character is "s".
    EXPECT_EQ(pdf.count("/Type /Page\n") + pdf.count("/Type /Page "), 1); // one page, as long as the content
    ASSERT_EQ(platform.toaster.toasts.size(), 1);
    EXPECT_EQ(platform.toaster.toasts[0].first, QStringLiteral("小票已保存"));
    EXPECT_TRUE(platform.toaster.toasts[0].second.contains(QStringLiteral("receipt-20260520-101640.pdf")));
}

// A receipt kept as a PDF file because no printer is installed is said to be saved, not printed.
TEST_F(DesktopTextPrinterTest, AReceiptSavedAsAFileIsNotCalledPrinted)
{
    if (!QPrinterInfo::availablePrinters().isEmpty())
        GTEST_SKIP() << "this machine has printers; the test would print";
    receipt::Content content;
    content.saleNo = u"26052010164012345678"_s;
    content.payable = u"3"_s;
    bool told = false;
    // The printed message is shown only when TellPrintOutcome returns true; the check below
    // expects just the saved caption, so for a file no printed toast follows.
    PrintReceiptJob(content, QImage(), nullptr, [&](const printing::Outcome& outcome) {
        if (TellPrintOutcome(outcome))
            TellPrinted(outcome, u"小票打印完成,谢谢您的操作"_s);
        told = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return told; }));
    QStringList captions;
    for (const auto& toast : platform.toaster.toasts)
        captions.append(toast.first);
    EXPECT_EQ(captions, QStringList{u"小票已保存"_s});
}

TEST_F(DesktopTextPrinterTest, TheRollIs58MillimetresUnlessSetTo80)
{
    if (!QPrinterInfo::availablePrinters().isEmpty())
        GTEST_SKIP() << "this machine has printers; the test would print";
    // 76 is neither 58 nor 80, and such a value falls back to the 58 mm roll.
    config::WriteIniValue(ConfigPath, QStringLiteral("Receipt"), QStringLiteral("paper"),
                          QStringLiteral("76"));
    EXPECT_NEAR(pageWidthMm(printToPdf()), 58, 0.5);
}

// A receipt printer made with its target prints where the target says, whatever the
// configuration holds.
TEST_F(DesktopTextPrinterTest, AReceiptPrinterPrintsWhereItsTargetSays)
{
    if (!QPrinterInfo::availablePrinters().isEmpty())
        GTEST_SKIP() << "this machine has printers; the test would print";
    // The configuration names a missing printer, so a PDF at 80 mm can only come from the target
    // below.
    config::WriteIniValue(ConfigPath, QStringLiteral("printer"), QStringLiteral("receipt"),
                          QStringLiteral("Kovora-gone"));
    int jobs = 0;
    // The factory is counted to show it is asked for its target once for the single job.
    const std::unique_ptr<printing::TextPrinter> printer = printing::newReceiptPrinter([&jobs] {
        ++jobs;
        return printing::ReceiptTarget{QString(), 80, printing::PortTimeouts{}};
    });
    EXPECT_NEAR(pageWidthMm(printToPdf(*printer)), 80, 0.5);
    EXPECT_EQ(jobs, 1);
}

// A chosen receipt printer that has gone is said, with where to choose another; the receipt does
// not go to some other printer.
TEST_F(DesktopTextPrinterTest, AChosenPrinterThatIsGoneIsSaidAndNothingIsPrinted)
{
    // No skip is needed here: the named printer is missing on any machine, so begin() throws
    // either way.
    config::WriteIniValue(ConfigPath, QStringLiteral("printer"), QStringLiteral("receipt"),
                          QStringLiteral("Kovora-gone"));
    printing::TextPrinter& printer = printing::textPrinter();
    try {
        printer.begin();
        ADD_FAILURE() << "begin() should fail";
    } catch (const printing::PrinterError& error) {
        EXPECT_EQ(error.text(),
                  QStringLiteral("找不到小票打印机: Kovora-gone\n请在“小票打印设置”中选择小票打印机。"));
    }
    printer.abort();
    // After the failed begin and abort, no receipts folder exists, so nothing was saved as a file
    // in its place.
    EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("src/receipts"))).exists());
}

TEST_F(DesktopTextPrinterTest, WidthsComeFromThePrinterFont)
{
    printing::TextPrinter& printer = printing::textPrinter();
    printer.begin();
    printer.setFontName(QStringLiteral("宋体"));
    printer.setFontSize(8);
    const int blank = printer.textWidth(QStringLiteral(" "));
    const int chinese = printer.textWidth(QStringLiteral("商品"));
    EXPECT_GT(blank, 0);
    // Two Chinese characters are checked against twice a space, since a CJK glyph is wider than a
    // blank in this font.
    EXPECT_GT(chinese, 2 * blank);
    printer.setFontSize(12);
    EXPECT_GT(printer.textWidth(QStringLiteral("商品")), chinese);
    printer.abort();
    EXPECT_FALSE(printing::receiptFontFamily().isEmpty());
}

// A QR picture of the receipt settings, at the pixel size it was saved with (whole or not), is put
// in its corner at a whole number of dots per module and still scans; a version-8 code included.
TEST(ReceiptPicture, AQrCodeIsScaledByAWholeFactorAndStillScans)
{
    const QByteArray text(140, 'k'); // version 8 at level M: 49 modules
    // Version 0 lets the library choose the smallest version that fits; the last argument keeps
    // the text case-sensitive.
    QRcode* code = QRcode_encodeString(text.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->width, 49);
    const int side = code->width + 8; // four modules of quiet zone
    QImage modules(side, side, QImage::Format_Grayscale8);
    modules.fill(255);
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                modules.scanLine(y + 4)[x + 4] = 0;
    QRcode_free(code);
    // Whole factors are scaled without smoothing, fractional ones with it, like pictures saved at
    // odd sizes.
    for (const double pixels : {1.0, 2.0, 3.0, 4.5, 6.0, 7.3}) {
        const QImage saved =
            modules.scaled(QSize(int(side * pixels), int(side * pixels)), Qt::IgnoreAspectRatio,
                           pixels == std::floor(pixels) ? Qt::FastTransformation : Qt::SmoothTransformation);
        const QImage fitted = printing::FitPicture(saved, QSize(120, 115));
        // With side 57, two dots per module gives 114, which fits 120×115, while three would give
        // 171 and not fit.
        EXPECT_EQ(fitted.size(), QSize(2 * side, 2 * side)) << pixels;
        QImage paper(200, 200, QImage::Format_Grayscale8);
        paper.fill(255);
        // The 20-pixel white margin on a 200-pixel page leaves room around the 114-pixel code for
        // the decoder.
        QPainter(&paper).drawImage(20, 20, fitted);
        EXPECT_EQ(testing_support::decodedTexts(paper),
                  QStringList{u"QR-Code:"_s + QString::fromLatin1(text)})
            << pixels;
    }
    // Any other picture keeps its proportions within the corner.
    QImage photo(400, 200, QImage::Format_RGB32);
    photo.fill(Qt::gray);
    // A 400×200 photo is scaled by the smaller of 120/400 = 0.3 and 115/200 = 0.575, giving
    // 120×60.
    EXPECT_EQ(printing::FitPicture(photo, QSize(120, 115)).size(), QSize(120, 60));
}

// The sale number's barcode is read back from the PDF receipt as a 203 dpi printer rasters it,
// on both rolls.
TEST_F(DesktopTextPrinterTest, TheSaleNumberDecodesFromTheReceiptRasteredAt203Dpi)
{
    if (!QPrinterInfo::availablePrinters().isEmpty())
        GTEST_SKIP() << "this machine has printers; the test would print";
    const QString gs = QStandardPaths::findExecutable(QStringLiteral("gs"));
    if (gs.isEmpty())
        GTEST_SKIP() << "ghostscript is not installed";
    receipt::Content content;
    content.dateText = QStringLiteral("2026/5/20 10:16:40");
    content.lines.append(receipt::Line{QStringLiteral("可口可乐330ml"), QStringLiteral("2"),
                                       QStringLiteral("3"), QStringLiteral("6")});
    content.saleNo = QStringLiteral("26052010164012345678");
    for (const int paper : {58, 80}) {
        config::WriteIniValue(ConfigPath, QStringLiteral("Receipt"), QStringLiteral("paper"),
                              QString::number(paper));
        std::optional<printing::Outcome> outcome;
        PrintReceiptJob(content, QImage(), nullptr, [&](const printing::Outcome& o) { outcome = o; });
        ASSERT_TRUE(testing_support::RunEventsUntil([&] { return outcome.has_value(); }));
        ASSERT_TRUE(outcome->done()) << outcome->message.toStdString();
        // The PDF's path is taken from the outcome message, between "保存为 " and the full stop after
        // it.
        const QString pdf = outcome->message.section(QStringLiteral("保存为 "), 1).section(u'。', 0, 0);
        ASSERT_TRUE(QFileInfo::exists(pdf)) << outcome->message.toStdString();
        const QString png = dir.filePath(QStringLiteral("receipt-%1.png").arg(paper));
        QProcess raster;
        // pnggray at -r203 gives a grey page at a receipt printer's 203 dots per inch, which the
        // decoder then reads.
        raster.start(gs, {QStringLiteral("-q"), QStringLiteral("-dSAFER"), QStringLiteral("-dBATCH"),
                          QStringLiteral("-dNOPAUSE"), QStringLiteral("-sDEVICE=pnggray"),
                          QStringLiteral("-r203"), QStringLiteral("-sOutputFile=") + png, pdf});
        ASSERT_TRUE(raster.waitForFinished(60000));
        const QImage page(png);
        ASSERT_FALSE(page.isNull());
        EXPECT_EQ(testing_support::decodedTexts(page),
                  QStringList{QStringLiteral("CODE-128:26052010164012345678")})
            << paper << " mm";
        // The PDF is removed so that the next roll's run works on its own file.
        QFile::remove(pdf);
    }
}

} // namespace

#include "checkout/Cart.h"
#include "checkout/CheckoutValues.h"
#include "checkout/UnitToPay.h"
#include "checkout/UnitToVip.h"

#include <QLineEdit>
#include <QPainter>

namespace {

// A receipt as the desktop prints it, for a person to look at: run with
// --gtest_also_run_disabled_tests and KOVORA_SHOTS=<folder>; the PDF lands in <folder>/src/receipts.
TEST_F(DesktopTextPrinterTest, DISABLED_ReceiptPdf)
{
    const QString folder = qEnvironmentVariable("KOVORA_SHOTS", QStringLiteral("/tmp"));
    // Moving into the folder makes the PDF land in folder/src/receipts; the fixture's destructor
    // moves back.
    QDir::setCurrent(folder);
    CurrentUser = QStringLiteral("13812345678");
    // Ten black squares on white stand in as the corner picture, saved as qr.png for the settings
    // below to point at.
    QImage picture(120, 115, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    for (int i = 0; i < 10; ++i)
        painter.fillRect(5 + i * 11, 5 + (i * 37) % 100, 10, 10, Qt::black);
    painter.end();
    picture.save(dir.filePath(QStringLiteral("qr.png")));
    config::WriteIniValue(ConfigPath, QStringLiteral("Receipt"), QStringLiteral("imgcheck"),
                          QStringLiteral("1"));
    config::WriteIniValue(ConfigPath, QStringLiteral("Receipt"), QStringLiteral("imgpath"),
                          dir.filePath(QStringLiteral("qr.png")));
    config::WriteIniValue(ConfigPath, QStringLiteral("Receipt"), QStringLiteral("title"),
                          QStringLiteral("好邻居便利店"));
    config::WriteIniValue(ConfigPath, QStringLiteral("Receipt"), QStringLiteral("tip"),
                          QStringLiteral("谢谢惠顾,欢迎再来"));
    // Two colas at 3, a 128.8 gift box and a line without a barcode give long, short and unnamed
    // lines on the receipt.
    cart::InsertLine(QStringLiteral("1"), QStringLiteral("可口可乐 330ml"), Currency::fromText(u"3"),
                     Currency::fromText(u"2.5"));
    cart::SetQuantity(QStringLiteral("1"), 2);
    cart::InsertLine(QStringLiteral("2"), QStringLiteral("特级初榨橄榄油礼盒装"),
                     Currency::fromText(u"128.8"), Currency::fromText(u"120"));
    cart::InsertLine(cart::NoBarcode, cart::NoBarcodeName, Currency::fromText(u"12.5"),
                     Currency::fromText(u"12.5"));
    ComputeTotalsFromLineAmounts();
    TFormToPay window;
    // The payable field is filled from the computed total, as the payment window would show it.
    window.scGPEdit_sale->setText(AmountPayable().toText());
    bool printed = false;
    QObject::connect(&window, &TFormToPay::receiptPrinted, [&](bool done) { printed = done; });
    window.pay_new_print();
    // The receipt is printed asynchronously, so the test runs events until receiptPrinted reports
    // done.
    EXPECT_TRUE(testing_support::RunEventsUntil([&] { return printed; }));
}

} // namespace
