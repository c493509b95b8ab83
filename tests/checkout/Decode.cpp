/*
 * Finds the barcodes in a picture using the zbar C library and returns each symbol as "TYPE:data",
 * in the order zbar reports them. The picture is converted to 8-bit gray and packed into one
 * contiguous Y800 buffer before scanning.
 */
#include "tests/checkout/Decode.h"

#include <cstring>
#include <zbar.h>

namespace checkout_test {

QStringList DecodeBarcodes(const QImage& image)
{
    using namespace zbar;
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    QByteArray pixels(qsizetype(gray.width()) * gray.height(), '\0');
    // QImage pads each scanline to four bytes, so rows are copied one by one to make width ×
    // height bytes with no padding.
    for (int y = 0; y < gray.height(); ++y)
        memcpy(pixels.data() + qsizetype(y) * gray.width(), gray.constScanLine(y), size_t(gray.width()));
    zbar_image_scanner_t* scanner = zbar_image_scanner_create();
    // Every symbology is enabled, so an unexpected barcode type shows up in the result instead of
    // being ignored.
    zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 1);
    zbar_image_t* zimage = zbar_image_create();
    zbar_image_set_format(zimage, zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(zimage, unsigned(gray.width()), unsigned(gray.height()));
    // With no cleanup handler, the QByteArray keeps ownership of the pixels and must outlive the
    // zbar image, which it does until the return.
    zbar_image_set_data(zimage, pixels.constData(), unsigned(pixels.size()), nullptr);
    zbar_scan_image(scanner, zimage);
    QStringList found;
    for (const zbar_symbol_t* s = zbar_image_first_symbol(zimage); s; s = zbar_symbol_next(s))
        found.append(QString::fromLatin1(zbar_get_symbol_name(zbar_symbol_get_type(s))) + u':' +
                     QString::fromUtf8(zbar_symbol_get_data(s)));
    zbar_image_destroy(zimage);
    zbar_image_scanner_destroy(scanner);
    return found;
}

} // namespace checkout_test
