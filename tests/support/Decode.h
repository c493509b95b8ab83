#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

namespace testing_support {

// One barcode found in a picture by zbar: its symbology's name and its data.
struct Decoded
{
    QString type;
    QString data;
};

// The barcodes zbar finds in a picture, in its order. An EAN-13 code starting with 0 is reported as
// itself, not as the UPC-A code it also is.
QList<Decoded> decodeBarcodes(const QImage& image);
// The same as texts "TYPE:data".
QStringList decodedTexts(const QImage& image);

} // namespace testing_support
