#pragma once

#include "printing/Outcome.h"
#include "printing/PrinterPort.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>
#include <stdexcept>

namespace printing {

// A printer failure (no device, a job that cannot start or finish); the text is the printer's own.
class PrinterError : public std::runtime_error
{
public:
    explicit PrinterError(const QString& text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromUtf8(what()); }
};

// The part of a job that puts it on paper: it may block, and runs on the printing thread
// (printing/PrintJob.h). Empty: nothing is left to do.
using Delivery = std::function<Outcome()>;

// The receipt printer as a text device: lines written one under the other from the top of the
// page, in a font whose name and size can change between lines, and a picture drawn at a place
// on the page. One job runs from begin() to end().
class TextPrinter
{
public:
    static constexpr const char* Name = "TextPrinter";
    virtual ~TextPrinter() = default;

    // Starts a job; the font is the receipt font at its initial size.
    virtual void begin() = 0;
    virtual void setFontName(const QString& family) = 0;
    virtual void setFontSize(int points) = 0;
    // Printed width of a text in printer pixels, in the current font.
    virtual int textWidth(const QString& text) = 0;
    // The printable width of a line in printer pixels.
    virtual int pageWidth() = 0;
    virtual void writeLine(const QString& text) = 0;
    // Columns of the normal font on a line: 32 on a 58 mm roll, 48 on an 80 mm one.
    virtual int columns() { return 32; }
    // A line centred on the paper.
    virtual void writeCentredLine(const QString& text) { writeLine(text); }
    // Draws a picture stretched into a rectangle of printer pixels.
    virtual void drawImage(const QRect& target, const QImage& image) = 0;
    // Puts a picture (a barcode) on a line of its own below the last line, centred, at one printer
    // pixel a picture pixel. A printer that cannot draw pictures leaves it out.
    virtual void writeImage(const QImage& image) { (void)image; }
    // Ends the job and sends it to the printer. Throws PrinterError when the job fails; a job
    // that was begun is always closed, also after a failure.
    virtual void end() = 0;
    // Closes a job without printing it (after an error between begin and end).
    virtual void abort() = 0;
    // Ends the job like end(), but leaves the sending to the delivery it returns, to be run off
    // the UI thread. Printers that finish at once (in memory) end here and return none.
    virtual Delivery finish()
    {
        end();
        return {};
    }
    // The pulse that opens the cash drawer on the printer's kick port, for a printer spoken to
    // directly (none for a system printer, which has no kick port of ours). Its outcome is done
    // only when the printer confirmed it read the pulse.
    virtual Delivery cashDrawer() { return {}; }
};

// The installed text printer. The real platform installs systemTextPrinter(); where nothing was
// installed (tools and tests without the real platform), that one is installed and used.
TextPrinter& textPrinter();

// Where receipts go: the receipt printer, a system printer's name (empty = the system's default
// printer, or a PDF file in src/receipts/ below the working directory when no printer is
// installed) or a printer spoken to directly in ESC/POS: "tcp://HOST:PORT" (a raw network port)
// or a device path such as "/dev/usb/lp0"; and the roll's width in millimetres.
struct ReceiptTarget
{
    QString printer;
    int paperMm = 58;
    PortTimeouts timeouts; // for a printer spoken to directly
};

// The receipt target of a configuration file: section "printer", key "receipt" (trimmed), and
// the roll width (receiptPaperWidthMm). Without a configuration, the default printer and 58 mm.
ReceiptTarget configuredReceiptTarget(const QString& configPath);

// A receipt printer that asks `target` where each job goes when the job begins, so a printer
// chosen in the receipt settings prints the next receipt.
std::unique_ptr<TextPrinter> newReceiptPrinter(std::function<ReceiptTarget()> target);

// The desktop's receipt printer, printing where the program's configuration says at every job.
TextPrinter& systemTextPrinter();

// The font family receipts are printed in: "宋体" where present, else a Chinese font of the system
// (a monospaced one where there is one).
QString receiptFontFamily();

// Receipt roll width in millimetres from the configuration (section "Receipt", key "paper":
// 58 or 80; anything else gives 58).
int receiptPaperWidthMm(const QString& configPath);

} // namespace printing
