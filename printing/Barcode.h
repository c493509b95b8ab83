#pragma once

#include <QImage>
#include <QString>

namespace printing {

// A Code 128 barcode as a black-and-white picture for the receipt printer: bars of whole dots
// (as wide as fit the width, at most three dots a module), ten modules of quiet zone on either
// side, the given height. A null image when the text cannot be encoded or does not fit.
QImage Code128Image(const QString& text, int maxWidthDots, int heightDots);

} // namespace printing
