#include "goods/Barcodes.h"
#include "goods/LabelFill.h"
#include "platform/LabelReport.h"
#include "tests/goods/CupsTestQueue.h"
#include "tests/goods/GoodsTestSupport.h"
#include "tests/support/Decode.h"

#include <QPrinterInfo>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using goods_testing::CupsTestQueue;
using platform::LabelObject;
using platform::LabelReport;
using testing_support::decodeBarcodes;

// Labels printed through the program's own print path on label printer queues of a real CUPS
// scheduler, read back from the raster the printer receives and scanned with zbar.
namespace {

// The widths of the dark and light runs between the first and the last dark dot of a row of
// dots from..to.
QList<int> barRuns(const QImage& page, int row, int from, int to)
{
    QList<int> runs;
    const uchar* line = page.constScanLine(row);
    int first = std::max(0, from), last = std::min(page.width(), to) - 1;
    while (first <= last && line[first] >= 128)
        ++first;
    while (last >= first && line[last] >= 128)
        --last;
    for (int x = first; x <= last;) {
        int end = x;
        while (end <= last && (line[end] < 128) == (line[x] < 128))
            ++end;
        runs.append(end - x);
        x = end;
    }
    return runs;
}

} // namespace

class LabelQueue : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        cups = new CupsTestQueue;
        reason = cups->start();
        for (const int dpi : {203, 300})
            if (reason.isEmpty())
                reason = cups->addLabelQueue(queue(dpi), dpi);
    }
    static void TearDownTestSuite()
    {
        delete cups;
        cups = nullptr;
    }
    void SetUp() override
    {
        if (!reason.isEmpty())
            GTEST_SKIP() << "no CUPS test queue: " << reason.toStdString();
    }

    static QString queue(int dpi) { return QStringLiteral("kovora-label-%1").arg(dpi); }

    // Prints `copies` labels of a shipped template with this barcode on the queue of `dpi`; the
    // pages the printer received, or the refusal in `refused`.
    static QList<QImage> print(const QString& file, const QString& code, int dpi, int copies,
                               QString& refused)
    {
        LabelReport report;
        EXPECT_TRUE(report.loadFromFile(labelfill::LabelTemplatePath(goods_testing::programFolder(), file)));
        report.setBeforePrint([&](LabelObject& o) {
            if (o.name == u"BarCode1")
                o.text = code;
        });
        report.prepare();
        QString error;
        const QList<QImage> pages = cups->capture(
            queue(dpi),
            [&] {
                refused = platform::systemLabelPrinter().print(report, copies, queue(dpi));
                return refused.isEmpty();
            },
            error);
        if (!refused.isEmpty())
            return {};
        EXPECT_EQ(error, u""_s);
        return pages;
    }

    static inline CupsTestQueue* cups = nullptr;
    static inline QString reason;
};

TEST_F(LabelQueue, TheResolutionIsTheQueuesOwn)
{
    for (const int dpi : {203, 300})
        EXPECT_EQ(platform::systemLabelPrinter().resolution(queue(dpi)), dpi);
    EXPECT_EQ(platform::systemLabelPrinter().resolution(u"no-such-queue"_s), platform::DefaultLabelDpi);
}

// Every label size with EAN-13 codes and Code 128 codes of typical and of the longest length the
// label takes at the queue's resolution: each printed label scans from the printer's raster, each
// page is the label's size in printer dots, and a code the label cannot hold is refused naming the
// resolution before anything reaches the printer.
class LabelQueueOfSize : public LabelQueue, public ::testing::WithParamInterface<QString>
{
};

TEST_P(LabelQueueOfSize, EveryPrintedLabelScansFromThePrintersRaster)
{
    const QString file = GetParam();
    QStringList ean13;
    for (const QString& first : {u"690123456789"_s, u"400638133393"_s, u"692015240001"_s, u"000000000000"_s,
                                 u"999999999999"_s, u"480123450987"_s})
        ean13.append(first + *barcodes::Ean13CheckDigit(first));
    const QStringList code128{u"20260520100000"_s, u"A-12/x"_s, u"12345678"_s};
    const int copies = 2;
    for (const int dpi : {203, 300}) {
        LabelReport layout;
        ASSERT_TRUE(layout.loadFromFile(labelfill::LabelTemplatePath(goods_testing::programFolder(), file)));
        // The longest run of digits this label takes at this resolution.
        QString longest;
        for (QString digits = u"1"_s; digits.size() <= 32;
             digits.append(QChar(char16_t(u'0' + digits.size() % 10)))) {
            layout.setBeforePrint([&](LabelObject& o) { o.text = digits; });
            layout.prepare();
            if (layout.problems(dpi).isEmpty())
                longest = digits;
        }
        QStringList codes = ean13 + code128;
        if (!longest.isEmpty() && !codes.contains(longest))
            codes.append(longest);
        int printed = 0, decoded = 0, refusedCount = 0;
        for (const QString& code : codes) {
            const std::string where =
                file.toStdString() + ' ' + code.toStdString() + ' ' + std::to_string(dpi) + " dpi";
            QString refused;
            const QList<QImage> pages = print(file, code, dpi, copies, refused);
            const char* type = barcodes::IsValidEan13(code) ? "EAN-13" : "Code128";
            if (!refused.isEmpty()) {
                ++refusedCount;
                std::printf("LABEL-DECODE %s %d dpi %s %lld: refused\n", file.toUtf8().constData(), dpi, type,
                            static_cast<long long>(code.size()));
                EXPECT_TRUE(refused.contains(QStringLiteral("%1 dpi").arg(dpi))) << refused.toStdString();
                EXPECT_FALSE(barcodes::IsValidEan13(code) && file == labelfill::Template2515)
                    << where << refused.toStdString();
                continue;
            }
            EXPECT_EQ(pages.size(), copies) << where;
            const int decodedBefore = decoded;
            for (const QImage& page : pages) {
                ++printed;
                EXPECT_NEAR(page.width(), platform::LabelPagePoints(layout.pageSizeMm()).width() / 72 * dpi,
                            1.0)
                    << where;
                EXPECT_NEAR(page.height(), platform::LabelPagePoints(layout.pageSizeMm()).height() / 72 * dpi,
                            1.0)
                    << where;
                // Every bar and every space is a whole number of modules: no bar a dot too wide.
                const LabelObject box = layout.labelTemplate().objects.last();
                const int moduleDots =
                    platform::FitBarcode(code, box.symbology, box.rectMm.width(), dpi).moduleDots;
                const QList<int> runs =
                    barRuns(page, int((box.rectMm.top() + 2) / 25.4 * dpi),
                            int(box.rectMm.left() / 25.4 * dpi), int(box.rectMm.right() / 25.4 * dpi));
                EXPECT_FALSE(runs.isEmpty()) << where;
                for (const int run : runs)
                    EXPECT_EQ(run % moduleDots, 0)
                        << where << " run of " << run << " dots, module " << moduleDots;
                const auto found = decodeBarcodes(page);
                const bool ok = found.size() == 1 && found[0].data == code &&
                                found[0].type == (barcodes::IsValidEan13(code) ? u"EAN-13"_s : u"CODE-128"_s);
                decoded += ok;
                EXPECT_TRUE(ok) << where;
                // KOVORA_SHOTS=<folder> keeps the pages the printer received, for a person to look at.
                if (qEnvironmentVariableIsSet("KOVORA_SHOTS"))
                    page.save(qEnvironmentVariable("KOVORA_SHOTS") +
                              QStringLiteral("/%1-%2-%3.png").arg(file, code).arg(dpi));
            }
            std::printf("LABEL-DECODE %s %d dpi %s %lld: %d/%lld\n", file.toUtf8().constData(), dpi, type,
                        static_cast<long long>(code.size()), decoded - decodedBefore,
                        static_cast<long long>(pages.size()));
        }
        std::printf("LABEL-DECODE %s %d dpi: %d/%d decoded, %d codes refused, longest digits %lld\n",
                    file.toUtf8().constData(), dpi, decoded, printed, refusedCount,
                    static_cast<long long>(longest.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(Labels, LabelQueueOfSize,
                         ::testing::Values(labelfill::Template2515, labelfill::Template4030,
                                           labelfill::Template9030),
                         [](const ::testing::TestParamInfo<QString>& info) {
                             return info.param.section(u'.', 0, 0).toStdString();
                         });
