#pragma once

#include "platform/LabelTemplate.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <functional>

class QPainter;
class QPrinter;

// Label reports: a template (platform/LabelTemplate.h) describes one label page; the program fills
// its objects by name just before printing, then previews it, prints it or renders it to an image.
namespace platform {

// The report of one window, reused for every label: clear, load a template, prepare (the
// before-print fill runs on every object), then paint, preview or print.
class LabelReport
{
public:
    using BeforePrint = std::function<void(LabelObject&)>;

    // Empties the report: no page, no objects.
    void clear();
    // Loads a template file in place of the report's content. A missing file leaves the report
    // empty; a file that is not a valid template too. Returns false in both cases, with
    // errorText() saying which.
    bool loadFromFile(const QString& path);
    bool loadFromText(const QByteArray& xml, const QString& source = {});
    QString errorText() const { return m_error; }
    bool fileMissing() const { return m_missing; }
    QString source() const { return m_source; }

    void setBeforePrint(BeforePrint fill) { m_beforePrint = std::move(fill); }
    // Copies the template's objects and runs the before-print fill on each copy; the copies are
    // what is drawn. Call again after the window's fields change.
    void prepare();

    bool isEmpty() const { return m_template.pageMm.isEmpty(); }
    QSizeF pageSizeMm() const { return m_template.pageMm; }
    const LabelTemplate& labelTemplate() const { return m_template; }
    const QList<LabelObject>& prepared() const { return m_prepared; }
    // The prepared objects with this name.
    QList<LabelObject> preparedObjects(const QString& name) const;

    // What would keep the prepared page from printing as meant: barcodes their symbology refuses.
    QStringList problems() const;
    // The same, and barcodes whose box cannot hold a code that scans when printed at this
    // resolution (dots per inch of the label printer).
    QStringList problems(double printerDpi) const;

    // Draws the prepared page with its top left corner at the painter's origin, on a device of
    // `dpi` pixels per inch, for a printer of `printerDpi` dots per inch: barcodes are laid on
    // that printer's dot grid. Returns what could not be drawn (a barcode its symbology
    // refuses), empty when everything was drawn.
    QStringList paint(QPainter& painter, double dpi, double printerDpi) const;
    // The prepared page as a white image at the given resolution.
    QImage renderToImage(double dpi) const;

private:
    // A barcode's box as far as it lies on the printed page.
    QRectF barcodeBoxMm(const LabelObject& object) const;
    bool take(std::optional<LabelTemplate> parsed, const LabelTemplateReader& reader);

    LabelTemplate m_template;
    QList<LabelObject> m_prepared;
    BeforePrint m_beforePrint;
    QString m_error;
    QString m_source;
    bool m_missing = false;
};

// How a barcode fits its box on a printer: the symbol's width in modules (bars and the light
// margins kept inside the box), the largest whole number of printer dots per module that fits,
// the least a scanner reads reliably, and why it cannot be printed readably (empty when it can).
struct BarcodeFit
{
    int modules = 0;
    int moduleDots = 0;
    int minimumDots = 0;
    bool fullQuietZone = false; // the symbology's whole quiet zones (EAN-13 11 and 7 modules) fit
    QString problem;
};
BarcodeFit FitBarcode(const QString& text, const QString& symbology, double boxWidthMm, double printerDpi);

// Draws one linear barcode fitted into a box (device pixels) on the dot grid of a printer of
// `printerDpi` (`pixelsPerDot` device pixels a printer dot): every module the same whole number of
// dots, the quiet zones of FitBarcode, the bars starting on a dot, and the digits under them when
// showText is set. Returns an empty string, or why the text cannot be drawn.
QString DrawBarcode(QPainter& painter, const QRectF& box, const QString& text, const QString& symbology,
                    bool showText, double pixelsPerDot, double printerDpi);

// Why a text cannot be drawn as a barcode of this symbology; empty when it can.
QString BarcodeProblem(const QString& text, const QString& symbology);

// True when "auto" draws this text as EAN-13.
bool DrawsAsEan13(const QString& text, const QString& symbology);

// Previewing and printing labels on the label printer.
class LabelPrinter
{
public:
    static constexpr const char* Name = "LabelPrinter";
    virtual ~LabelPrinter() = default;
    // Shows the prepared report in a preview window; returns when the window is closed.
    // printerName empty = the system's default printer.
    virtual void preview(const LabelReport& report, const QString& printerName) = 0;
    // Prints the prepared report `copies` times without a dialog (nothing for 0 copies).
    // Returns an empty string, or why nothing or not everything was printed.
    virtual QString print(const LabelReport& report, int copies, const QString& printerName) = 0;
    // Dots per inch of the printer as its queue tells them (printerName empty = the system's
    // default printer); 203 when the queue does not say or there is no such printer.
    virtual int resolution(const QString& printerName) = 0;
};

// Resolution assumed for a label printer that does not report its own: the common thermal
// label printer's 203 dpi.
constexpr int DefaultLabelDpi = 203;

// The page of a label in whole points (25*15 is 71 x 42 pt). CUPS hands a label printer's driver
// a custom page in whole points; a page of the same size reaches the printer as drawn, neither
// moved nor scaled off the printer's dot grid. Across the roll the nearest point, down the roll
// never more than the label, so that a page does not run into the next label.
QSizeF LabelPagePoints(const QSizeF& labelMm);
// Sets a printer up for labels: each page is the label as it lies on the roll (25 wide by 15 high
// for a 25*15 label, LabelPagePoints), upright, without margins.
void SetUpLabelPage(QPrinter& printer, const LabelReport& report);
// Prints `copies` pages of the prepared report on a printer already set up (a label printer or a
// PDF file), its barcodes laid on the dot grid of a printer of `printerDpi`. Returns an empty
// string, or why not everything was printed.
QString PrintLabelPages(QPrinter& printer, const LabelReport& report, int copies, double printerDpi);

// The desktop's label printer: QPrinter, QPrintPreviewDialog.
LabelPrinter& systemLabelPrinter();

} // namespace platform
