#include "platform/LabelReport.h"

#include "platform/Modal.h"

#include <QFile>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QXmlStreamReader>
#include <cmath>
#include <memory>
#include <zint.h>

namespace platform {

namespace {

const QStringList kLabelFonts{QStringLiteral("Microsoft YaHei"), QStringLiteral("微软雅黑"),
                              QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei"),
                              QStringLiteral("Noto Sans")};
const QStringList kDigitFonts{QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                              QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans")};

bool readLength(const QXmlStreamAttributes& attrs, const char* key, double& out, QString& error,
                bool positive)
{
    const QString text = attrs.value(QLatin1String(key)).toString();
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0 || (positive && value <= 0)) {
        error = QStringLiteral("属性 %1 缺少或不是有效的毫米数: \"%2\"").arg(QLatin1String(key), text);
        return false;
    }
    out = value;
    return true;
}

bool readBool(const QXmlStreamAttributes& attrs, const char* key, bool fallback, bool& out, QString& error)
{
    if (!attrs.hasAttribute(QLatin1String(key))) {
        out = fallback;
        return true;
    }
    const QString text = attrs.value(QLatin1String(key)).toString();
    if (text == u"true" || text == u"1") {
        out = true;
    } else if (text == u"false" || text == u"0") {
        out = false;
    } else {
        error = QStringLiteral("属性 %1 应为 true 或 false: \"%2\"").arg(QLatin1String(key), text);
        return false;
    }
    return true;
}

bool readObject(QXmlStreamReader& xml, LabelObject& object, QString& error)
{
    const QXmlStreamAttributes attrs = xml.attributes();
    object.kind = xml.name() == u"barcode" ? LabelObject::Kind::Barcode : LabelObject::Kind::Memo;
    object.name = attrs.value(QLatin1String("name")).toString();
    if (object.name.isEmpty()) {
        error = QStringLiteral("对象缺少名称 (name)");
        return false;
    }
    double left = 0, top = 0, width = 0, height = 0;
    if (!readLength(attrs, "left", left, error, false) || !readLength(attrs, "top", top, error, false) ||
        !readLength(attrs, "width", width, error, true) ||
        !readLength(attrs, "height", height, error, true)) {
        error = object.name + QStringLiteral(": ") + error;
        return false;
    }
    object.rectMm = QRectF(left, top, width, height);
    if (object.kind == LabelObject::Kind::Memo) {
        object.font = attrs.value(QLatin1String("font")).toString();
        if (attrs.hasAttribute(QLatin1String("size"))) {
            bool ok = false;
            object.size = attrs.value(QLatin1String("size")).toDouble(&ok);
            if (!ok || object.size <= 0) {
                error = object.name + QStringLiteral(": 字号 (size) 无效");
                return false;
            }
        }
        if (!readBool(attrs, "bold", false, object.bold, error))
            return false;
        Qt::Alignment horizontal = Qt::AlignLeft;
        Qt::Alignment vertical = Qt::AlignVCenter;
        const QString align = attrs.value(QLatin1String("align")).toString();
        if (align == u"center")
            horizontal = Qt::AlignHCenter;
        else if (align == u"right")
            horizontal = Qt::AlignRight;
        else if (!align.isEmpty() && align != u"left") {
            error = object.name + QStringLiteral(": 对齐方式 (align) 无效: ") + align;
            return false;
        }
        const QString valign = attrs.value(QLatin1String("valign")).toString();
        if (valign == u"top")
            vertical = Qt::AlignTop;
        else if (valign == u"bottom")
            vertical = Qt::AlignBottom;
        else if (!valign.isEmpty() && valign != u"center") {
            error = object.name + QStringLiteral(": 对齐方式 (valign) 无效: ") + valign;
            return false;
        }
        object.align = horizontal | vertical;
    } else {
        if (attrs.hasAttribute(QLatin1String("symbology")))
            object.symbology = attrs.value(QLatin1String("symbology")).toString();
        if (object.symbology != u"auto" && object.symbology != u"ean13" && object.symbology != u"code128") {
            error = object.name + QStringLiteral(": 条码类型 (symbology) 无效: ") + object.symbology;
            return false;
        }
        if (!readBool(attrs, "text", true, object.showText, error))
            return false;
    }
    object.text = xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
    return !xml.hasError();
}

int zintSymbology(const QString& text, const QString& symbology)
{
    return DrawsAsEan13(text, symbology) ? BARCODE_EANX : BARCODE_CODE128;
}

struct SymbolDeleter
{
    void operator()(zint_symbol* symbol) const { ZBarcode_Delete(symbol); }
};
using Symbol = std::unique_ptr<zint_symbol, SymbolDeleter>;

// Encodes a text with bars `height` modules high; the error text of zint when it refuses.
Symbol encode(const QByteArray& data, int symbology, bool showText, float height, QString& error)
{
    Symbol symbol(ZBarcode_Create());
    symbol->symbology = symbology;
    symbol->input_mode = UNICODE_MODE;
    symbol->output_options |= BARCODE_QUIET_ZONES;
    symbol->show_hrt = showText ? 1 : 0;
    symbol->height = height;
    const int result = ZBarcode_Encode_and_Buffer_Vector(
        symbol.get(), reinterpret_cast<const unsigned char*>(data.constData()), int(data.size()), 0);
    if (result >= ZINT_ERROR || !symbol->vector) {
        error = QString::fromUtf8(symbol->errtxt);
        return nullptr;
    }
    return symbol;
}

float minimumBarHeight(const zint_vector* vector)
{
    float least = 0;
    for (const zint_vector_rect* r = vector->rectangles; r; r = r->next)
        if (least == 0 || r->height < least)
            least = r->height;
    return least;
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

QString DrawBarcode(QPainter& painter, const QRectF& box, const QString& text, const QString& symbology,
                    bool showText, bool snapToPixels)
{
    if (text.isEmpty())
        return QStringLiteral("条码内容为空");
    const QByteArray data = text.toUtf8();
    const int kind = zintSymbology(text, symbology);
    QString error;
    // First pass: the symbol's width in modules and the room its digits take under the bars.
    const float probeHeight = 30;
    Symbol probe = encode(data, kind, showText, probeHeight, error);
    if (!probe)
        return QStringLiteral("条码 \"%1\" 无法生成: %2").arg(text, error);
    const float unitsPerModule = minimumBarHeight(probe->vector) / probeHeight;
    if (unitsPerModule <= 0)
        return QStringLiteral("条码 \"%1\" 无法生成").arg(text);
    const double modules = probe->vector->width / unitsPerModule;
    const double textUnits = probe->vector->height - probeHeight * unitsPerModule;
    double modulePixels = box.width() / modules;
    if (snapToPixels && modulePixels >= 1)
        modulePixels = std::floor(modulePixels);
    const double unitPixels = modulePixels / unitsPerModule;
    // Second pass: bars as high as the box allows below the digits.
    const double barModules = (box.height() / unitPixels - textUnits) / unitsPerModule;
    Symbol symbol = encode(data, kind, showText, float(std::max(barModules, 5.0)), error);
    if (!symbol)
        return QStringLiteral("条码 \"%1\" 无法生成: %2").arg(text, error);
    const zint_vector* vector = symbol->vector;
    double x0 = box.left() + (box.width() - vector->width * unitPixels) / 2;
    double y0 = box.top() + std::max(0.0, (box.height() - vector->height * unitPixels) / 2);
    if (snapToPixels) {
        x0 = std::round(x0);
        y0 = std::round(y0);
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(QRectF(x0, y0, vector->width * unitPixels, vector->height * unitPixels), Qt::white);
    for (const zint_vector_rect* r = vector->rectangles; r; r = r->next)
        painter.fillRect(QRectF(x0 + r->x * unitPixels, y0 + r->y * unitPixels, r->width * unitPixels,
                                r->height * unitPixels),
                         Qt::black);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setPen(Qt::black);
    for (const zint_vector_string* s = vector->strings; s; s = s->next) {
        QFont font;
        font.setFamilies(kDigitFonts);
        font.setPixelSize(std::max(1, int(std::lround(s->fsize * unitPixels * 0.8))));
        painter.setFont(font);
        const QString digits = QString::fromUtf8(reinterpret_cast<const char*>(s->text));
        const double advance = QFontMetricsF(font).horizontalAdvance(digits);
        double x = x0 + s->x * unitPixels;
        if (s->halign == 0)
            x -= advance / 2;
        else if (s->halign == 2)
            x -= advance;
        painter.drawText(QPointF(x, y0 + s->y * unitPixels), digits);
    }
    painter.restore();
    return {};
}

QString BarcodeProblem(const QString& text, const QString& symbology)
{
    if (text.isEmpty())
        return QStringLiteral("条码内容为空");
    QString error;
    if (!encode(text.toUtf8(), zintSymbology(text, symbology), true, 30, error))
        return QStringLiteral("条码 \"%1\" 无法生成: %2").arg(text, error);
    return {};
}

QString ParseLabelTemplate(const QByteArray& text, LabelTemplate& out)
{
    out = LabelTemplate();
    QXmlStreamReader xml(text);
    if (!xml.readNextStartElement())
        return xml.hasError() ? xml.errorString() : QStringLiteral("文件为空");
    if (xml.name() != u"label")
        return QStringLiteral("根元素应为 label, 实际为 ") + xml.name().toString();
    QString error;
    double width = 0, height = 0;
    if (!readLength(xml.attributes(), "width", width, error, true) ||
        !readLength(xml.attributes(), "height", height, error, true))
        return QStringLiteral("label: ") + error;
    LabelTemplate result;
    result.pageMm = QSizeF(width, height);
    while (xml.readNextStartElement()) {
        if (xml.name() != u"memo" && xml.name() != u"barcode")
            return QStringLiteral("第 %1 行: 未知的对象 %2").arg(xml.lineNumber()).arg(xml.name().toString());
        LabelObject object;
        if (!readObject(xml, object, error)) {
            if (error.isEmpty())
                error = xml.errorString();
            return QStringLiteral("第 %1 行: %2").arg(xml.lineNumber()).arg(error);
        }
        result.objects.append(object);
    }
    if (xml.hasError())
        return QStringLiteral("第 %1 行: %2").arg(xml.lineNumber()).arg(xml.errorString());
    out = result;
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
    QFile file(path);
    if (!file.exists()) {
        m_missing = true;
        m_error = QStringLiteral("找不到标签模板文件: ") + path;
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("标签模板文件无法打开: ") + path + QStringLiteral(" (") +
                  file.errorString() + QStringLiteral(")");
        return false;
    }
    return loadFromText(file.readAll(), path);
}

bool LabelReport::loadFromText(const QByteArray& xml, const QString& source)
{
    clear();
    m_source = source;
    LabelTemplate parsed;
    const QString error = ParseLabelTemplate(xml, parsed);
    if (!error.isEmpty()) {
        m_error = QStringLiteral("标签模板格式错误: ") + source + QStringLiteral("\n") + error;
        return false;
    }
    m_template = parsed;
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

QStringList LabelReport::paint(QPainter& painter, double dpi) const
{
    QStringList problems;
    const double perMm = dpi / 25.4;
    for (const LabelObject& object : m_prepared) {
        const QRectF box(object.rectMm.left() * perMm, object.rectMm.top() * perMm,
                         object.rectMm.width() * perMm, object.rectMm.height() * perMm);
        if (object.kind == LabelObject::Kind::Memo) {
            drawMemo(painter, box, object, dpi);
        } else {
            const QString problem =
                DrawBarcode(painter, box, object.text, object.symbology, object.showText, true);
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
    paint(painter, dpi);
    return image;
}

namespace {

void setUpPage(QPrinter& printer, const LabelReport& report)
{
    const QSizeF page = report.isEmpty() ? QSizeF(40, 30) : report.pageSizeMm();
    printer.setFullPage(true);
    // Page sizes are given upright; a wide label is an upright page turned to landscape.
    const bool wide = page.width() > page.height();
    printer.setPageSize(
        QPageSize(wide ? page.transposed() : page, QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
    printer.setPageOrientation(wide ? QPageLayout::Landscape : QPageLayout::Portrait);
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

class SystemLabelPrinter final : public LabelPrinter
{
public:
    void preview(const LabelReport& report, const QString& printerName) override
    {
        QPrinter printer(QPrinter::HighResolution);
        if (!printerName.isEmpty())
            printer.setPrinterName(printerName);
        setUpPage(printer, report);
        QPrintPreviewDialog dialog(&printer);
        dialog.setWindowTitle(QStringLiteral("标签预览"));
        dialog.resize(900, 640);
        dialog.setStyleSheet(QStringLiteral("QToolBar QComboBox { min-width: 90px; }"));
        QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&report](QPrinter* target) {
            QPainter painter(target);
            report.paint(painter, target->resolution());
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
                       ? QStringLiteral("没有找到默认打印机, 请在“接口设置”中选择标签打印机")
                       : QStringLiteral("找不到标签打印机: ") + printerName;
        QPrinter printer(info, QPrinter::HighResolution);
        setUpPage(printer, report);
        printer.setDocName(QStringLiteral("Kovora 标签"));
        QPainter painter;
        if (!painter.begin(&printer))
            return QStringLiteral("标签打印机无法开始打印: ") + info.printerName();
        for (int copy = 0; copy < copies; ++copy) {
            if (copy > 0 && !printer.newPage())
                return QStringLiteral("标签打印中断: ") + info.printerName();
            report.paint(painter, printer.resolution());
        }
        if (!painter.end() || printer.printerState() == QPrinter::Error)
            return QStringLiteral("标签打印失败: ") + info.printerName();
        return {};
    }
};

} // namespace

LabelPrinter& systemLabelPrinter()
{
    static SystemLabelPrinter printer;
    return printer;
}

} // namespace platform
