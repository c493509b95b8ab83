/*
 * Tests the ESC/POS receipt path in two ways. Golden cases turn each input.json folder into items,
 * encode them with escpos::Encode, compare the bytes with expected.bin, and read them back with
 * DecodeEscPos into events that must match the items. DirectReceiptTest swaps the recording
 * printer for the system text printer and points the receipt printer setting at a
 * FakeEscPosPrinter. It then drives the payment window through cash settling, printing,
 * reprinting, missing devices, paper out, refused connections and a WeChat sale. Each test checks
 * the fake's decoded jobs and the boxes and toasts shown to the cashier.
 */
#include "tests/checkout/CheckoutTest.h"

#include "app/Session.h"
#include "checkout/CheckoutValues.h"
#include "checkout/UnitToPay.h"
#include "printing/EscPos.h"
#include "printing/PrinterPort.h"
#include "services/ConfigFile.h"
#include "services/UDm.h"
#include "settings/UnitPrintSeting.h"
#include "tests/support/Decode.h"
#include "tests/support/FakeEscPosPrinter.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>
#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

using namespace checkout_test;
using testing_support::EscPosEvent;
using testing_support::FakeEscPosPrinter;
using Kind = EscPosEvent::Kind;

namespace {

// The case folder comes from a compile-time macro, and its subfolders are listed once, when the
// suite is instantiated.
const QString kCases = QStringLiteral(KOVORA_CHECKOUT_TEST_DIR "/escpos");

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty bytes. Parsing an empty input.json then throws,
    // and a missing expected.bin fails the byte comparison.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString str(const nlohmann::json& object, const char* key)
{
    // An absent key gives an empty QString. A present key whose value is not a string makes
    // get<std::string> throw.
    return object.contains(key) ? QString::fromStdString(object[key].get<std::string>()) : QString();
}

// A test picture: a checkerboard of 2-pixel squares.
escpos::Raster checker(int width, int height)
{
    // Pixels are packed one bit each, with the most significant bit first. A pixel is set when x/2
    // + y/2 is even. So (0,0) is set, (2,0) is clear and (2,2) is set; x = 10 lands in byte 1 with
    // mask 0x20.
    escpos::Raster r{width, height, {}};
    r.bits = QByteArray(qsizetype(r.bytesPerRow()) * height, '\0');
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if ((x / 2 + y / 2) % 2 == 0)
                r.bits[y * r.bytesPerRow() + x / 8] |= char(0x80 >> (x % 8));
    return r;
}

// Each folder below tests/checkout/escpos is one job: input.json lists the items, expected.bin
// holds the bytes the printer gets. KOVORA_UPDATE_GOLDEN=1 writes expected.bin. The bytes are
// also read back, as a printer reads them, into the items that went in.
class EscPosGolden : public ::testing::TestWithParam<QString>
{
};

TEST_P(EscPosGolden, EncodesToItsGoldenBytesAndReadsBack)
{
    const QString folder = kCases + u'/' + GetParam();
    const nlohmann::json input =
        nlohmann::json::parse(readBytes(folder + QStringLiteral("/input.json")).toStdString());
    QList<escpos::Item> items;
    // The keys are checked in this order, so an item with both "text" and "image" becomes a text
    // line. Without "double", a line is single size.
    for (const auto& item : input["items"]) {
        if (item.contains("text"))
            items.append(escpos::Item::line(str(item, "text"), item.value("double", false)));
        else if (item.contains("image"))
            items.append(escpos::Item::image(checker(item["image"]["width"], item["image"]["height"])));
        else if (item.contains("qr"))
            items.append(escpos::Item::qrCode(str(item, "qr")));
        else if (item.contains("cut"))
            items.append(escpos::Item::cut());
        else if (item.contains("pulse"))
            items.append(escpos::Item::drawerPulse());
    }
    const QByteArray bytes = escpos::Encode(items);
    const QString expectedPath = folder + QStringLiteral("/expected.bin");
    // With the variable set, expected.bin is rewritten from the current bytes before the
    // comparison, so that run compares the bytes with themselves.
    if (qEnvironmentVariableIsSet("KOVORA_UPDATE_GOLDEN")) {
        QFile file(expectedPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // Both sides are compared as space-separated hex, so a failure shows the differing bytes
    // readably.
    EXPECT_EQ(bytes.toHex(' ').toStdString(), readBytes(expectedPath).toHex(' ').toStdString());

    const testing_support::EscPosJob job = testing_support::DecodeEscPos(bytes);
    // Every byte must be understood by the decoder, and each item must come back as exactly one
    // event.
    EXPECT_EQ(job.unknownBytes, 0);
    ASSERT_EQ(job.events.size(), items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        const auto& in = input["items"][size_t(i)];
        const EscPosEvent& out = job.events[i];
        switch (items[i].kind) {
        case escpos::Item::Kind::Text:
            EXPECT_EQ(out.kind, Kind::Text);
            // A case's "expected" text takes the place of the input text when the printer reads
            // the line back differently from what went in.
            EXPECT_EQ(out.text, in.contains("expected") ? str(in, "expected") : items[i].text);
            EXPECT_EQ(out.doubleSize, items[i].doubleSize);
            EXPECT_TRUE(out.chinese);
            break;
        case escpos::Item::Kind::Image: {
            ASSERT_EQ(out.kind, Kind::Image);
            const escpos::Raster& r = items[i].raster;
            ASSERT_EQ(out.image.height(), r.height);
            // The decoded picture may be wider than the raster, so only the raster's own width is
            // compared, pixel by pixel: black must match a set bit.
            ASSERT_GE(out.image.width(), r.width);
            for (int y = 0; y < r.height; ++y)
                for (int x = 0; x < r.width; ++x)
                    ASSERT_EQ(out.image.pixelColor(x, y) == Qt::black, r.pixel(x, y)) << x << ',' << y;
            break;
        }
        case escpos::Item::Kind::QrCode:
            EXPECT_EQ(out.kind, Kind::QrCode);
            EXPECT_EQ(out.text, items[i].text);
            break;
        case escpos::Item::Kind::Cut:
            EXPECT_EQ(out.kind, Kind::Cut);
            break;
        case escpos::Item::Kind::DrawerPulse:
            EXPECT_EQ(out.kind, Kind::DrawerPulse);
            break;
        }
    }
}

// Each subfolder becomes one test, named after the folder, in name order.
INSTANTIATE_TEST_SUITE_P(Cases, EscPosGolden,
                         ::testing::ValuesIn(QDir(kCases).entryList(QDir::Dirs | QDir::NoDotAndDotDot,
                                                                    QDir::Name)),
                         [](const auto& info) { return info.param.toStdString(); });

TEST(EscPos, ColumnsCountChineseCharactersTwice)
{
    // The two Chinese characters count 2 each and " ab" counts 3, giving 7. The 58 mm paper has 32
    // columns and the 80 mm paper 48, and a paper's dots are its columns times CharDots.
    EXPECT_EQ(escpos::Columns(QStringLiteral("商品 ab")), 7);
    EXPECT_EQ(escpos::Columns(QStringLiteral("…")), 2);
    EXPECT_EQ(escpos::PaperFor(58).columns, 32);
    EXPECT_EQ(escpos::PaperFor(80).columns, 48);
    EXPECT_EQ(escpos::PaperFor(80).dots, escpos::PaperFor(80).columns * escpos::CharDots);
}

// A shop's receipt printer on a raw network port: the receipt's real printer (the desktop's
// receipt printer, chosen from the settings) talks to a fake printer on 127.0.0.1.
class DirectReceiptTest : public CheckoutTest
{
protected:
    DirectReceiptTest()
    {
        // The system text printer replaces the recording one that CheckoutTest installed, so
        // receipts go out as bytes to the configured address.
        platform::install<printing::TextPrinter>(&printing::systemTextPrinter());
        platform::install<printing::PrinterPort>(nullptr);
        useFake(fake);
    }
    void useFake(const FakeEscPosPrinter& printer)
    {
        // The fake's address goes into the receipt printer setting. A test can call this again to
        // move the receipt to another fake.
        config::WriteIniValue(ConfigPath, QStringLiteral("printer"), QStringLiteral("receipt"),
                              printer.address());
    }
    void addLines()
    {
        // The totals follow from the rows: regular 99999.9999 + 7 = 100006.9999, member 99999.9999
        // + 6 = 100005.9999. The long first name and the wide prices stretch the columns.
        exec(
            QStringLiteral("insert into pay values('111', '特级初榨橄榄油礼盒装', 99999.9999, 99999.9999, 1, "
                           "99999.9999, 'vip', 99999.9999)"));
        exec(QStringLiteral("insert into pay values('222', '可口可乐330ml', 3.5, 3, 2, 7, 'vip', 6)"));
        RegularTotal = Currency::fromText(QStringLiteral("100006.9999"));
        MemberTotal = Currency::fromText(QStringLiteral("100005.9999"));
    }
    std::unique_ptr<TFormToPay> openPayment(const QString& payable)
    {
        // The receipt button starts disabled and the payable amount is filled in, as when the
        // window opens for a new sale.
        auto window = std::make_unique<TFormToPay>();
        window->scGPEdit_sale->setText(payable);
        window->scGPButton_xiaopiao->setEnabled(false);
        window->show();
        return window;
    }
    QString picture()
    {
        // The left 60 columns are black and the right 60 white. The first test checks pixel
        // (10,10) for black and pixel (100,10) for white.
        QImage image(120, 115, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter(&image).fillRect(0, 0, 60, 115, Qt::black);
        const QString path = dir.filePath(QStringLiteral("qr.png"));
        image.save(path);
        return path;
    }
    int soldLines()
    {
        QSqlQuery query(DM->con_main);
        ExecSql(query, QStringLiteral("select count(*) from chuku"));
        // If the count query returns no row, the result is -1.
        return query.next() ? query.value(0).toInt() : -1;
    }

    FakeEscPosPrinter fake;
};

TEST_F(DirectReceiptTest, TheReceiptComesOutAsLinesPictureAndCutOnBothRolls)
{
    signInStandalone();
    addLines();
    config::WriteIniValue(ConfigPath, u"Receipt"_s, u"imgcheck"_s, u"1"_s);
    config::WriteIniValue(ConfigPath, u"Receipt"_s, u"imgpath"_s, picture());
    config::WriteIniValue(ConfigPath, u"Receipt"_s, u"title"_s, u"幸福里社区便民生活超市东门店"_s);
    QStringList window_saleNo;
    // One receipt is printed on each paper width in the same session, and both sale numbers are
    // kept to check their barcodes.
    for (const int paper : {58, 80}) {
        config::WriteIniValue(ConfigPath, u"Receipt"_s, u"paper"_s, QString::number(paper));
        auto window = openPayment(QStringLiteral("100006.9999"));
        ASSERT_TRUE(printReceipt(window.get()));
        window_saleNo.append(window->saleNumber());
    }
    const QList<testing_support::EscPosJob> jobs = fake.waitForJobs(2);
    ASSERT_EQ(jobs.size(), 2);
    for (int j = 0; j < 2; ++j) {
        const testing_support::EscPosJob& job = jobs[j];
        // The columns expected on each roll match PaperFor(58) and PaperFor(80).
        const int columns = j == 0 ? 32 : 48;
        EXPECT_EQ(job.unknownBytes, 0);
        EXPECT_EQ(job.statusRequests, 2); // the paper before the job, the confirmation after it
        // The picture first, in place of the blank lines left for it, then the text.
        ASSERT_GE(job.events.size(), 3);
        ASSERT_EQ(job.events[0].kind, Kind::Image);
        EXPECT_EQ(job.events[0].image.height(), 115);
        EXPECT_EQ(job.events[0].image.pixelColor(10, 10), Qt::black);
        EXPECT_EQ(job.events[0].image.pixelColor(100, 10), Qt::white);
        EXPECT_EQ(job.events[1].text, QStringLiteral("               扫我关注不迷路   "));
        EXPECT_EQ(job.events.last().kind, Kind::Cut);
        EXPECT_EQ(job.count(Kind::Cut), 1);
        EXPECT_EQ(job.count(Kind::DrawerPulse), 0);
        // The sale number's barcode comes last, across the roll, before the cut.
        ASSERT_EQ(job.count(Kind::Image), 2);
        // The second-to-last event is the barcode. Its width is 384 dots on 58 mm and 576 on 80
        // mm, which is 12 dots per column on both.
        const EscPosEvent& bars = job.events[job.events.size() - 2];
        ASSERT_EQ(bars.kind, Kind::Image);
        EXPECT_EQ(bars.image.height(), 64);
        EXPECT_EQ(bars.image.width(), j == 0 ? 384 : 576);
        EXPECT_EQ(testing_support::decodedTexts(bars.image), QStringList{u"CODE-128:"_s + window_saleNo[j]});
        QString title;
        for (const EscPosEvent& e : job.events) {
            if (e.kind != Kind::Text)
                continue;
            EXPECT_TRUE(e.chinese);
            // A double-size line takes twice its columns and must still fit the roll. The
            // double-size lines, joined together, make up the title.
            EXPECT_LE(escpos::Columns(e.text) * (e.doubleSize ? 2 : 1), columns) << e.text.toStdString();
            if (e.doubleSize)
                title += e.text;
        }
        EXPECT_EQ(title.trimmed(), QStringLiteral("幸福里社区便民生活超市东门店"));
        const QString text = job.lines().join(u'\n');
        // Rules across the roll; on the wide roll the names get the room and the headings are
        // centred by the printer.
        EXPECT_TRUE(job.lines().contains(QString(columns, u'-')));
        // Only the rule of this roll's own width appears, never the other roll's.
        EXPECT_FALSE(job.lines().contains(QString(j == 0 ? 48 : 32, u'-')));
        // The second item's name is followed by a space only on the 80 mm roll, where the name
        // column has room.
        EXPECT_EQ(text.contains(u"可口可乐330ml "_s), j == 1) << text.toStdString();
        int centred = 0;
        for (const EscPosEvent& e : job.events)
            centred += e.centred ? 1 : 0;
        EXPECT_EQ(centred, j == 0 ? 0 : 3); // 欢迎光临 and the title in two lines
        // The long first item's price and member price appear side by side, unbroken.
        EXPECT_TRUE(text.contains(QStringLiteral("99999.9999 99999.9999"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("应付款:100006.9999元")));
    }
}

// As a shop sets it up: the receipt printer's address typed into the receipt settings, then a
// cash sale at the till.
TEST_F(DirectReceiptTest, APrinterSetUpInTheReceiptSettingsPrintsTheNextSale)
{
    signInStandalone();
    // The receipt printer starts unset, so the sale can only print through the address saved by
    // the settings dialog.
    config::WriteIniValue(ConfigPath, QStringLiteral("printer"), QStringLiteral("receipt"), QString());
    // This step handles the settings dialog that OpenPrintSetting opens modally. It saves the
    // settings and then closes the dialog by rejecting it, and the saved values remain.
    platform.modal.steps.append([this](QDialog* d) {
        auto* settings = static_cast<TFormPrintSetting*>(d);
        // Typed in capitals, the address is still a receipt printer's, not a system printer's name.
        settings->cbb_printer->setEditText(fake.address().replace(u"tcp://"_s, u"TCP://"_s));
        settings->cbb_paper->setCurrentIndex(settings->cbb_paper->findData(QStringLiteral("80")));
        settings->btn_sava->click();
        d->reject();
    });
    QWidget cart;
    OpenPrintSetting(&cart);
    addLines();
    auto window = openPayment(QStringLiteral("100006.9999"));
    // The cashier receives 100010 against a payable amount of 100006.9999.
    typeAndEnter(window->scGPEdit_shishou, QStringLiteral("100010"));
    QTest::mouseClick(window->scGPButton_fukuan, Qt::LeftButton);
    QTest::mouseClick(window->scGPButton_xiaopiao, Qt::LeftButton);
    waitForPrinting(window.get());
    // A successful print closes the payment window and shows no box.
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(boxes().isEmpty());
    // Job 0 is the drawer pulse from settling the sale, and job 1 is the receipt.
    ASSERT_EQ(fake.waitForJobs(2).size(), 2);
    EXPECT_EQ(fake.jobs()[0].count(Kind::DrawerPulse), 1);
    const testing_support::EscPosJob receipt = fake.jobs()[1];
    EXPECT_EQ(receipt.count(Kind::Cut), 1);
    // The 实收款 line shows 100006.9999, not the 100010 that was typed.
    EXPECT_TRUE(receipt.lines().contains(QStringLiteral("实收款:100006.9999元")));
    int widest = 0;
    for (const QString& line : receipt.lines())
        widest = std::max(widest, escpos::Columns(line));
    // A line wider than 32 columns shows the 80 mm setting was used.
    EXPECT_GT(widest, 32); // the 80 mm roll's 48 columns are used
    EXPECT_LE(widest, 48);
}

TEST_F(DirectReceiptTest, ACashSaleOpensTheDrawerOnceAndAReprintDoesNot)
{
    signInStandalone();
    addLines();
    auto window = openPayment(QStringLiteral("100006.9999"));
    QTest::mouseClick(window->scGPButton_fukuan, Qt::LeftButton);
    // Settling sends a job of its own, made of a single event: the drawer pulse.
    ASSERT_EQ(fake.waitForJobs(1).size(), 1);
    EXPECT_EQ(fake.jobs()[0].events.size(), 1);
    EXPECT_EQ(fake.count(Kind::DrawerPulse), 1);
    QTest::mouseClick(window->scGPButton_fukuan, Qt::LeftButton); // refused: already settled
    EXPECT_TRUE(printReceipt(window.get()));                      // the receipt, and a reprint
    EXPECT_TRUE(printReceipt(window.get()));
    // Three jobs in all, with one pulse and two cuts: only settling opens the drawer.
    EXPECT_EQ(fake.waitForJobs(3).size(), 3);
    EXPECT_EQ(fake.count(Kind::DrawerPulse), 1);
    EXPECT_EQ(fake.count(Kind::Cut), 2);
}

// A printer on a device file (a USB printer's /dev/usb/lp0) gets the same stream.
TEST_F(DirectReceiptTest, ADevicePathGetsTheStreamAndAMissingDeviceIsSaid)
{
    signInStandalone();
    addLines();
    const QString device = dir.filePath(QStringLiteral("lp0"));
    // This path does not exist, so printing fails and one box names the path.
    config::WriteIniValue(ConfigPath, QStringLiteral("printer"), QStringLiteral("receipt"),
                          device + QStringLiteral("-gone"));
    auto window = openPayment(QStringLiteral("100006.9999"));
    EXPECT_FALSE(printReceipt(window.get()));
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_TRUE(boxes()[0].second.startsWith(QStringLiteral("无法打开小票打印机 ") + device +
                                             QStringLiteral("-gone")));

    // Opening the file write-only creates it empty. The receipt bytes are then written into it and
    // read back.
    QFile file(device);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    config::WriteIniValue(ConfigPath, QStringLiteral("printer"), QStringLiteral("receipt"), device);
    // The same window prints again after the earlier failure.
    ASSERT_TRUE(printReceipt(window.get()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const testing_support::EscPosJob job = testing_support::DecodeEscPos(file.readAll());
    EXPECT_EQ(job.unknownBytes, 0);
    EXPECT_EQ(job.count(Kind::Cut), 1);
    // The quantities of the two rows, 1 and 2, give 3.
    EXPECT_TRUE(job.lines().contains(QStringLiteral("总数量:3件")));
}

TEST_F(DirectReceiptTest, ADrawerThatDoesNotOpenIsSaidAndTheSaleIsSettled)
{
    signInStandalone();
    addLines();
    // The fake stops before settling, so the drawer pulse is refused. The sale is still recorded,
    // one chuku row for each pay row, and the receipt button is enabled.
    fake.stop();
    auto window = openPayment(QStringLiteral("100006.9999"));
    QTest::mouseClick(window->scGPButton_fukuan, Qt::LeftButton);
    EXPECT_EQ(soldLines(), 2);
    EXPECT_TRUE(window->scGPButton_xiaopiao->isEnabled());
    // The drawer's toast arrives asynchronously, so events are pumped until a toast titled 钱箱 is
    // the latest.
    testing_support::RunEventsUntil(
        [&] { return !toasts().isEmpty() && toasts().last().first == u"钱箱"_s; });
    ASSERT_FALSE(toasts().isEmpty());
    EXPECT_EQ(toasts().last().first, QStringLiteral("钱箱"));
    EXPECT_TRUE(toasts().last().second.startsWith(QStringLiteral("钱箱没有打开: 小票打印机拒绝连接")))
        << toasts().last().second.toStdString();
}

TEST_F(DirectReceiptTest, APrinterThatIsGoneOrOutOfPaperIsSaidAndTheSaleStaysSettled)
{
    signInStandalone();
    addLines();
    auto window = openPayment(QStringLiteral("100006.9999"));
    // With the paper out, settling still records the sale. Job 1 is the drawer pulse and job 2 is
    // the receipt attempt, which carries no text lines.
    fake.setPaperOut(true);
    QTest::mouseClick(window->scGPButton_fukuan, Qt::LeftButton);
    EXPECT_EQ(soldLines(), 2);
    QTest::mouseClick(window->scGPButton_xiaopiao, Qt::LeftButton);
    waitForPrinting(window.get());
    // One failure box mentions the paper, and the window stays open for a retry.
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_EQ(boxes()[0].first, QStringLiteral("打印失败"));
    EXPECT_TRUE(boxes()[0].second.contains(QStringLiteral("缺纸"))) << boxes()[0].second.toStdString();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(fake.waitForJobs(2).last().lines(), QStringList()); // nothing printed on an empty roll

    // With the fake stopped, the retry is refused. A second box names both the refusal and the
    // receipt, the button stays enabled, and the sale is not recorded again.
    fake.stop();
    QTest::mouseClick(window->scGPButton_xiaopiao, Qt::LeftButton);
    waitForPrinting(window.get());
    ASSERT_EQ(boxes().size(), 2);
    EXPECT_TRUE(boxes()[1].second.contains(QStringLiteral("拒绝连接"))) << boxes()[1].second.toStdString();
    EXPECT_TRUE(boxes()[1].second.contains(QStringLiteral("打印小票")));
    EXPECT_TRUE(window->scGPButton_xiaopiao->isEnabled());
    EXPECT_EQ(soldLines(), 2);

    // The printer is back (on another port): the receipt prints, once.
    FakeEscPosPrinter again;
    // A new fake on another port takes over the receipt setting.
    useFake(again);
    QTest::mouseClick(window->scGPButton_xiaopiao, Qt::LeftButton);
    waitForPrinting(window.get());
    EXPECT_FALSE(window->isVisible());
    // The retry prints once, with a cut and no pulse: the drawer is pulsed only when the sale is
    // settled.
    ASSERT_EQ(again.waitForJobs(1).size(), 1);
    EXPECT_EQ(again.count(Kind::Cut), 1);
    EXPECT_EQ(again.count(Kind::DrawerPulse), 0);
    EXPECT_EQ(soldLines(), 2);
}

TEST_F(DirectReceiptTest, AWeChatSaleDoesNotOpenTheDrawer)
{
    // The three server replies let the WeChat payment start, query as paid and post the stock out.
    signInOnline();
    addLines();
    server.reply("pcGoPay", R"({"status":"200","msg":"WX0001"})");
    server.reply("pcQueryOrder", R"({"status":"200"})");
    server.reply("pcPayOutStock", R"({"status":"200"})");
    auto window = openPayment(QStringLiteral("100006.9999"));
    // A payment code typed with Enter into the WeChat field pays the sale.
    typeAndEnter(window->scGPEdit_weixin, QStringLiteral("134567890123456789"));
    waitForPrinting(window.get());
    EXPECT_FALSE(window->isVisible());
    ASSERT_EQ(fake.waitForJobs(1).size(), 1);
    EXPECT_EQ(fake.count(Kind::Cut), 1);
    // The only job is the receipt, with its cut and no drawer pulse.
    EXPECT_EQ(fake.count(Kind::DrawerPulse), 0);
}

} // namespace
