/*
 * Implements the label printer double and the stock-in fixture. The double renders every preview
 * and print at its own dpi and records it. The fixture installs the double, clears the selected
 * goods and type ids, and builds each window with the program folder and the same preparation the
 * workbench uses.
 */
#include "tests/goods/GoodsTestSupport.h"

#include "goods/GoodsValues.h"
#include "goods/UnitEnter.h"

#include <QTest>

namespace goods_testing {

void RecordingLabelPrinter::preview(const platform::LabelReport& report, const QString& printerName)
{
    // Previews are recorded with 0 copies; the image is rendered at dpi, the same value that
    // resolution() reports.
    jobs.append({true, 0, printerName, report.source(), report.prepared(), report.renderToImage(dpi)});
}

QString RecordingLabelPrinter::print(const platform::LabelReport& report, int copies,
                                     const QString& printerName)
{
    jobs.append({false, copies, printerName, report.source(), report.prepared(), report.renderToImage(dpi)});
    // Returns failure as the test set it, so a test can make printing fail with a text of its
    // choosing.
    return failure;
}

QString programFolder()
{
    // A compile-time definition; the templates are read from its src folder.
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
    // Replacing the pointer destroys any earlier window, so each open() builds a fresh one that
    // reads the config again.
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
