#include "tests/checkout/CheckoutTest.h"

#include "app/Session.h"
#include "checkout/CheckoutValues.h"
#include "checkout/UnitToPay.h"
#include "printing/PrintJob.h"
#include "printing/TextPrinter.h"
#include "services/ConfigFile.h"
#include "services/UDm.h"
#include "tests/support/FakeEscPosPrinter.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

using testing_support::FakeEscPosPrinter;
using Fault = FakeEscPosPrinter::Fault;

// Measures how long the UI thread went without running its event loop: a timer that should tick
// every 2 ms, and the longest time between two ticks.
class EventLoopProbe
{
public:
    EventLoopProbe()
    {
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this] { m_maxGapMs = std::max(m_maxGapMs, m_clock.restart()); });
        m_clock.start();
        m_timer.start(2);
    }
    qint64 maxGapMs() const { return std::max(m_maxGapMs, m_clock.elapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_maxGapMs = 0;
};

// How a broken receipt printer is met at the till: a cash sale settled, its drawer pulse and its
// receipt sent, and what the cashier is told.
struct FaultCase
{
    const char* name;
    std::function<void(FakeEscPosPrinter&)> fault; // null: a device file that takes no data
    const char* receiptCaption;                    // empty: printed
    const char* receiptSays;
    const char* drawerSays; // empty: the drawer was confirmed open
};

void PrintTo(const FaultCase& c, std::ostream* out)
{
    *out << c.name;
}

class PrintFaultTest : public checkout_test::CheckoutTest, public ::testing::WithParamInterface<FaultCase>
{
protected:
    PrintFaultTest()
    {
        // The shop's receipt printer, as configured, with short waits so a fault shows soon.
        m_printer = printing::newReceiptPrinter([] {
            printing::ReceiptTarget target = printing::configuredReceiptTarget(ConfigPath);
            target.timeouts = {1000, 800, 800};
            return target;
        });
        platform::install<printing::TextPrinter>(m_printer.get());
    }
    ~PrintFaultTest() override
    {
        if (m_reader >= 0)
            ::close(m_reader);
    }

    // A device file whose printer takes nothing more: a pipe already full that nobody reads.
    QString fullDevice()
    {
        const QByteArray path = QFile::encodeName(dir.filePath(u"lp0"_s));
        EXPECT_EQ(::mkfifo(path.constData(), 0600), 0);
        m_reader = ::open(path.constData(), O_RDONLY | O_NONBLOCK);
        const int writer = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
        ::fcntl(writer, F_SETPIPE_SZ, 4096);
        const QByteArray block(512, 'x');
        while (::write(writer, block.constData(), size_t(block.size())) > 0) {
        }
        ::close(writer);
        return QFile::decodeName(path);
    }

    int soldLines()
    {
        QSqlQuery query(DM->con_main);
        ExecSql(query, u"select count(*) from chuku"_s);
        return query.next() ? query.value(0).toInt() : -1;
    }

    std::unique_ptr<printing::TextPrinter> m_printer;
    FakeEscPosPrinter fake;
    int m_reader = -1;
};

// A message names the printer and says the rest in Chinese: no system text in English.
bool chineseApartFrom(QString message, const QString& target)
{
    message.remove(target);
    message.remove(u"tcp://"_s);
    return !message.contains(QRegularExpression(u"[A-Za-z]{2,}"_s));
}

TEST_P(PrintFaultTest, TheCashierIsToldWhatThePrinterDidAndTheTillKeepsRunning)
{
    const FaultCase& c = GetParam();
    signInStandalone();
    exec(u"insert into pay values('111', '特级初榨橄榄油礼盒装', 88, 80, 2, 176, 'vip', 160)"_s);
    for (int i = 0; i < 40; ++i) // a long receipt: about 5 KB for the printer
        exec(u"insert into pay values('2%1', '可口可乐330ml', 3.5, 3, 1, 3.5, 'vip', 3)"_s.arg(i));
    RegularTotal = Currency::fromUnits(316);
    MemberTotal = Currency::fromUnits(280);
    QString target = fake.address();
    if (c.fault)
        c.fault(fake);
    else
        target = fullDevice();
    config::WriteIniValue(ConfigPath, u"printer"_s, u"receipt"_s, target);

    TFormToPay window;
    window.scGPEdit_sale->setText(u"316"_s);
    window.scGPButton_xiaopiao->setEnabled(false);
    window.show();
    QTest::mouseClick(window.scGPButton_fukuan, Qt::LeftButton); // settled; the drawer pulse goes out
    ASSERT_EQ(soldLines(), 41) << toastTexts().join(u"; "_s).toStdString();

    EventLoopProbe probe;
    QElapsedTimer took;
    took.start();
    QTest::mouseClick(window.scGPButton_xiaopiao, Qt::LeftButton);
    ASSERT_TRUE(testing_support::RunEventsUntil([&] { return printing::JobsInFlight() == 0; }));
    const qint64 jobMs = took.elapsed();
    const qint64 gapMs = probe.maxGapMs();

    QString receipt;
    QString drawer;
    for (const testing_support::Message& box : boxes())
        receipt += box.first + u'/' + box.second;
    for (const testing_support::Message& toast : toasts())
        if (toast.first == u"钱箱")
            drawer += toast.second;
    std::printf("PRINT-FAULT | %s | %s | %s | job %lld ms | max UI gap %lld ms\n", c.name,
                receipt.isEmpty() ? "打印完成" : receipt.section(u'\n', 0, 0).toUtf8().constData(),
                drawer.isEmpty() ? "钱箱已确认" : drawer.toUtf8().constData(), jobMs, gapMs);

    if (*c.receiptCaption == 0) {
        EXPECT_TRUE(boxes().isEmpty()) << receipt.toStdString();
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(toastTexts().last(), u"打印完成/小票打印完成,谢谢您的操作"_s);
    } else {
        ASSERT_EQ(boxes().size(), 1);
        EXPECT_EQ(boxes()[0].first, QString::fromUtf8(c.receiptCaption));
        EXPECT_TRUE(boxes()[0].second.contains(QString::fromUtf8(c.receiptSays))) << receipt.toStdString();
        EXPECT_TRUE(chineseApartFrom(boxes()[0].second, target)) << receipt.toStdString();
        // Never "打印完成" for a receipt the printer did not confirm; the window stays for another try.
        EXPECT_FALSE(toastTexts().contains(u"打印完成/小票打印完成,谢谢您的操作"_s));
        EXPECT_TRUE(window.isVisible());
        EXPECT_TRUE(window.scGPButton_xiaopiao->isEnabled());
    }
    if (*c.drawerSays == 0) {
        EXPECT_TRUE(drawer.isEmpty()) << drawer.toStdString();
    } else {
        EXPECT_TRUE(drawer.startsWith(QString::fromUtf8(c.drawerSays))) << drawer.toStdString();
        EXPECT_TRUE(chineseApartFrom(drawer, target)) << drawer.toStdString();
    }
    // The sale stays settled, once, whatever the printer did.
    EXPECT_EQ(soldLines(), 41);
    EXPECT_FALSE(window.printing());
    // The UI thread ran on while the printer was waited for.
    if (jobMs >= 600) {
        EXPECT_LT(gapMs, jobMs / 2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PrintFaultTest,
    ::testing::Values(
        FaultCase{"healthy", [](FakeEscPosPrinter&) {}, "", "", ""},
        FaultCase{"refused", [](FakeEscPosPrinter& f) { f.stop(); }, "打印失败", "拒绝连接",
                  "钱箱没有打开: 小票打印机拒绝连接"},
        FaultCase{"silent", [](FakeEscPosPrinter& f) { f.setFault(Fault::Silent); }, "打印结果未确认",
                  "没有确认收到全部内容", "钱箱未确认打开"},
        FaultCase{"stalled", [](FakeEscPosPrinter& f) { f.setFault(Fault::Stalled, 300); }, "打印结果未确认",
                  "没有确认收到全部内容", ""},
        FaultCase{"closed_mid_job", [](FakeEscPosPrinter& f) { f.setFault(Fault::CloseAfter, 300); },
                  "打印失败", "断开了连接", ""},
        FaultCase{"paper_out", [](FakeEscPosPrinter& f) { f.setPaperOut(true); }, "打印失败", "缺纸", ""},
        FaultCase{"full_device", nullptr, "打印失败", "不接收数据", "钱箱没有打开: 小票打印机不接收数据"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
