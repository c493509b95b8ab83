#include "platform/LabelReport.h"

#include "platform/Modal.h"
#include "platform/Skin.h"

#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <cmath>
#include <cups/cups.h>
#include <memory>
#include <vector>
#include <zint.h>

namespace platform {

namespace {

const QStringList kLabelFonts{QStringLiteral("Microsoft YaHei"), QStringLiteral("微软雅黑"),
                              QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei"),
                              QStringLiteral("Noto Sans")};
const QStringList kDigitFonts{QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                              QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans")};

int zintSymbology(const QString& text, const QString& symbology)
{
    return DrawsAsEan13(text, symbology) ? BARCODE_EANX : BARCODE_CODE128;
}

struct SymbolDeleter
{
    void operator()(zint_symbol* symbol) const { ZBarcode_Delete(symbol); }
};
using Symbol = std::unique_ptr<zint_symbol, SymbolDeleter>;

// The bars of a linear symbol, one flag per module, or the error text of zint when it refuses.
struct Bars
{
    std::vector<bool> modules;
    QString error; // empty when encoded
};

// Why a text is no EAN-13 code to draw: empty when it is twelve digits (zint adds the check
// digit) or thirteen (zint checks it).
QString eanTextProblem(const QString& text)
{
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return QStringLiteral("条码 \"%1\" 不是 EAN-13 条码: 只能是数字").arg(text);
    if (text.size() != 13 && text.size() != 12)
        return QStringLiteral("条码 \"%1\" 不是 EAN-13 条码: 应为 13 位数字").arg(text);
    return {};
}

// Why zint refused a text, said for the clerk.
QString encodeProblem(const QString& text, bool ean)
{
    if (!ean)
        return QStringLiteral("条码 \"%1\" 含有条码无法表示的字符").arg(text);
    const QString problem = eanTextProblem(text);
    return problem.isEmpty() ? QStringLiteral("条码 \"%1\" 不是 EAN-13 条码: 校验位不对").arg(text) : problem;
}

Bars encodeBars(const QString& text, const QString& symbology)
{
    Bars bars;
    if (DrawsAsEan13(text, symbology)) {
        bars.error = eanTextProblem(text);
        if (!bars.error.isEmpty())
            return bars;
    }
    const QByteArray data = text.toUtf8();
    Symbol symbol(ZBarcode_Create());
    symbol->symbology = zintSymbology(text, symbology);
    symbol->input_mode = UNICODE_MODE;
    symbol->show_hrt = 0;
    const int result = ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char*>(data.constData()),
                                       int(data.size()));
    if (result >= ZINT_ERROR || symbol->width <= 0 || symbol->rows < 1) {
        bars.error = encodeProblem(text, symbol->symbology == BARCODE_EANX);
        return bars;
    }
    bars.modules.resize(size_t(symbol->width));
    for (int m = 0; m < symbol->width; ++m)
        bars.modules[size_t(m)] = (symbol->encoded_data[0][m >> 3] >> (m & 7)) & 1;
    return bars;
}

// Light space a scanner wants either side of the bars, in modules: EAN-13 eleven on the left (where
// its first digit stands) and seven on the right, Code 128 ten on each side.
struct QuietZone
{
    int left;
    int right;
};
QuietZone fullQuietZone(bool ean)
{
    return ean ? QuietZone{11, 7} : QuietZone{10, 10};
}

// A box too narrow for the full quiet zones at the narrowest module that scans keeps at least
// this many modules of light space on either side, and shares what it has as the full zones do.
constexpr int kLeastQuietModules = 2;

// The narrowest module a scanner at the till reads reliably from a thermal print: two printer
// dots, and never under 0.15 mm on printers of fine resolution.
int minimumModuleDots(double printerDpi)
{
    return std::max(2, int(std::ceil(0.15 * printerDpi / 25.4 - 1e-9)));
}

// EAN-13 guard bars reach down into the digits: left, centre and right guards.
bool isEanGuard(int module)
{
    return module < 3 || (module >= 45 && module < 50) || module >= 92;
}

// How a symbol of `bars` modules lies in a box of `boxDots` printer dots: each module the same
// whole number of dots, the full quiet zones kept whenever the narrowest module that scans leaves
// room for them (wider modules only where they fit too), else the least quiet zones; the light
// space left over shared between the sides as the full zones are.
struct BarLayout
{
    int moduleDots = 0;
    int leftDots = 0; // from the box's left edge to the first bar
    bool fullQuiet = false;
};
BarLayout layOutBars(int bars, bool ean, int boxDots, int minimumDots)
{
    const QuietZone quiet = fullQuietZone(ean);
    BarLayout layout;
    layout.moduleDots = boxDots / (bars + quiet.left + quiet.right);
    layout.fullQuiet = layout.moduleDots >= minimumDots;
    if (!layout.fullQuiet)
        layout.moduleDots = boxDots / (bars + 2 * kLeastQuietModules);
    const int spare = boxDots - bars * layout.moduleDots;
    layout.leftDots = spare * quiet.left / (quiet.left + quiet.right);
    return layout;
}

QFont digitFont(double pixels)
{
    QFont font;
    font.setFamilies(kDigitFonts);
    font.setPixelSize(std::max(1, int(std::lround(pixels))));
    return font;
}

void drawMemo(QPainter& painter, const QRectF& box, const LabelObject& object, double dpi)
{
    if (object.text.isEmpty())
        return;
    QFont font;
    QStringList families = kLabelFonts;
    if (!object.font.isEmpty())
        families.prepend(object.font);
    font.setFamilies(families);
    font.setBold(object.bold);
    const int flags = int(object.align) | Qt::TextWordWrap;
    // Shrinks a text that does not fit until it does, down to a third of its size.
    double pixels = object.size * dpi / 72.0;
    const double smallest = pixels / 3.0;
    for (;;) {
        font.setPixelSize(std::max(1, int(std::lround(pixels))));
        const QRectF needed = QFontMetricsF(font).boundingRect(box, flags, object.text);
        if ((needed.height() <= box.height() + 0.5 && needed.width() <= box.width() + 0.5) ||
            pixels * 0.92 < smallest)
            break;
        pixels *= 0.92;
    }
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.save();
    painter.setClipRect(box);
    painter.drawText(box, flags, object.text);
    painter.restore();
}

} // namespace

bool DrawsAsEan13(const QString& text, const QString& symbology)
{
    if (symbology == u"ean13")
        return true;
    if (symbology == u"code128")
        return false;
    if (text.size() != 13)
        return false;
    int sum = 0;
    for (int i = 0; i < 13; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        if (i < 12)
            sum += (c - u'0') * (i % 2 == 0 ? 1 : 3);
    }
    return text[12].unicode() - u'0' == (10 - sum % 10) % 10;
}

BarcodeFit FitBarcode(const QString& text, const QString& symbology, double boxWidthMm, double printerDpi)
{
    BarcodeFit fit;
    if (text.isEmpty()) {
        fit.problem = QStringLiteral("条码内容为空");
        return fit;
    }
    const Bars bars = encodeBars(text, symbology);
    if (!bars.error.isEmpty() || bars.modules.empty()) {
        fit.problem = bars.error;
        return fit;
    }
    const bool ean = DrawsAsEan13(text, symbology);
    const int boxDots = int(std::floor(boxWidthMm / 25.4 * printerDpi + 1e-6));
    fit.minimumDots = minimumModuleDots(printerDpi);
    const BarLayout layout = layOutBars(int(bars.modules.size()), ean, boxDots, fit.minimumDots);
    fit.moduleDots = layout.moduleDots;
    fit.fullQuietZone = layout.fullQuiet;
    const QuietZone quiet = fullQuietZone(ean);
    fit.modules =
        int(bars.modules.size()) + (layout.fullQuiet ? quiet.left + quiet.right : 2 * kLeastQuietModules);
    if (fit.moduleDots < fit.minimumDots) {
        const double neededMm = fit.modules * fit.minimumDots * 25.4 / printerDpi;
        fit.problem =
            QStringLiteral("条码 \"%1\" 在 %2 毫米宽的条码框里无法扫描: %3 dpi 的标签打印机需要 %4 毫米宽 "
                           "(每个模块至少 %5 个点), 请换用更宽的标签")
                .arg(text)
                .arg(boxWidthMm, 0, 'f', 1)
                .arg(printerDpi, 0, 'f', 0)
                .arg(neededMm, 0, 'f', 1)
                .arg(fit.minimumDots);
    }
    return fit;
}

QString DrawBarcode(QPainter& painter, const QRectF& box, const QString& text, const QString& symbology,
                    bool showText, double pixelsPerDot, double printerDpi)
{
    if (text.isEmpty())
        return QStringLiteral("条码内容为空");
    const Bars bars = encodeBars(text, symbology);
    if (!bars.error.isEmpty() || bars.modules.empty())
        return bars.error;
    const int modules = int(bars.modules.size());
    // Everything is laid on the printer's dot grid: a module is a whole number of dots, and the
    // bars start on a dot boundary, so no bar is thinned or thickened by the printer's rounding.
    const double dot = pixelsPerDot > 0 ? pixelsPerDot : 1.0;
    const int boxDots = int(std::floor(box.width() / dot + 1e-6));
    const BarLayout layout = layOutBars(modules, DrawsAsEan13(text, symbology), boxDots,
                                        minimumModuleDots(printerDpi > 0 ? printerDpi : 203));
    const int moduleDots = std::max(1, layout.moduleDots);
    const double module = moduleDots * dot;
    const double barsWidth = modules * module;
    const double left = std::round(box.left() / dot) * dot + layout.leftDots * dot;
    const double top = std::round(box.top() / dot) * dot;
    // Each bar is drawn a quarter dot short of its dots on either side: whether a rasteriser
    // blackens every dot a shape touches or the dots whose centres it covers, and even where the
    // page lands up to a quarter dot off the printer's grid, the bar gets exactly its dots.
    const double shave = dot / 4;
    const bool ean = DrawsAsEan13(text, symbology);

    double textHeight = 0;
    QFont font;
    if (showText) {
        font = digitFont(std::min(box.height() * 0.3, std::max(module * 8, 8 * dot)));
        textHeight = QFontMetricsF(font).height();
    }
    const double barHeight = std::max(dot, std::floor((box.height() - textHeight) / dot) * dot);
    // The leading EAN-13 digit stands left of the bars when the box has room for it there.
    const double leadAdvance = ean && showText ? QFontMetricsF(font).horizontalAdvance(text.left(1)) : 0;
    const bool eanLayout = ean && showText && left - leadAdvance - module >= box.left() - 0.5;
    const double guardHeight = eanLayout ? barHeight + textHeight / 2 : barHeight;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (int m = 0; m < modules;) {
        if (!bars.modules[size_t(m)]) {
            ++m;
            continue;
        }
        int end = m;
        while (end < modules && bars.modules[size_t(end)] && (!eanLayout || isEanGuard(end) == isEanGuard(m)))
            ++end;
        const double height = eanLayout && isEanGuard(m) ? guardHeight : barHeight;
        painter.fillRect(QRectF(left + m * module + shave, top, (end - m) * module - 2 * shave, height),
                         Qt::black);
        m = end;
    }
    if (showText) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        painter.setPen(Qt::black);
        painter.setFont(font);
        const QFontMetricsF metrics(font);
        const double baseline = top + barHeight + metrics.ascent();
        const auto centred = [&](const QString& digits, double from, double to) {
            const double advance = metrics.horizontalAdvance(digits);
            painter.drawText(QPointF((from + to - advance) / 2, baseline), digits);
        };
        if (eanLayout) {
            painter.drawText(QPointF(left - leadAdvance - module, baseline), text.left(1));
            centred(text.mid(1, 6), left + 3 * module, left + 45 * module);
            centred(text.mid(7, 6), left + 50 * module, left + 92 * module);
        } else {
            centred(text, left, left + barsWidth);
        }
    }
    painter.restore();
    return {};
}

QString BarcodeProblem(const QString& text, const QString& symbology)
{
    if (text.isEmpty())
        return QStringLiteral("条码内容为空");
    return encodeBars(text, symbology).error;
}

void LabelReport::clear()
{
    m_template = LabelTemplate();
    m_prepared.clear();
    m_error.clear();
    m_source.clear();
    m_missing = false;
}

bool LabelReport::loadFromFile(const QString& path)
{
    clear();
    m_source = path;
    LabelTemplateReader reader;
    return take(reader.readFile(path), reader);
}

bool LabelReport::loadFromText(const QByteArray& xml, const QString& source)
{
    clear();
    m_source = source;
    LabelTemplateReader reader;
    return take(reader.readText(xml, source), reader);
}

bool LabelReport::take(std::optional<LabelTemplate> parsed, const LabelTemplateReader& reader)
{
    if (!parsed) {
        m_error = reader.errorString();
        m_missing = reader.fileMissing();
        return false;
    }
    m_template = std::move(*parsed);
    return true;
}

void LabelReport::prepare()
{
    m_prepared = m_template.objects;
    if (m_beforePrint)
        for (LabelObject& object : m_prepared)
            m_beforePrint(object);
}

QList<LabelObject> LabelReport::preparedObjects(const QString& name) const
{
    QList<LabelObject> found;
    for (const LabelObject& object : m_prepared)
        if (object.name == name)
            found.append(object);
    return found;
}

QStringList LabelReport::problems() const
{
    QStringList found;
    for (const LabelObject& object : m_prepared) {
        if (object.kind != LabelObject::Kind::Barcode)
            continue;
        const QString problem = BarcodeProblem(object.text, object.symbology);
        if (!problem.isEmpty() && !found.contains(problem))
            found.append(problem);
    }
    return found;
}

QStringList LabelReport::problems(double printerDpi) const
{
    QStringList found;
    for (const LabelObject& object : m_prepared) {
        if (object.kind != LabelObject::Kind::Barcode)
            continue;
        const BarcodeFit fit =
            FitBarcode(object.text, object.symbology, barcodeBoxMm(object).width(), printerDpi);
        if (!fit.problem.isEmpty() && !found.contains(fit.problem))
            found.append(fit.problem);
    }
    return found;
}

QStringList LabelReport::paint(QPainter& painter, double dpi, double printerDpi) const
{
    const double pixelsPerDot = printerDpi > 0 ? dpi / printerDpi : 1.0;
    QStringList problems;
    const double perMm = dpi / 25.4;
    for (const LabelObject& object : m_prepared) {
        const QRectF mm = object.kind == LabelObject::Kind::Barcode ? barcodeBoxMm(object) : object.rectMm;
        const QRectF box(mm.left() * perMm, mm.top() * perMm, mm.width() * perMm, mm.height() * perMm);
        if (object.kind == LabelObject::Kind::Memo) {
            drawMemo(painter, box, object, dpi);
        } else {
            const QString problem = DrawBarcode(painter, box, object.text, object.symbology, object.showText,
                                                pixelsPerDot, printerDpi);
            if (!problem.isEmpty())
                problems.append(problem);
        }
    }
    return problems;
}

QRectF LabelReport::barcodeBoxMm(const LabelObject& object) const
{
    const QSizeF page = LabelPagePoints(m_template.pageMm) * (25.4 / 72);
    return object.rectMm.intersected(QRectF(QPointF(0, 0), page));
}

QImage LabelReport::renderToImage(double dpi) const
{
    const QSizeF page = LabelPagePoints(isEmpty() ? QSizeF(40, 30) : m_template.pageMm);
    QImage image(QSize(int(std::lround(page.width() / 72 * dpi)), int(std::lround(page.height() / 72 * dpi))),
                 QImage::Format_RGB32);
    image.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
    image.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
    image.fill(Qt::white);
    QPainter painter(&image);
    paint(painter, dpi, dpi);
    return image;
}

QSizeF LabelPagePoints(const QSizeF& labelMm)
{
    const double width = labelMm.width() / 25.4 * 72;
    const double height = labelMm.height() / 25.4 * 72;
    return {std::max(1.0, std::round(width)), std::max(1.0, std::floor(height + 1e-6))};
}

void SetUpLabelPage(QPrinter& printer, const LabelReport& report)
{
    const QSizeF page = LabelPagePoints(report.isEmpty() ? QSizeF(40, 30) : report.pageSizeMm());
    printer.setFullPage(true);
    // The page is the label as it comes off the roll, wide labels included: a 25*15 label is a
    // page 25 mm wide and 15 mm high in portrait. Turning it to landscape would make the driver
    // rotate the content by 90 degrees on the roll.
    printer.setPageOrientation(QPageLayout::Portrait);
    // CUPS takes a custom page in hundredths of a millimetre and gives the driver the whole points
    // under it; Qt names the page by its millimetres and draws it in the nearest whole points. A
    // page of the points' millimetres rounded up to the hundredth is the same size for both.
    const auto mm = [](double points) { return std::ceil(points * 2540 / 72 - 1e-6) / 100; };
    printer.setPageSize(QPageSize(QSizeF(mm(page.width()), mm(page.height())), QPageSize::Millimeter,
                                  QString(), QPageSize::ExactMatch));
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

QString PrintLabelPages(QPrinter& printer, const LabelReport& report, int copies, double printerDpi)
{
    if (copies <= 0)
        return {};
    QPainter painter;
    if (!painter.begin(&printer))
        return QStringLiteral("标签打印机无法开始打印: ") + printer.printerName();
    for (int copy = 0; copy < copies; ++copy) {
        if (copy > 0 && !printer.newPage())
            return QStringLiteral("标签打印中断: ") + printer.printerName();
        report.paint(painter, printer.resolution(), printerDpi);
    }
    if (!painter.end() || printer.printerState() == QPrinter::Error)
        return QStringLiteral("标签打印失败: ") + printer.printerName();
    return {};
}

namespace {

// The resolution CUPS gives for a queue (empty: the default queue): the default of its
// "printer-resolution", which CUPS takes from the queue's driver; 0 when it has none.
int cupsResolution(const QString& queue)
{
    const QByteArray name = queue.toLocal8Bit();
    cups_dest_t* dest =
        cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.isEmpty() ? nullptr : name.constData(), nullptr);
    if (!dest)
        return 0;
    int dpi = 0;
    if (cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest)) {
        ipp_attribute_t* found = cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, info, "printer-resolution");
        if (!found || ippGetValueTag(found) != IPP_TAG_RESOLUTION) {
            // A queue without a default but a single resolution prints at that one.
            found = cupsFindDestSupported(CUPS_HTTP_DEFAULT, dest, info, "printer-resolution");
            if (found && ippGetCount(found) != 1)
                found = nullptr;
        }
        if (found && ippGetValueTag(found) == IPP_TAG_RESOLUTION) {
            int vertical = 0;
            ipp_res_t units = IPP_RES_PER_INCH;
            // Bars run across the page: the horizontal resolution sets their widths.
            const int horizontal = ippGetResolution(found, 0, &vertical, &units);
            dpi = units == IPP_RES_PER_CM ? int(std::lround(horizontal * 2.54)) : horizontal;
        }
        cupsFreeDestInfo(info);
    }
    cupsFreeDests(1, dest);
    return dpi > 0 && dpi <= 2400 ? dpi : 0;
}

// The dots per inch of a label printer as its CUPS queue tells them; the common label printer's
// when the queue does not say (or there is no such queue).
int queueDpi(const QString& printerName)
{
    const int dpi = cupsResolution(printerName);
    return dpi > 0 ? dpi : DefaultLabelDpi;
}

class SystemLabelPrinter final : public LabelPrinter
{
public:
    void preview(const LabelReport& report, const QString& printerName) override
    {
        QPrinter printer(QPrinter::HighResolution);
        if (!printerName.isEmpty())
            printer.setPrinterName(printerName);
        SetUpLabelPage(printer, report);
        const double dots = queueDpi(printer.printerName());
        QPrintPreviewDialog dialog(&printer);
        dialog.setWindowTitle(QStringLiteral("标签预览"));
        dialog.resize(900, 640);
        dialog.setStyleSheet(skin::PrintPreview());
        QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                         [&report, dots](QPrinter* target) {
                             QPainter painter(target);
                             report.paint(painter, target->resolution(), dots);
                         });
        execModal(&dialog);
    }

    QString print(const LabelReport& report, int copies, const QString& printerName) override
    {
        if (copies <= 0)
            return {};
        const QPrinterInfo info =
            printerName.isEmpty() ? QPrinterInfo::defaultPrinter() : QPrinterInfo::printerInfo(printerName);
        if (info.isNull())
            return printerName.isEmpty()
                       ? QStringLiteral("没有找到默认打印机, 请在打印按钮下方的“标签打印机”中选择标签打印机")
                       : QStringLiteral("找不到标签打印机: ") + printerName +
                             QStringLiteral(", 请在打印按钮下方的“标签打印机”中重新选择");
        QPrinter printer(info, QPrinter::HighResolution);
        SetUpLabelPage(printer, report);
        printer.setDocName(QStringLiteral("Kovora 标签"));
        const int dots = queueDpi(info.printerName());
        const QStringList problems = report.problems(dots);
        if (!problems.isEmpty())
            return problems.join(u'\n');
        return PrintLabelPages(printer, report, copies, dots);
    }

    int resolution(const QString& printerName) override { return queueDpi(printerName); }
};

} // namespace

LabelPrinter& systemLabelPrinter()
{
    static SystemLabelPrinter printer;
    return printer;
}

} // namespace platform
