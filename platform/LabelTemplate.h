#pragma once

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

// Label templates: a template file describes one label page; the program fills its objects by
// name just before printing (see platform/LabelReport.h for drawing and printing).
//
// Template files are small UTF-8 XML documents; every length is in millimetres:
//
//   <label version="1" width="40" height="30">
//     <memo name="Memo1" left="1.5" top="1" width="37" height="8"
//           font="Microsoft YaHei" size="9" bold="true" align="center" valign="center">Name</memo>
//     <barcode name="BarCode1" left="1" top="17" width="38" height="12"
//              symbology="auto" text="true">6901234567892</barcode>
//   </label>
//
// - label: width and height of the page (required, above 0).
// - memo: a text box. Its element text is the text printed unless the program fills it. font
//   (family; the program's label fonts stand in when it is missing), size (points, default 9),
//   bold (true/false), align (left, center, right; default left), valign (top, center, bottom;
//   default center). Long texts wrap and shrink to fit the box.
// - barcode: a linear barcode drawn with zint, bars and quiet zones fitted into the box. symbology
//   "auto" (the default) draws EAN-13 for thirteen digits with a correct check digit and Code 128
//   for anything else; "ean13" and "code128" force one. text="false" hides the digits under the
//   bars.
// - name, left, top, width and height are required on every object; names need not be unique, and
//   every object of a name is filled.

namespace platform {

struct LabelObject
{
    enum class Kind { Memo, Barcode };
    Kind kind = Kind::Memo;
    QString name;
    QRectF rectMm;
    QString text;
    // Memo
    QString font;
    double size = 9;
    bool bold = false;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
    // Barcode
    QString symbology = QStringLiteral("auto");
    bool showText = true;
};

struct LabelTemplate
{
    QSizeF pageMm; // empty for an empty report
    QList<LabelObject> objects;
};

// Parses a template text. Returns an empty string when it is a valid template, else what is wrong.
QString ParseLabelTemplate(const QByteArray& xml, LabelTemplate& out);

// Reads label template files. Like a file-format reader of a library: no widgets, no dialogs;
// a failed read gives no template and errorString() says why, for the caller to show.
class LabelTemplateReader
{
public:
    // The template in a file; none when the file is missing, cannot be read or is no valid template.
    std::optional<LabelTemplate> readFile(const QString& path);
    // The template in a text; `source` names it in the error.
    std::optional<LabelTemplate> readText(const QByteArray& xml, const QString& source = {});

    QString errorString() const { return m_error; }
    // The last readFile() failed because there was no such file.
    bool fileMissing() const { return m_missing; }

private:
    QString m_error;
    bool m_missing = false;
};

} // namespace platform
