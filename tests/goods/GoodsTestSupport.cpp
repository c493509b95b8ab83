#include "tests/goods/GoodsTestSupport.h"

#include "goods/GoodsValues.h"
#include "goods/UnitEnter.h"

#include <QTest>
#include <zbar.h>

using namespace zbar;

namespace goods_testing {

QList<Decoded> decodeBarcodes(const QImage& image)
{
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    const int width = gray.width();
    const int height = gray.height();
    QByteArray pixels(qsizetype(width) * height, '\0');
    for (int y = 0; y < height; ++y)
        memcpy(pixels.data() + qsizetype(y) * width, gray.constScanLine(y), size_t(width));
    zbar_image_scanner_t* scanner = zbar_image_scanner_create();
    zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 1);
    // An EAN-13 code starting with 0 is reported as itself, not as the UPC-A code it also is.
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

void RecordingLabelPrinter::preview(const platform::LabelReport& report, const QString& printerName)
{
    jobs.append({true, 0, printerName, report.source(), report.prepared(), report.renderToImage(dpi)});
}

QString RecordingLabelPrinter::print(const platform::LabelReport& report, int copies,
                                     const QString& printerName)
{
    jobs.append({false, copies, printerName, report.source(), report.prepared(), report.renderToImage(dpi)});
    return failure;
}

QString programFolder()
{
    return QStringLiteral(KOVORA_SOURCE_DIR);
}

StockInTest::StockInTest()
{
    platform::install<platform::LabelPrinter>(&labels);
    SelectedPid.clear();
    SelectedTypeId.clear();
}

StockInTest::~StockInTest()
{
    window.reset();
    platform::install<platform::LabelPrinter>(nullptr);
}

TFormEnter& StockInTest::open()
{
    window = std::make_unique<TFormEnter>();
    window->setProgramFolder(programFolder());
    window->PrepareForUser();
    return *window;
}

void StockInTest::type(QWidget* field, const QString& text)
{
    QTest::keyClicks(field, text);
}

void StockInTest::pressEnter(QWidget* field)
{
    QTest::keyClick(field, Qt::Key_Return);
}

} // namespace goods_testing
