/*
 * Turns receipt items into the byte stream an ESC/POS printer takes, and converts text between Qt
 * strings and GB18030 bytes. Encode starts with a reset and the Chinese mode, then walks the items
 * in order. It remembers the current double-size state, so GS ! is sent only when that state
 * changes and is set back to normal at the end. Text goes through ToGb18030, while pictures and QR
 * data get their sizes from append16. Columns measures text for layout, and the paper-status pair
 * is what the port sends after a job and reads back.
 */
#include "printing/EscPos.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace escpos {

using namespace cmd;

namespace {

// Two bytes, low byte first, as the size fields of GS v 0 and GS ( k take them; only the low 16
// bits survive, e.g. 300 gives 0x2C, 0x01.
void append16(QByteArray& out, int value)
{
    out.append(char(value & 0xFF));
    out.append(char((value >> 8) & 0xFF));
}

} // namespace

Paper PaperFor(int millimetres)
{
    // Only exactly 80 picks the wide roll; 0, negative or any other width gets 58 mm.
    if (millimetres == 80)
        return {80, 48, 576};
    return {58, 32, 384};
}

int Columns(const QString& text)
{
    int columns = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A low surrogate is the second half of a character outside the BMP whose high half was
        // already counted as two columns; skipping it keeps such a character at 2, and "A中" counts
        // 1 + 2 = 3.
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
    QStringEncoder encoder("GB18030", QStringConverter::Flag::Stateless);
    QByteArray out;
    // toUcs4 joins surrogate pairs, so each code point is encoded on its own.
    for (const uint code : text.toUcs4()) {
        // ASCII is the same single byte in GB18030, so it bypasses the encoder.
        if (code < 0x80) {
            out.append(char(code));
            continue;
        }
        const char32_t c = code;
        // Without a GB18030 encoder every non-ASCII character gets empty bytes and so becomes "?".
        const QByteArray bytes =
            encoder.isValid() ? QByteArray(encoder(QString::fromUcs4(&c, 1))) : QByteArray();
        out.append(bytes.size() == 2 && !encoder.hasError() ? bytes : QByteArrayLiteral("?"));
        // Cleared after each character so that an error on one does not turn the following ones
        // into "?".
        encoder.resetState();
    }
    return out;
}

QString FromGb18030(const QByteArray& bytes)
{
    QStringDecoder decoder("GB18030");
    // Without a GB18030 decoder each byte becomes one Latin-1 character.
    return decoder.isValid() ? QString(decoder(bytes)) : QString::fromLatin1(bytes);
}

QByteArray Encode(const QList<Item>& items)
{
    QByteArray out;
    out.append(ESC).append('@'); // reset
    out.append(FS).append('&');  // Chinese character mode: GB18030 double-byte characters
    // ESC @ has just put the printer in normal size, which this flag mirrors.
    bool doubleSize = false;
    for (const Item& item : items) {
        switch (item.kind) {
        case Item::Kind::Text:
            if (item.doubleSize != doubleSize) {
                doubleSize = item.doubleSize;
                // High nibble is width, low nibble height: 0x11 doubles both, 0x00 restores
                // normal.
                out.append(GS).append('!').append(char(doubleSize ? 0x11 : 0x00));
            }
            // Centring is switched on for this line only and back to left after its LF, so the
            // next item starts left-aligned.
            if (item.centred)
                out.append(ESC).append('a').append(char(1));
            out.append(ToGb18030(item.text)).append(LF);
            if (item.centred)
                out.append(ESC).append('a').append(char(0));
            break;
        case Item::Kind::Image: {
            const Raster& r = item.raster;
            // An empty raster produces no command at all.
            if (r.width <= 0 || r.height <= 0)
                break;
            out.append(GS).append('v').append('0').append(char(0));
            append16(out, r.bytesPerRow());
            append16(out, r.height);
            // left() keeps exactly bytesPerRow × height bytes, the amount the header announces,
            // even if bits holds more.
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
            // The stored-data length counts the three bytes 0x31 0x50 0x30 before the data: 10
            // UTF-8 bytes give 13.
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
    // Leaves the printer in normal size for whatever is sent next.
    if (doubleSize)
        out.append(GS).append('!').append(char(0));
    return out;
}

QByteArray DrawerKick()
{
    // Same pulse as Encode's DrawerPulse, after a reset but without the Chinese mode, as no text
    // follows.
    QByteArray out;
    out.append(ESC).append('@');
    out.append(ESC).append('p').append(char(0)).append(char(25)).append(char(250));
    return out;
}

QByteArray PaperStatusRequest()
{
    // The printer replies with one status byte, which PaperOut reads.
    return QByteArray().append(DLE).append(EOT).append(char(4));
}

// Both bits have to be set: 0x20 or 0x40 alone gives false.
bool PaperOut(unsigned char status)
{
    // Bits 5 and 6: the paper-end sensor has found the roll empty.
    return (status & 0x60) == 0x60;
}

} // namespace escpos
