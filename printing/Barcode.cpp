/*
 * Encodes text as Code 128 with zint and draws the bars into a 1-bit image for a given height.
 * Each module is 1 to 3 dots wide, the widest that fits, with ten blank modules on each side. A
 * null image means encoding failed or the code cannot fit.
 */
#include "printing/Barcode.h"

#include <memory>
#include <vector>
#include <zint.h>

namespace printing {

namespace {

struct SymbolDeleter
{
    void operator()(zint_symbol* symbol) const { ZBarcode_Delete(symbol); }
};

constexpr int kQuietModules = 10;
constexpr int kMaxModuleDots = 3;

} // namespace

QImage Code128Image(const QString& text, int maxWidthDots, int heightDots)
{
    const QByteArray data = text.toUtf8();
    // The deleter frees the zint symbol on every return path.
    std::unique_ptr<zint_symbol, SymbolDeleter> symbol(ZBarcode_Create());
    symbol->symbology = BARCODE_CODE128;
    symbol->input_mode = UNICODE_MODE;
    symbol->show_hrt = 0;
    const int result = ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char*>(data.constData()),
                                       int(data.size()));
    if (result >= ZINT_ERROR || symbol->width <= 0 || symbol->rows < 1 || heightDots < 1)
        return {};
    const int modules = symbol->width + 2 * kQuietModules;
    // For a 90-module symbol, 110 modules in all: 384 dots allow 3 dots per module, 200 allow 1,
    // and 100 allow 0, which gives a null image.
    const int moduleDots = std::min(kMaxModuleDots, maxWidthDots / modules);
    if (moduleDots < 1)
        return {};
    QImage image(modules * moduleDots, heightDots, QImage::Format_Mono);
    image.setColor(0, qRgb(255, 255, 255));
    image.setColor(1, qRgb(0, 0, 0));
    image.fill(0);
    for (int m = 0; m < symbol->width; ++m) {
        // Reads row 0 only, bit m & 7 of byte m / 8, as this loop tests it.
        if (!((symbol->encoded_data[0][m >> 3] >> (m & 7)) & 1))
            continue;
        const int x0 = (kQuietModules + m) * moduleDots;
        for (int y = 0; y < heightDots; ++y)
            for (int x = x0; x < x0 + moduleDots; ++x)
                image.setPixel(x, y, 1);
    }
    return image;
}

} // namespace printing
