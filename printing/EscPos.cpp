#include "printing/EscPos.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <memory>

namespace escpos {

using namespace cmd;

namespace {

struct IconvCloser
{
    void operator()(void* handle) const { iconv_close(static_cast<iconv_t>(handle)); }
};

// Converts a whole buffer; a sequence that cannot be read becomes `replacement`.
QByteArray convert(const char* to, const char* from, const QByteArray& input, const QByteArray& replacement,
                   int unitSize)
{
    const iconv_t raw = iconv_open(to, from);
    if (raw == reinterpret_cast<iconv_t>(-1))
        return {};
    const std::unique_ptr<void, IconvCloser> handle(raw);
    QByteArray out;
    QByteArray in = input;
    char* inPtr = in.data();
    size_t inLeft = size_t(in.size());
    char buffer[256];
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t result = iconv(raw, &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(buffer, qsizetype(outPtr - buffer));
        if (result == size_t(-1) && errno != E2BIG) {
            // Skips one unit of the input that cannot be converted.
            out.append(replacement);
            const size_t skip = std::min<size_t>(size_t(unitSize), inLeft);
            inPtr += skip;
            inLeft -= skip;
        }
    }
    return out;
}

void append16(QByteArray& out, int value)
{
    out.append(char(value & 0xFF));
    out.append(char((value >> 8) & 0xFF));
}

} // namespace

Paper PaperFor(int millimetres)
{
    if (millimetres == 80)
        return {80, 48, 576};
    return {58, 32, 384};
}

int Columns(const QString& text)
{
    int columns = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isLowSurrogate())
            continue;
        columns += c.unicode() < 0x80 ? 1 : 2;
    }
    return columns;
}

QByteArray ToGb18030(const QString& text)
{
    // Character by character: a printer's Chinese mode holds one and two byte characters only,
    // so one that GB18030 writes in four bytes (or not at all) prints as "?".
    const iconv_t raw = iconv_open("GB18030", "UTF-32LE");
    if (raw == reinterpret_cast<iconv_t>(-1))
        return text.toLatin1();
    const std::unique_ptr<void, IconvCloser> handle(raw);
    QByteArray out;
    for (const uint code : text.toUcs4()) {
        if (code < 0x80) {
            out.append(char(code));
            continue;
        }
        char in[4] = {char(code & 0xFF), char((code >> 8) & 0xFF), char((code >> 16) & 0xFF),
                      char(code >> 24)};
        char buffer[8];
        char* inPtr = in;
        size_t inLeft = sizeof in;
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        iconv(raw, nullptr, nullptr, nullptr, nullptr);
        const size_t result = iconv(raw, &inPtr, &inLeft, &outPtr, &outLeft);
        const qsizetype length = qsizetype(outPtr - buffer);
        if (result == size_t(-1) || length != 2)
            out.append('?');
        else
            out.append(buffer, 2);
    }
    return out;
}

QString FromGb18030(const QByteArray& bytes)
{
    return QString::fromUtf8(convert("UTF-8", "GB18030", bytes, "\xEF\xBF\xBD", 1));
}

QByteArray Encode(const QList<Item>& items)
{
    QByteArray out;
    out.append(ESC).append('@'); // reset
    out.append(FS).append('&');  // Chinese character mode: GB18030 double-byte characters
    bool doubleSize = false;
    for (const Item& item : items) {
        switch (item.kind) {
        case Item::Kind::Text:
            if (item.doubleSize != doubleSize) {
                doubleSize = item.doubleSize;
                out.append(GS).append('!').append(char(doubleSize ? 0x11 : 0x00));
            }
            if (item.centred)
                out.append(ESC).append('a').append(char(1));
            out.append(ToGb18030(item.text)).append(LF);
            if (item.centred)
                out.append(ESC).append('a').append(char(0));
            break;
        case Item::Kind::Image: {
            const Raster& r = item.raster;
            if (r.width <= 0 || r.height <= 0)
                break;
            out.append(GS).append('v').append('0').append(char(0));
            append16(out, r.bytesPerRow());
            append16(out, r.height);
            out.append(r.bits.left(qsizetype(r.bytesPerRow()) * r.height));
            break;
        }
        case Item::Kind::QrCode: {
            const QByteArray data = item.text.toUtf8();
            // Model 2, module size 6 dots, error correction M, store the data, print it.
            out.append(GS).append("(k", 2).append("\x04\x00\x31\x41\x32\x00", 6);
            out.append(GS).append("(k", 2).append("\x03\x00\x31\x43\x06", 5);
            out.append(GS).append("(k", 2).append("\x03\x00\x31\x45\x31", 5);
            out.append(GS).append("(k", 2);
            append16(out, int(data.size()) + 3);
            out.append("\x31\x50\x30", 3).append(data);
            out.append(GS).append("(k", 2).append("\x03\x00\x31\x51\x30", 5);
            break;
        }
        case Item::Kind::Cut:
            out.append(ESC).append('d').append(char(4)); // the last line past the cutter
            out.append(GS).append('V').append(char(1));  // partial cut
            break;
        case Item::Kind::DrawerPulse:
            // Pin 2, 50 ms on, 500 ms off (in units of 2 ms).
            out.append(ESC).append('p').append(char(0)).append(char(25)).append(char(250));
            break;
        }
    }
    if (doubleSize)
        out.append(GS).append('!').append(char(0));
    return out;
}

QByteArray DrawerKick()
{
    QByteArray out;
    out.append(ESC).append('@');
    out.append(ESC).append('p').append(char(0)).append(char(25)).append(char(250));
    return out;
}

QByteArray PaperStatusRequest()
{
    return QByteArray().append(DLE).append(EOT).append(char(4));
}

bool PaperOut(unsigned char status)
{
    // Bits 5 and 6: the paper-end sensor has found the roll empty.
    return (status & 0x60) == 0x60;
}

} // namespace escpos
