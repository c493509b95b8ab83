#include "printing/Picture.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace printing {

namespace {

// The picture as black (true) and white pixels.
std::vector<std::vector<bool>> blackPixels(const QImage& picture)
{
    const QImage gray = picture.convertToFormat(QImage::Format_Grayscale8);
    std::vector<std::vector<bool>> black(size_t(gray.height()), std::vector<bool>(size_t(gray.width())));
    for (int y = 0; y < gray.height(); ++y)
        for (int x = 0; x < gray.width(); ++x)
            black[size_t(y)][size_t(x)] = gray.constScanLine(y)[x] < 128;
    return black;
}

// The square grid of modules, one pixel each, when the picture is one (a QR code, 21 to 177
// modules across, saved at any pixel size): the fewest modules across for which nearly as many
// pixels have the colour of their module's centre as for the best fit. Pixels of smoothing at
// module edges make up the rest.
QImage moduleGrid(const QImage& picture)
{
    const int w = picture.width();
    const int h = picture.height();
    if (w < 21 || std::abs(w - h) > w / 50)
        return {};
    const std::vector<std::vector<bool>> black = blackPixels(picture);
    const int step = std::max(1, w / 240);
    const auto centre = [&](int across, int i, int j) {
        const double m = double(w) / across;
        return bool(
            black[size_t(std::min(h - 1, int((j + 0.5) * m)))][size_t(std::min(w - 1, int((i + 0.5) * m)))]);
    };
    std::vector<double> misfit(178, 1.0);
    double best = 1.0;
    qint64 blackSeen = 0;
    qint64 seen = 0;
    for (int y = 0; y < h; y += step)
        for (int x = 0; x < w; x += step, ++seen)
            blackSeen += black[size_t(y)][size_t(x)] ? 1 : 0;
    if (blackSeen * 5 < seen || blackSeen * 5 > seen * 4)
        return {};
    for (int across = 21; across <= std::min(177, w); ++across) {
        const double m = double(w) / across;
        // Pixels at a module's edge may be smoothed grey: only those a pixel inside are compared.
        const double margin = m >= 4 ? 1.0 : 0.0;
        const auto inside = [&](int p) {
            const double at = p + 0.5 - std::floor((p + 0.5) / m) * m;
            return at >= margin && m - at >= margin;
        };
        qint64 wrong = 0;
        qint64 compared = 0;
        for (int y = 0; y < h; y += step) {
            if (!inside(y))
                continue;
            for (int x = 0; x < w; x += step) {
                if (!inside(x))
                    continue;
                ++compared;
                wrong += black[size_t(y)][size_t(x)] !=
                         centre(across, std::min(across - 1, int(x / m)), std::min(across - 1, int(y / m)));
            }
        }
        misfit[size_t(across)] = compared > 0 ? double(wrong) / double(compared) : 1.0;
        best = std::min(best, misfit[size_t(across)]);
    }
    if (best > 0.02)
        return {};
    for (int across = 21; across <= std::min(177, w); ++across) {
        if (misfit[size_t(across)] > best + 0.01)
            continue;
        QImage grid(across, across, QImage::Format_Grayscale8);
        for (int j = 0; j < across; ++j)
            for (int i = 0; i < across; ++i)
                grid.scanLine(j)[i] = centre(across, i, j) ? 0 : 255;
        return grid;
    }
    return {};
}

} // namespace

QImage FitPicture(const QImage& picture, const QSize& box)
{
    if (picture.isNull() || box.isEmpty())
        return {};
    const QImage grid = moduleGrid(picture);
    if (!grid.isNull()) {
        const int dots = std::min(box.width() / grid.width(), box.height() / grid.height());
        if (dots >= 1)
            return grid.scaled(grid.size() * dots, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
    if (picture.width() <= box.width() && picture.height() <= box.height())
        return picture;
    return picture.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace printing
