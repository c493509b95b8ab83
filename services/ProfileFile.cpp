#include "services/ProfileFile.h"

#include <QByteArrayView>
#include <QList>
#include <QStringDecoder>
#include <algorithm>
#include <iconv.h>
#include <optional>

namespace profile {

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

QStringView trimBlanks(QStringView text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && isBlank(text[from]))
        ++from;
    while (to > from && isBlank(text[to - 1]))
        --to;
    return text.mid(from, to - from);
}

// The bytes as UTF-8, or none when they are not valid UTF-8.
std::optional<QString> strictUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The bytes as GB18030, or none when they are not valid GB18030 (a sequence cut off at the end
// too).
std::optional<QString> strictGb18030(QByteArrayView bytes)
{
    QStringDecoder decoder("GB18030", QStringDecoder::Flag::Stateless);
    if (decoder.isValid()) {
        QString text = decoder.decode(bytes);
        if (decoder.hasError())
            return std::nullopt;
        return text;
    }
    // Qt built without ICU knows no GB18030; the C library's converter does.
    iconv_t cd = iconv_open("UTF-8", "GB18030");
    if (cd == iconv_t(-1))
        return std::nullopt;
    QByteArray in = bytes.toByteArray();
    QByteArray out(in.size() * 2 + 16, Qt::Uninitialized);
    char* inPtr = in.data();
    size_t inLeft = size_t(in.size());
    char* outPtr = out.data();
    size_t outLeft = size_t(out.size());
    const size_t result = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (result == size_t(-1) || inLeft != 0)
        return std::nullopt;
    out.truncate(out.size() - qsizetype(outLeft));
    return QString::fromUtf8(out);
}

bool isAscii(QByteArrayView bytes)
{
    for (const char c : bytes)
        if (uchar(c) >= 0x80)
            return false;
    return true;
}

// The lines of the bytes, each with its line break. A "\n" byte is never part of a multi-byte
// character in UTF-8 or GB18030, so the split is the same whichever the encoding.
QList<QByteArrayView> byteLines(QByteArrayView bytes)
{
    QList<QByteArrayView> lines;
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype newline = bytes.indexOf('\n', start);
        const qsizetype end = newline < 0 ? bytes.size() : newline + 1;
        lines.append(bytes.sliced(start, end - start));
        start = end;
    }
    return lines;
}

// One line of the file without its line break, and the break itself ("", "\n" or "\r\n").
struct Line
{
    QString content;
    QString end;
};

QList<Line> splitLines(const QString& text)
{
    QList<Line> lines;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype newline = text.indexOf(u'\n', start);
        if (newline < 0) {
            lines.append({text.mid(start), QString()});
            break;
        }
        qsizetype contentEnd = newline;
        if (contentEnd > start && text[contentEnd - 1] == u'\r')
            --contentEnd;
        lines.append({text.mid(start, contentEnd - start), text.mid(contentEnd, newline + 1 - contentEnd)});
        start = newline + 1;
    }
    return lines;
}

// The section a header line names, or no value when the line is no header.
std::optional<QStringView> sectionOf(QStringView line)
{
    const QStringView trimmed = trimBlanks(line);
    if (!trimmed.startsWith(u'['))
        return std::nullopt;
    const qsizetype close = trimmed.indexOf(u']');
    const QStringView name = close < 0 ? trimmed.mid(1) : trimmed.mid(1, close - 1);
    return trimBlanks(name);
}

bool isComment(QStringView line)
{
    return trimBlanks(line).startsWith(u';');
}

// The key of a key line, or no value when the line holds none.
std::optional<QStringView> keyOf(QStringView line)
{
    if (isComment(line))
        return std::nullopt;
    const qsizetype equals = line.indexOf(u'=');
    if (equals < 0)
        return std::nullopt;
    return trimBlanks(line.left(equals));
}

bool sameName(QStringView a, const QString& b)
{
    return a.compare(trimBlanks(b), Qt::CaseInsensitive) == 0;
}

QString valueOf(QStringView line)
{
    QStringView value = trimBlanks(line.mid(line.indexOf(u'=') + 1));
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return value.toString();
}

QString writtenValue(QString value)
{
    value.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    value.replace(u'\r', u' ');
    value.replace(u'\n', u' ');
    const bool blankEnds = !value.isEmpty() && (isBlank(value.front()) || isBlank(value.back()));
    const bool quoted = value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
                        value.back() == value.front();
    return blankEnds || quoted ? u'"' + value + u'"' : value;
}

// Where key lines of a section are found: the header's line and the line after the section's last key.
struct SectionSpan
{
    qsizetype header = -1;
    qsizetype afterLastKey = -1;
    qsizetype keyLine = -1;
};

SectionSpan findSection(const QList<Line>& lines, const QString& section, const QString& key)
{
    SectionSpan span;
    bool inside = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (const auto name = sectionOf(lines[i].content)) {
            // Only the first section of a name counts, as with the system's profile functions.
            if (inside)
                break;
            if (sameName(*name, section)) {
                inside = true;
                span.header = i;
                span.afterLastKey = i + 1;
            }
            continue;
        }
        if (!inside)
            continue;
        if (const auto name = keyOf(lines[i].content)) {
            span.afterLastKey = i + 1;
            if (span.keyLine < 0 && sameName(*name, key))
                span.keyLine = i;
        }
    }
    return span;
}

QString lineBreakOf(const QList<Line>& lines)
{
    for (const Line& line : lines)
        if (!line.end.isEmpty())
            return line.end;
    return QStringLiteral("\n");
}

} // namespace

Decoded Decode(const QByteArray& bytes)
{
    Decoded decoded;
    QByteArrayView body = bytes;
    if (body.startsWith("\xEF\xBB\xBF")) {
        decoded.bom = true;
        body = body.sliced(3);
    }
    if (auto text = strictUtf8(body)) {
        decoded.text = *text;
        return decoded;
    }
    // Not UTF-8 as a whole. GB18030 text read as UTF-8 is nearly always invalid, so a file whose
    // lines with other than ASCII are all invalid as UTF-8 is taken as GB18030; one such line
    // that is valid UTF-8 means the file mixes encodings (or holds a stray byte), and no single
    // encoding would read every line as it was written.
    const QList<QByteArrayView> lines = byteLines(body);
    const bool utf8Line = std::any_of(lines.cbegin(), lines.cend(), [](QByteArrayView line) {
        return !isAscii(line) && strictUtf8(line).has_value();
    });
    if (!decoded.bom && !utf8Line) {
        if (auto text = strictGb18030(body)) {
            decoded.text = *text;
            decoded.encoding = Encoding::Gb18030;
            return decoded;
        }
    }
    decoded.encoding = Encoding::Unknown;
    for (const QByteArrayView line : lines) {
        if (auto text = strictUtf8(line))
            decoded.text += *text;
        else if (auto gb = strictGb18030(line))
            decoded.text += *gb;
        else
            decoded.text += QString::fromUtf8(line);
    }
    return decoded;
}

QString Value(const QString& text, const QString& section, const QString& key)
{
    const QList<Line> lines = splitLines(text);
    const SectionSpan span = findSection(lines, section, key);
    return span.keyLine < 0 ? QString() : valueOf(lines[span.keyLine].content);
}

QString WithValue(const QString& text, const QString& section, const QString& key, const QString& value)
{
    QList<Line> lines = splitLines(text);
    const QString lineBreak = lineBreakOf(lines);
    const SectionSpan span = findSection(lines, section, key);
    if (span.keyLine >= 0) {
        Line& line = lines[span.keyLine];
        const QStringView content = line.content;
        line.content = content.left(content.indexOf(u'=') + 1).toString() + writtenValue(value);
    } else {
        const Line added{trimBlanks(key).toString() + u'=' + writtenValue(value), lineBreak};
        if (span.header >= 0) {
            // A key added after the section's last line that has no break of its own gets one.
            if (lines[span.afterLastKey - 1].end.isEmpty())
                lines[span.afterLastKey - 1].end = lineBreak;
            lines.insert(span.afterLastKey, added);
        } else {
            if (!lines.isEmpty() && lines.back().end.isEmpty())
                lines.back().end = lineBreak;
            lines.append({u'[' + trimBlanks(section).toString() + u']', lineBreak});
            lines.append(added);
        }
    }
    QString out;
    out.reserve(text.size() + value.size() + key.size() + section.size() + 8);
    for (const Line& line : lines)
        out += line.content + line.end;
    return out;
}

} // namespace profile
