#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// ESC/POS: the command language of receipt printers spoken to directly (a raw network port or a
// device file). A receipt is a list of items; Encode turns it into the bytes the printer takes.
namespace escpos {

// A black-and-white picture: rows of (width + 7) / 8 bytes, the leftmost pixel in the high bit,
// 1 = black.
struct Raster
{
    int width = 0;
    int height = 0;
    QByteArray bits;

    int bytesPerRow() const { return (width + 7) / 8; }
    bool pixel(int x, int y) const
    {
        return (static_cast<unsigned char>(bits[y * bytesPerRow() + x / 8]) >> (7 - x % 8)) & 1;
    }
};

struct Item
{
    enum class Kind {
        Text,       // one line, printed in the printer's Chinese mode
        Image,      // a raster picture (GS v 0)
        QrCode,     // a QR code of a text, drawn by the printer (GS ( k)
        Cut,        // feed past the cutter and cut (GS V)
        DrawerPulse // open the cash drawer on the kick port (ESC p)
    };
    Kind kind = Kind::Text;
    QString text;
    bool doubleSize = false; // Text: double width and height
    Raster raster;
    bool centred = false; // Text: centred on the roll by the printer (ESC a)

    static Item line(const QString& text, bool doubleSize = false, bool centred = false)
    {
        return {Kind::Text, text, doubleSize, {}, centred};
    }
    static Item image(const Raster& raster) { return {Kind::Image, {}, false, raster, false}; }
    static Item qrCode(const QString& text) { return {Kind::QrCode, text, false, {}, false}; }
    static Item cut() { return {Kind::Cut, {}, false, {}, false}; }
    static Item drawerPulse() { return {Kind::DrawerPulse, {}, false, {}, false}; }
};

// Paper of a receipt printer: columns of the normal font (12 dots a half-width character) and
// printable dots a line.
struct Paper
{
    int millimetres = 58;
    int columns = 32;
    int dots = 384;
};
// 80 gives the 80 mm roll (48 columns, 576 dots); anything else the 58 mm roll.
Paper PaperFor(int millimetres);

// Dots of a half-width character in the normal font.
constexpr int CharDots = 12;

// Printed columns of a text: an ASCII character takes one, any other character (Chinese
// characters, full-width signs) two.
int Columns(const QString& text);

// The text in GB18030, the printer's Chinese character set; characters GB18030 cannot hold
// become "?".
QByteArray ToGb18030(const QString& text);
QString FromGb18030(const QByteArray& bytes);

// The bytes of a whole job: the printer reset (ESC @) and its Chinese mode (FS &), then each item.
QByteArray Encode(const QList<Item>& items);

// The bytes that open the cash drawer alone (a reset and one pulse on pin 2).
QByteArray DrawerKick();

// The status request sent before a job (DLE EOT 4: paper sensors), and what its answer means.
QByteArray PaperStatusRequest();
// True when the answer byte of PaperStatusRequest says the roll has run out.
bool PaperOut(unsigned char status);

// Command bytes, shared with the code that reads them back.
namespace cmd {
constexpr char ESC = 0x1B;
constexpr char GS = 0x1D;
constexpr char FS = 0x1C;
constexpr char DLE = 0x10;
constexpr char EOT = 0x04;
constexpr char LF = 0x0A;
} // namespace cmd

} // namespace escpos
