#pragma once

#include <QImage>
#include <QStringList>

namespace checkout_test {

// The codes zbar finds in a picture: "TYPE:data" each.
QStringList DecodeBarcodes(const QImage& image);

} // namespace checkout_test
