/*
 * Turns a picture into the barcodes zbar finds in it. decodeBarcodes copies the picture into a
 * packed 8-bit gray buffer, scans it with every symbology on except UPC-A, and collects each
 * symbol's type name and data. decodedTexts flattens that list into "TYPE:data" strings.
 */
#include "tests/support/Decode.h"

#include <cstring>
#include <zbar.h>

namespace testing_support {

QList<Decoded> decodeBarcodes(const QImage& image)
{
    using namespace zbar;
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    const int width = gray.width();
    const int height = gray.height();
    // QImage scan lines may be padded, so rows are copied one by one into a buffer exactly width ×
    // height bytes long, the layout zbar's Y800 format expects.
    QByteArray pixels(qsizetype(width) * height, '\0');
    for (int y = 0; y < height; ++y)
        memcpy(pixels.data() + qsizetype(y) * width, gray.constScanLine(y), size_t(width));
    zbar_image_scanner_t* scanner = zbar_image_scanner_create();
    zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 1);
    zbar_image_scanner_set_config(scanner, ZBAR_UPCA, ZBAR_CFG_ENABLE, 0);
    zbar_image_t* zimage = zbar_image_create();
    zbar_image_set_format(zimage, zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(zimage, unsigned(width), unsigned(height));
    zbar_image_set_data(zimage, pixels.constData(), unsigned(pixels.size()), nullptr);
    zbar_scan_image(scanner, zimage);
    QList<Decoded> found;
    for (const zbar_symbol_t* s = zbar_image_first_symbol(zimage); s; s = zbar_symbol_next(s))
        found.append({QString::fromLatin1(zbar_get_symbol_name(zbar_symbol_get_type(s))),
                      QString::fromUtf8(zbar_symbol_get_data(s))});
    zbar_image_destroy(zimage);
    zbar_image_scanner_destroy(scanner);
    return found;
}

QStringList decodedTexts(const QImage& image)
{
    QStringList texts;
    for (const Decoded& code : decodeBarcodes(image))
        texts.append(code.type + u':' + code.data);
    return texts;
}

} // namespace testing_support
