#pragma once

#include <QImage>
#include <QSize>

namespace printing {

// The receipt's QR picture made to fit its corner so that it still scans: a picture of square
// black and white modules (a QR code, at any pixel size) is redrawn at a whole number of printer
// dots per module, as large as fits; any other picture is scaled down smoothly, keeping its
// proportions. The result is no larger than `box` and is drawn at its own size.
QImage FitPicture(const QImage& picture, const QSize& box);

} // namespace printing
