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
#include <memory>
#include <vector>
#include <cups/cups.h>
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
    QString error;
};

Bars encodeBars(const QString& text, const QString& symbology)
{
    Bars bars;
    const QByteArray data = text.toUtf8();
    Symbol symbol(ZBarcode_Create());
    symbol->symbology = zintSymbology(text, symbology);
    symbol->input_mode = UNICODE_MODE;
    symbol->show_hrt = 0;
    const int result = ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char*>(data.constData()),
                                       int(data.size()));
    if (result >= ZINT_ERROR || symbol->width <= 0 || symbol->rows < 1) {
        bars.error = QString::fromUtf8(symbol->errtxt);
        return bars;
    }
    bars.modules.resize(size_t(symbol->width));
    for (int m = 0; m < symbol->width; ++m)
        bars.modules[size_t(m)] = (symbol->encoded_data[0][m >> 3] >> (m & 7)) & 1;
    return bars;
}

// Modules of light space kept on either side of the bars inside the barcode's box. Full quiet
// zones (EAN-13: 11 and 7 modules) do not fit a 25 mm label at two dots a module; the rest of
// the quiet zone is the label's margin and the roll around it.
constexpr int kQuietModules = 2;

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
        fit.problem = QStringLiteral("条码 \"%1\" 无法生成: %2").arg(text, bars.error);
        return fit;
    }
    fit.modules = int(bars.modules.size()) + 2 * kQuietModules;
    const int boxDots = int(std::floor(boxWidthMm / 25.4 * printerDpi + 1e-6));
    fit.moduleDots = boxDots / fit.modules;
    fit.minimumDots = minimumModuleDots(printerDpi);
    if (fit.moduleDots < fit.minimumDots) {
        const double neededMm = fit.modules * fit.minimumDots * 25.4 / printerDpi;
        fit.problem =
            QStringLiteral("条码 \"%1\" 在 %2 毫米宽的条码框里无法扫描: %3 dpi 的打印机需要 %4 毫米宽 "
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
                    bool showText, double pixelsPerDot)
{
    if (text.isEmpty())
        return QStringLiteral("条码内容为空");
    const Bars bars = encodeBars(text, symbology);
    if (!bars.error.isEmpty() || bars.modules.empty())
        return QStringLiteral("条码 \"%1\" 无法生成: %2").arg(text, bars.error);
    const int modules = int(bars.modules.size());
    // Everything is laid on the printer's dot grid: a module is a whole number of dots, and the
    // bars start on a dot boundary, so no bar is thinned or thickened by the printer's rounding.
    const double dot = pixelsPerDot > 0 ? pixelsPerDot : 1.0;
    const int boxDots = int(std::floor(box.width() / dot + 1e-6));
    const int moduleDots = std::max(1, boxDots / (modules + 2 * kQuietModules));
    const double module = moduleDots * dot;
    const double barsWidth = modules * module;
    const double left = std::round((box.left() + (box.width() - barsWidth) / 2) / dot) * dot;
    const double top = std::round(box.top() / dot) * dot;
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
        painter.fillRect(QRectF(left + m * module, top, (end - m) * module, height), Qt::black);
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
    const Bars bars = encodeBars(text, symbology);
    if (!bars.error.isEmpty() || bars.modules.empty())
        return QStringLiteral("条码 \"%1\" 无法生成: %2").arg(text, bars.error);
    return {};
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
        if (!problem.isEmpty())
            found.append(object.name + QStringLiteral(": ") + problem);
    }
    return found;
}

QStringList LabelReport::problems(double printerDpi) const
{
    QStringList found;
    for (const LabelObject& object : m_prepared) {
        if (object.kind != LabelObject::Kind::Barcode)
            continue;
        const BarcodeFit fit = FitBarcode(object.text, object.symbology, object.rectMm.width(), printerDpi);
        if (!fit.problem.isEmpty())
            found.append(object.name + QStringLiteral(": ") + fit.problem);
    }
    return found;
}

QStringList LabelReport::paint(QPainter& painter, double dpi, double printerDpi) const
{
    const double pixelsPerDot = printerDpi > 0 ? dpi / printerDpi : 1.0;
    QStringList problems;
    const double perMm = dpi / 25.4;
    for (const LabelObject& object : m_prepared) {
        const QRectF box(object.rectMm.left() * perMm, object.rectMm.top() * perMm,
                         object.rectMm.width() * perMm, object.rectMm.height() * perMm);
        if (object.kind == LabelObject::Kind::Memo) {
            drawMemo(painter, box, object, dpi);
        } else {
            const QString problem =
                DrawBarcode(painter, box, object.text, object.symbology, object.showText, pixelsPerDot);
            if (!problem.isEmpty())
                problems.append(problem);
        }
    }
    return problems;
}

QImage LabelReport::renderToImage(double dpi) const
{
    const QSizeF page = isEmpty() ? QSizeF(40, 30) : m_template.pageMm;
    QImage image(
        QSize(int(std::lround(page.width() / 25.4 * dpi)), int(std::lround(page.height() / 25.4 * dpi))),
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
    const auto points = [](double mm) { return std::max(1.0, std::floor(mm / 25.4 * 72 + 1e-6)); };
    return {points(labelMm.width()), points(labelMm.height())};
}

void SetUpLabelPage(QPrinter& printer, const LabelReport& report)
{
    const QSizeF page = LabelPagePoints(report.isEmpty() ? QSizeF(40, 30) : report.pageSizeMm());
    printer.setFullPage(true);
    // The page is the label as it comes off the roll, wide labels included: a 25*15 label is a
    // page 25 mm wide and 15 mm high in portrait. Turning it to landscape would make the driver
    // rotate the content by 90 degrees on the roll.
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setPageSize(QPageSize(page, QPageSize::Point, QString(), QPageSize::ExactMatch));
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
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.isEmpty() ? nullptr : name.constData(), nullptr);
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
