#pragma once

#include <QByteArray>
#include <QString>

namespace printing {

// The way to a receipt printer spoken to directly in ESC/POS: a raw network port
// ("tcp://HOST:PORT", port 9100 when left out) or a device file ("/dev/usb/lp0").
class PrinterPort
{
public:
    static constexpr const char* Name = "PrinterPort";
    virtual ~PrinterPort() = default;
    // Sends one job. With checkPaper the printer is first asked for its paper status (a printer
    // that does not answer that is printed on anyway). Returns an empty string, or a message for
    // the cashier saying what went wrong.
    virtual QString send(const QString& target, const QByteArray& data, bool checkPaper) = 0;
};

// The installed port; the system's sockets and device files when none is installed.
PrinterPort& printerPort();

// True for a printer setting that names a printer spoken to directly (tcp://… or a device path)
// rather than a system printer.
bool IsDirectPrinter(const QString& setting);

} // namespace printing
