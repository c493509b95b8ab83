/*
 * Checks that the shipped label templates load with the expected page sizes and object names. It
 * also checks that they print through the PDF print path as pages of the label's size, and that
 * their barcodes scan once Ghostscript rasterises the page at the printer's resolution.
 * printThroughPdf turns a prepared LabelReport into a PrintedLabel: it prints a PDF, counts its
 * MediaBox entries and renders page one to a grayscale PNG. Further tests cover FitBarcode's
 * module widths and quiet zones, the errors for missing, broken and unencodable input, verbatim
 * filling, and refusals by the system printer. Each test fills objects through setBeforePrint and
 * calls prepare before it asks for problems, paints or prints.
 */
#include "platform/LabelReport.h"
#include "goods/Barcodes.h"
#include "goods/LabelFill.h"
#include "tests/goods/GoodsTestSupport.h"
#include "tests/support/Decode.h"

#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using platform::LabelObject;
using platform::LabelReport;
using testing_support::decodeBarcodes;

namespace {

QString shipped(const QString& file)
{
    // Resolves a template name against the program folder, so the tests read the same files the
    // program prints from.
    return labelfill::LabelTemplatePath(goods_testing::programFolder(), file);
}

// Keeps template order, so comparing the result with an expected list checks both which objects
// exist and their order.
QStringList names(const QList<LabelObject>& objects)
{
    QStringList out;
    for (const LabelObject& o : objects)
        out.append(o.name);
    return out;
}

} // namespace

TEST(LabelTemplates, ShippedTemplatesHoldTheObjectsTheWindowFills)
{
    struct Case
    {
        QString file;
        QSizeF page;
        QStringList objects;
    };
    // The 90*30 design expects fourteen names in this order: Memotitle, Memo1 to Memo11, Memormb,
    // then BarCode1.
    QStringList design{u"Memotitle"_s};
    for (int i = 1; i <= 11; ++i)
        design.append(QStringLiteral("Memo%1").arg(i));
    design.append({u"Memormb"_s, u"BarCode1"_s});
    const QList<Case> cases{{labelfill::Template2515, {25, 15}, {u"Memo1"_s, u"BarCode1"_s}},
                            {labelfill::Template4030, {40, 30}, {u"Memo1"_s, u"Memo2"_s, u"BarCode1"_s}},
                            {labelfill::Template9030, {90, 30}, design}};
    for (const Case& c : cases) {
        LabelReport report;
        ASSERT_TRUE(report.loadFromFile(shipped(c.file))) << report.errorText().toStdString();
        EXPECT_EQ(report.pageSizeMm(), c.page) << c.file.toStdString();
        EXPECT_EQ(names(report.labelTemplate().objects), c.objects) << c.file.toStdString();
        for (const LabelObject& o : report.labelTemplate().objects) {
            // QRectF::contains with a rectangle requires the whole object, not just a corner, to
            // lie inside the page in millimetres.
            const QRectF page(QPointF(0, 0), c.page);
            EXPECT_TRUE(page.contains(o.rectMm)) << c.file.toStdString() << ' ' << o.name.toStdString();
        }
    }
}

// The label as the printer receives it: a PDF page from the print path, read back as its page
// box (points) and as a raster at the printer's resolution made by Ghostscript.
struct PrintedLabel
{
    // Holds the size of the last MediaBox matched, so with several copies it stands for pages that
    // are meant to share one size.
    QSizeF mediaBoxPt;
    // Counts matches of the MediaBox pattern, taken as one per page.
    int pages = 0;
    // Only page one is rasterised; this stays a null image if Ghostscript produced no file.
    QImage raster;
};

PrintedLabel printThroughPdf(const LabelReport& report, double printerDpi, const QTemporaryDir& dir,
                             int copies = 1)
{
    PrintedLabel out;
    const QString pdf = dir.filePath(QStringLiteral("label-%1.pdf").arg(printerDpi));
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        platform::SetUpLabelPage(printer, report);
        // An empty string from PrintLabelPages means no problem, so any refusal fails the test
        // here.
        EXPECT_EQ(platform::PrintLabelPages(printer, report, copies, printerDpi), u""_s);
    }
    QFile file(pdf);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    // Latin-1 maps every byte to one character, so binary streams in the PDF cannot break the text
    // the pattern is matched against.
    const QString text = QString::fromLatin1(file.readAll());
    // Matches only boxes with origin 0 0 and captures width and height in points.
    static const QRegularExpression box(
        QStringLiteral("/MediaBox\\s*\\[\\s*0\\s+0\\s+([0-9.]+)\\s+([0-9.]+)\\s*\\]"));
    for (auto it = box.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        out.mediaBoxPt = QSizeF(match.captured(1).toDouble(), match.captured(2).toDouble());
        ++out.pages;
    }
    const QString png = dir.filePath(QStringLiteral("label-%1.png").arg(printerDpi));
    QProcess gs;
    // pnggray at -r set to the printer's dpi gives one pixel per printer dot, and
    // FirstPage/LastPage limit the raster to the first page.
    gs.start(QStringLiteral("gs"), {u"-q"_s, u"-dSAFER"_s, u"-dBATCH"_s, u"-dNOPAUSE"_s,
                                    u"-sDEVICE=pnggray"_s, QStringLiteral("-r%1").arg(printerDpi),
                                    u"-dFirstPage=1"_s, u"-dLastPage=1"_s, u"-o"_s, png, pdf});
    // If Ghostscript fails or exceeds the 60 s wait, the load below leaves the raster null and the
    // decode assertion fails.
    gs.waitForFinished(60000);
    out.raster.load(png);
    return out;
}

// Every shipped template, filled with barcodes of both symbologies and printed through the print
// path, is a page of the label's own size as it lies on the roll, and its barcode scans back from
// a raster at the printer's resolution, or the label says beforehand that it cannot hold it.
TEST(LabelTemplates, EveryShippedTemplatePrintsAPageThatScans)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gs")).isEmpty())
        GTEST_SKIP() << "Ghostscript (gs) is needed to rasterise the printed label";
    QTemporaryDir dir;
    // Two valid EAN-13 codes and two that are not (14 digits, and a mix with letters), which
    // IsValidEan13 routes to the Code 128 expectation.
    const QStringList codes{u"6901234567892"_s, u"20260520100000"_s, u"4006381333931"_s, u"A-12/x"_s};
    for (const QString& file : {labelfill::Template2515, labelfill::Template4030, labelfill::Template9030}) {
        LabelReport report;
        ASSERT_TRUE(report.loadFromFile(shipped(file)));
        for (const QString& code : codes) {
            // The fill is replaced for each code and only takes effect through the prepare call
            // that follows.
            report.setBeforePrint([&](LabelObject& o) {
                if (o.name == u"BarCode1")
                    o.text = code;
            });
            report.prepare();
            // Problems depend on the resolution, so each filled label is judged and printed at
            // both dpi values.
            for (const double dpi : {203.0, 300.0}) {
                const std::string where =
                    file.toStdString() + ' ' + code.toStdString() + ' ' + std::to_string(int(dpi));
                const QStringList problems = report.problems(dpi);
                // A 25 mm label holds Code 128 at two dots a module only on a finer printer.
                if (file == labelfill::Template2515 && !barcodes::IsValidEan13(code) && dpi < 300) {
                    ASSERT_EQ(problems.size(), 1) << where;
                    EXPECT_TRUE(problems[0].contains(u"请换用更宽的标签"_s)) << problems[0].toStdString();
                    continue;
                }
                EXPECT_TRUE(problems.isEmpty()) << where << ' ' << problems.join(u' ').toStdString();
                // Files are named by dpi only, so each print overwrites the previous code's PDF
                // and PNG in the same folder.
                const PrintedLabel printed = printThroughPdf(report, dpi, dir);
                EXPECT_EQ(printed.pages, 1) << where;
                // The page must be the label's own size, not a stock paper size.
                EXPECT_EQ(printed.mediaBoxPt, platform::LabelPagePoints(report.pageSizeMm())) << where;
                const auto found = decodeBarcodes(printed.raster);
                ASSERT_EQ(found.size(), 1) << where;
                EXPECT_EQ(found[0].data, code) << where;
                EXPECT_EQ(found[0].type, barcodes::IsValidEan13(code) ? u"EAN-13"_s : u"CODE-128"_s) << where;
            }
        }
    }
}

TEST(LabelTemplates, CopiesArePagesOfTheLabelsSize)
{
    QTemporaryDir dir;
    LabelReport report;
    ASSERT_TRUE(report.loadFromFile(shipped(labelfill::Template9030)));
    report.prepare();
    // Three copies at 203 dpi must come out as three separate pages.
    const PrintedLabel printed = printThroughPdf(report, 203, dir, 3);
    EXPECT_EQ(printed.pages, 3);
    // 90 mm is 255.1 pt and 30 mm is 85.0 pt (mm / 25.4 * 72); the MediaBox carries them as 255
    // and 85.
    EXPECT_EQ(printed.mediaBoxPt, QSizeF(255, 85));
}

// Modules are whole printer dots. The symbology's full quiet zones (EAN-13: 11 modules left, 7
// right) come first; wider modules only where the box holds them with the zones; a box too narrow
// for the zones at the narrowest module that scans keeps two modules a side at least.
TEST(LabelTemplates, BarcodeModulesAreWholeDotsWithTheQuietZonesTheBoxHolds)
{
    struct Case
    {
        double boxMm;
        double dpi;
        int dots;
        bool fullQuiet;
        bool readable;
    };
    // Follows from EAN-13's 95 bar modules plus 11+7 quiet modules, 113 in all. Example: 25 mm at
    // 203 dpi is 199.8 dots. At 2 dots a module the full zones take 226 dots and do not fit, but
    // 95 modules plus 2 a side take 198 and do. At 24.4 mm (195.0 dots) even that fails, so the
    // result is 1 dot and a problem. 38 mm at 300 dpi is 448.8 dots: 3 dots give 339, 4 would give
    // 452.
    const QList<Case> cases{
        {25, 203, 2, false, true}, {24.4, 203, 1, false, false}, {38, 203, 2, true, true},
        {32, 203, 2, true, true},  {25, 300, 2, true, true},     {38, 300, 3, true, true},
        {25, 600, 5, true, true},  {16, 300, 1, false, false},   {50, 203, 3, true, true}};
    for (const Case& c : cases) {
        const platform::BarcodeFit fit = platform::FitBarcode(u"6901234567892"_s, u"auto"_s, c.boxMm, c.dpi);
        EXPECT_EQ(fit.moduleDots, c.dots) << c.boxMm << "mm " << c.dpi;
        EXPECT_EQ(fit.fullQuietZone, c.fullQuiet) << c.boxMm << "mm " << c.dpi;
        EXPECT_EQ(fit.problem.isEmpty(), c.readable) << c.boxMm << "mm " << c.dpi;
        if (!c.readable) {
            EXPECT_TRUE(fit.problem.contains(QStringLiteral("%1 dpi").arg(c.dpi)))
                << fit.problem.toStdString();
        }
    }
    // As drawn at 203 dpi: the narrowest bar is two dots, and the light space left and right of the
    // bars inside the barcode's box is the full quiet zone on 40*30 and, on 25*15 (which cannot hold
    // it), what the label has, more of it on the left as the full zones have.
    struct Drawn
    {
        QString file;
        int leastLeft;
        int leastRight;
    };
    // 22 and 14 dots are the 11- and 7-module quiet zones at 2 dots a module; 4 dots is two
    // modules a side on the 25 mm label.
    for (const Drawn& d : {Drawn{labelfill::Template4030, 22, 14}, Drawn{labelfill::Template2515, 4, 4}}) {
        LabelReport report;
        ASSERT_TRUE(report.loadFromFile(shipped(d.file)));
        report.setBeforePrint([](LabelObject& o) {
            if (o.name == u"BarCode1")
                o.text = u"6901234567892"_s;
        });
        report.prepare();
        // The prepared copy is measured, since the fill may change the object from the template.
        const LabelObject box = report.preparedObjects(u"BarCode1"_s).value(0);
        const QImage image = report.renderToImage(203).convertToFormat(QImage::Format_Grayscale8);
        // Two millimetres below the box top lies inside the bars, above any human-readable digits.
        const int row = int(std::lround((box.rectMm.top() + 2) / 25.4 * 203)); // through the bars
        const int boxLeft = int(std::lround(box.rectMm.left() / 25.4 * 203));
        // Clamped so a box reaching past the rendered page cannot read beyond the scan line.
        const int boxRight = std::min(image.width(), int(std::lround(box.rectMm.right() / 25.4 * 203)));
        // narrowest starts above any real run. A dark run is only closed by a light dot, so a run
        // ending at the box edge is not counted.
        int narrowest = 1000, run = 0, first = -1, last = -1;
        const uchar* line = image.constScanLine(row);
        for (int x = boxLeft; x < boxRight; ++x) {
            if (line[x] < 128) {
                ++run;
                last = x;
                if (first < 0)
                    first = x;
            } else if (run > 0) {
                narrowest = std::min(narrowest, run);
                run = 0;
            }
        }
        EXPECT_EQ(narrowest, 2) << d.file.toStdString();
        // The light widths between the box edges and the first and last dark dots.
        const int left = first - boxLeft, right = boxRight - 1 - last;
        EXPECT_GE(left, d.leastLeft) << d.file.toStdString();
        EXPECT_GE(right, d.leastRight) << d.file.toStdString();
        // The left zone is at least as wide as the right, as in the full 11-to-7 zones.
        EXPECT_GE(left, right) << d.file.toStdString();
    }
}

TEST(LabelTemplates, MissingAndBrokenTemplatesLeaveAnEmptyReport)
{
    QTemporaryDir dir;
    LabelReport report;
    ASSERT_TRUE(report.loadFromFile(shipped(labelfill::Template2515)));
    // A failed load leaves the report empty even after a good one, and marks the file missing
    // rather than malformed.
    EXPECT_FALSE(report.loadFromFile(dir.filePath(u"none.fr3"_s)));
    EXPECT_TRUE(report.fileMissing());
    EXPECT_TRUE(report.isEmpty());
    EXPECT_TRUE(report.errorText().contains(u"none.fr3"_s));

    // Each entry is wrong in one way: empty, not XML, wrong root, no height, negative width,
    // unknown element, unnamed memo, non-numeric width, unsupported symbology, unclosed element.
    const QList<QByteArray> broken{
        "",
        "PK\x03\x04 not xml",
        "<report width=\"25\" height=\"15\"/>",
        "<label width=\"25\"/>",
        "<label width=\"-25\" height=\"15\"/>",
        "<label width=\"25\" height=\"15\"><picture name=\"p\" left=\"0\" top=\"0\" width=\"1\" "
        "height=\"1\"/></label>",
        "<label width=\"25\" height=\"15\"><memo left=\"0\" top=\"0\" width=\"1\" height=\"1\"/></label>",
        "<label width=\"25\" height=\"15\"><memo name=\"m\" left=\"0\" top=\"0\" width=\"x\" "
        "height=\"1\"/></label>",
        "<label width=\"25\" height=\"15\"><barcode name=\"b\" left=\"0\" top=\"0\" width=\"1\" height=\"1\" "
        "symbology=\"qr\"/></label>",
        "<label width=\"25\" height=\"15\"><memo name=\"m\" left=\"0\" top=\"0\" width=\"1\" height=\"1\">",
    };
    for (const QByteArray& xml : broken) {
        // Reloading a good template first shows that each failure also clears what was loaded
        // before.
        ASSERT_TRUE(report.loadFromFile(shipped(labelfill::Template2515)));
        // Broken text is a format error, not a missing file, and the message names the given file
        // name.
        EXPECT_FALSE(report.loadFromText(xml, u"bad.fr3"_s)) << xml.toStdString();
        EXPECT_FALSE(report.fileMissing());
        EXPECT_TRUE(report.isEmpty());
        EXPECT_TRUE(report.errorText().startsWith(u"标签模板格式错误: bad.fr3"_s))
            << report.errorText().toStdString();
    }
}

TEST(LabelTemplates, PreparedObjectsKeepTextsVerbatimAndUnfilledObjectsTheirOwn)
{
    LabelReport report;
    ASSERT_TRUE(report.loadFromText(
        "<label width=\"40\" height=\"30\">"
        "<memo name=\"Memo1\" left=\"1\" top=\"1\" width=\"38\" height=\"8\" align=\"center\">模板</memo>"
        "<memo name=\"Memo2\" left=\"1\" top=\"9\" width=\"38\" height=\"8\">&lt;保留&gt; &amp; 'x'</memo>"
        "</label>"));
    // Quotes, ampersand and angle brackets show that a filled text is kept as given, not escaped.
    const QString name = QStringLiteral("O'Neil & \"可乐\" <1L>");
    report.setBeforePrint([&](LabelObject& o) {
        if (o.name == u"Memo1")
            o.text = name;
    });
    report.prepare();
    EXPECT_EQ(report.preparedObjects(u"Memo1"_s).value(0).text, name);
    // Entities in the template are decoded exactly once.
    EXPECT_EQ(report.preparedObjects(u"Memo2"_s).value(0).text, u"<保留> & 'x'"_s);
    EXPECT_EQ(report.labelTemplate().objects[0].text, u"模板"_s); // the template itself is unchanged
    // align="center" centres both horizontally and vertically.
    EXPECT_EQ(report.labelTemplate().objects[0].align, Qt::AlignHCenter | Qt::AlignVCenter);
}

// What cannot be drawn is said in Chinese, naming the code, without the barcode library's own text.
TEST(LabelTemplates, ABarcodeThatCannotBeEncodedIsReported)
{
    struct Case
    {
        QString text;
        QString symbology;
        QString problem;
    };
    // One case per failure, including a wrong check digit on a code whose correct form ends in 2.
    const QList<Case> cases{
        {u"条码"_s, u"auto"_s, u"条码 \"条码\" 含有条码无法表示的字符"_s},
        {{}, u"auto"_s, u"条码内容为空"_s},
        {u"6901234567891"_s, u"ean13"_s, u"条码 \"6901234567891\" 不是 EAN-13 条码: 校验位不对"_s},
        {u"69012345"_s, u"ean13"_s, u"条码 \"69012345\" 不是 EAN-13 条码: 应为 13 位数字"_s},
        {u"69012A4567892"_s, u"ean13"_s, u"条码 \"69012A4567892\" 不是 EAN-13 条码: 只能是数字"_s}};
    LabelReport report;
    ASSERT_TRUE(report.loadFromFile(shipped(labelfill::Template4030)));
    for (const Case& c : cases) {
        report.setBeforePrint([&](LabelObject& o) {
            if (o.name == u"BarCode1") {
                o.text = c.text;
                o.symbology = c.symbology;
            }
        });
        report.prepare();
        // Painting reports the same single problem as problems(203), so an encoding failure does
        // not depend on resolution.
        QImage image(100, 100, QImage::Format_RGB32);
        QPainter painter(&image);
        EXPECT_EQ(report.paint(painter, 96, 96), QStringList{c.problem}) << c.text.toStdString();
        EXPECT_EQ(report.problems(203), QStringList{c.problem}) << c.text.toStdString();
    }
}

TEST(LabelTemplates, TheSystemPrinterRefusesAPrinterThatIsNotThere)
{
    LabelReport report;
    ASSERT_TRUE(report.loadFromFile(shipped(labelfill::Template2515)));
    report.prepare();
    platform::LabelPrinter& printer = platform::systemLabelPrinter();
    EXPECT_TRUE(
        printer.print(report, 1, u"Kovora-no-such-printer"_s)
            .startsWith(
                u"找不到标签打印机: Kovora-no-such-printer, 请在打印按钮下方的“标签打印机”中重新选择"_s));
    // With zero copies the call returns empty without looking the printer up.
    EXPECT_EQ(printer.print(report, 0, u"Kovora-no-such-printer"_s), u""_s); // no copies, nothing to do
}

TEST(LabelTemplates, TheReaderForgetsAnEarlierFailure)
{
    QTemporaryDir dir;
    platform::LabelTemplateReader reader;
    // A missing file sets fileMissing; the next read must clear it.
    EXPECT_FALSE(reader.readFile(dir.filePath(u"none.fr3"_s)));
    EXPECT_TRUE(reader.fileMissing());
    // "<label/>" lacks width and height, so it fails as a format error rather than a missing file.
    EXPECT_FALSE(reader.readText("<label/>", u"bad.fr3"_s));
    EXPECT_FALSE(reader.fileMissing());
    EXPECT_TRUE(reader.errorString().startsWith(u"标签模板格式错误: bad.fr3"_s))
        << reader.errorString().toStdString();

    // A successful read after two failures must leave no error text and no missing flag, and
    // carries the page size and objects.
    const auto read = reader.readFile(shipped(labelfill::Template4030));
    ASSERT_TRUE(read) << reader.errorString().toStdString();
    EXPECT_TRUE(reader.errorString().isEmpty());
    EXPECT_FALSE(reader.fileMissing());
    EXPECT_EQ(read->pageMm, QSizeF(40, 30));
    EXPECT_FALSE(read->objects.isEmpty());
}
