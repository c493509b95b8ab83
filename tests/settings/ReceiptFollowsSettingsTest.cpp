/*
 * Checks that what the print settings window saves changes the next printed receipt. A LinePrinter
 * installed as the platform TextPrinter records the text lines and counts the images of each
 * receipt. save() fills and saves the settings window through a queued modal step, and print()
 * runs a zero-amount payment that prints. This path covers the title, the closing line and the QR
 * block.
 */
#include "app/Session.h"
#include "checkout/UnitToPay.h"
#include "printing/TextPrinter.h"
#include "services/ConfigFile.h"
#include "settings/UnitPrintSeting.h"
#include "tests/support/Fixture.h"

#include <QCheckBox>
#include <QDialog>
#include <QImage>
#include <QLineEdit>

using testing_support::KovoraTest;

namespace {

// Keeps the text lines of the receipts printed.
class LinePrinter final : public printing::TextPrinter
{
public:
    // begin clears the lines, so after a print they hold only the latest receipt.
    void begin() override { lines.clear(); }
    void setFontName(const QString&) override {}
    void setFontSize(int) override {}
    // Fixed widths of 10 per character on a 400-wide page keep the line layout the same on every
    // machine.
    int textWidth(const QString& text) override { return int(text.size()) * 10; }
    int pageWidth() override { return 400; }
    void writeLine(const QString& text) override { lines.append(text); }
    // The picture count is never reset, so it keeps growing across receipts.
    void drawImage(const QRect&, const QImage&) override { ++pictures; }
    void end() override {}
    void abort() override {}

    QStringList lines;
    int pictures = 0;
};

} // namespace

// What the settings window saves is what the next receipt prints.
class ReceiptFollowsSettings : public KovoraTest
{
protected:
    ReceiptFollowsSettings()
    {
        signInStandalone();
        // Routes receipt printing to the recording printer.
        platform::install<printing::TextPrinter>(&printer);
    }
    // The destructor body runs before the printer member is destroyed, so the installed pointer is
    // removed while the printer still exists.
    ~ReceiptFollowsSettings() override { platform::install<printing::TextPrinter>(nullptr); }

    void save(const QString& title, const QString& tip, const QString& picture = {})
    {
        // The lambda captures the parameters by reference, which holds because OpenPrintSetting
        // runs the step before save returns.
        platform.modal.steps.append([&](QDialog* d) {
            auto* w = static_cast<TFormPrintSetting*>(d);
            w->scGPEdit_title->setText(title);
            w->scGPEdit_tip->setText(tip);
            // The QR box is ticked only when a picture is given, so an empty picture saves with QR
            // printing off.
            w->CheckBox1->setChecked(!picture.isEmpty());
            w->scGPEdit_imgpath->setText(picture);
            w->btn_savaClick();
        });
        OpenPrintSetting(nullptr);
    }
    void print()
    {
        TFormToPay window;
        // A sale of 0 lets the payment complete, and it prints without needing cart contents.
        window.scGPEdit_sale->setText(QStringLiteral("0"));
        ASSERT_TRUE(window.pay_new_print());
    }

    LinePrinter printer;
};

TEST_F(ReceiptFollowsSettings, TitleAndClosingLine)
{
    save(QStringLiteral("幸福超市"), QStringLiteral("谢谢惠顾,欢迎再来"));
    print();
    EXPECT_TRUE(printer.lines.contains(QStringLiteral("      幸福超市")));
    EXPECT_EQ(printer.lines.last(), QStringLiteral("谢谢惠顾,欢迎再来"));
    EXPECT_EQ(printer.pictures, 0);

    // With an empty title and tip, the receipt falls back to its default heading and ends with an
    // empty line.
    save(QString(), QString());
    print();
    EXPECT_TRUE(printer.lines.contains(QStringLiteral("      超市购物小票")));
    EXPECT_EQ(printer.lines.last(), QString());
}

TEST_F(ReceiptFollowsSettings, QrPictureIsPrintedUntilItGoesMissing)
{
    const QString picture = dir.filePath(QStringLiteral("qr.png"));
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::black);
    ASSERT_TRUE(image.save(picture));
    save(QStringLiteral("幸福超市"), QString(), picture);
    print();
    EXPECT_EQ(printer.pictures, 1);
    EXPECT_TRUE(printer.lines.contains(QStringLiteral("               扫我关注不迷路   ")));

    // The picture is removed: the settings window takes the path out, the next receipt prints
    // without the QR block and turns it off.
    QFile::remove(picture);
    // The window is closed without saving; opening it alone removes the missing picture's path.
    platform.modal.steps.append([](QDialog* d) { d->reject(); });
    OpenPrintSetting(nullptr);
    print();
    // The count is still 1 from the first receipt, so the second receipt drew no picture.
    EXPECT_EQ(printer.pictures, 1);
    EXPECT_FALSE(printer.lines.contains(QStringLiteral("               扫我关注不迷路   ")));
    // Printing without the picture turns the QR flag off in the file.
    EXPECT_EQ(config::ReadIniValue(ConfigPath, QStringLiteral("Receipt"), QStringLiteral("imgcheck")),
              QStringLiteral("0"));
}
