/*
 * Parses a label template from XML into a LabelTemplate: a root label element with a positive
 * width and height, then memo and barcode child elements, each read into a LabelObject with its
 * box, text and kind-specific attributes. ParseLabelTemplate clears its output first and assigns
 * the whole result only on success, so a failed parse leaves an empty template.
 * LabelTemplateReader wraps it, records an error message naming the source, and records whether
 * the file was missing; readFile hands the bytes to readText for parsing.
 */
#include "platform/LabelTemplate.h"

#include <QFile>
#include <QXmlStreamReader>

#include <cmath>

namespace platform {

namespace {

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

// A missing attribute takes the fallback. Only true, 1, false and 0 are accepted; anything else,
// an empty value included, is an error.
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

// Expects the reader on a memo or barcode start element; any name other than barcode is read as a
// memo, so the caller filters names first. On success the element is consumed through its end tag.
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
        // Prefixes the object's name so the message says which object had the bad length.
        error = object.name + QStringLiteral(": ") + error;
        return false;
    }
    object.rectMm = QRectF(left, top, width, height);
    if (object.kind == LabelObject::Kind::Memo) {
        object.font = attrs.value(QLatin1String("font")).toString();
        // Size is optional; when absent, object.size keeps LabelObject's default.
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
        // An empty align or valign keeps the default: left and vertically centred.
        object.align = horizontal | vertical;
    } else {
        // Without the attribute, the value LabelObject already holds is put through the same check
        // below.
        if (attrs.hasAttribute(QLatin1String("symbology")))
            object.symbology = attrs.value(QLatin1String("symbology")).toString();
        if (object.symbology != u"auto" && object.symbology != u"ean13" && object.symbology != u"code128") {
            error = object.name + QStringLiteral(": 条码类型 (symbology) 无效: ") + object.symbology;
            return false;
        }
        // The digits are shown unless text is "false" or "0".
        if (!readBool(attrs, "text", true, object.showText, error))
            return false;
    }
    // ErrorOnUnexpectedElement turns a child element inside an object into a parse error instead
    // of skipping it. That error leaves error empty and is reported through hasError.
    object.text = xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
    return !xml.hasError();
}

} // namespace

// Returns an empty string on success, otherwise the error message.
QString ParseLabelTemplate(const QByteArray& text, LabelTemplate& out)
{
    // Cleared up front so that every early return leaves out empty.
    out = LabelTemplate();
    QXmlStreamReader xml(text);
    // readNextStartElement fails both on empty input and on malformed XML; hasError tells the two
    // apart.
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
    // Stops at the root's end tag or on an XML error, which is checked after the loop.
    while (xml.readNextStartElement()) {
        if (xml.name() != u"memo" && xml.name() != u"barcode")
            return QStringLiteral("第 %1 行: 未知的对象 %2").arg(xml.lineNumber()).arg(xml.name().toString());
        LabelObject object;
        if (!readObject(xml, object, error)) {
            // Empty when the failure came from the XML reader, e.g. an element nested in an
            // object's text.
            if (error.isEmpty())
                error = xml.errorString();
            return QStringLiteral("第 %1 行: %2").arg(xml.lineNumber()).arg(error);
        }
        result.objects.append(object);
    }
    if (xml.hasError())
        return QStringLiteral("第 %1 行: %2").arg(xml.lineNumber()).arg(xml.errorString());
    // Assigned only once the whole document has parsed.
    out = result;
    return {};
}

// State is reset on each call, so the error text and the missing flag describe only the last read.
std::optional<LabelTemplate> LabelTemplateReader::readFile(const QString& path)
{
    m_error.clear();
    m_missing = false;
    QFile file(path);
    // A missing file is told apart from one that cannot be opened; only the missing case sets
    // m_missing.
    if (!file.exists()) {
        m_missing = true;
        m_error = QStringLiteral("找不到标签模板文件: ") + path;
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("标签模板文件无法打开: ") + path + QStringLiteral(" (") +
                  file.errorString() + QStringLiteral(")");
        return std::nullopt;
    }
    return readText(file.readAll(), path);
}

std::optional<LabelTemplate> LabelTemplateReader::readText(const QByteArray& xml, const QString& source)
{
    m_error.clear();
    m_missing = false;
    LabelTemplate parsed;
    const QString error = ParseLabelTemplate(xml, parsed);
    if (!error.isEmpty()) {
        // The source is the path when called from readFile.
        m_error = QStringLiteral("标签模板格式错误: ") + source + QStringLiteral("\n") + error;
        return std::nullopt;
    }
    return parsed;
}

} // namespace platform
