#pragma once

#include "printing/Outcome.h"

#include <QByteArray>
#include <QString>

namespace printing {

// How long the way to a receipt printer waits before it gives up: for the connection, for the
// printer to take more of the job, and for the printer to answer a status request.
struct PortTimeouts
{
    int connectMs = 3000;
    int writeMs = 5000;
    int statusMs = 2000;
};

// The way to a receipt printer spoken to directly in ESC/POS: a raw network port
// ("tcp://HOST:PORT", port 9100 when left out) or a device file ("/dev/usb/lp0"). It blocks, so it
// is used off the UI thread.
class PrinterPort
{
public:
    static constexpr const char* Name = "PrinterPort";
    virtual ~PrinterPort() = default;
    // Sends one job. With checkPaper the printer is first asked for its paper status and an empty
    // roll stops the job. After the job the printer is asked for its status again: only its
    // answer confirms that it read every byte (a plain file needs no answer).
    virtual Outcome send(const QString& target, const QByteArray& data, bool checkPaper,
                         const PortTimeouts& timeouts) = 0;
};

// The installed port; the system's sockets and device files when none is installed.
PrinterPort& printerPort();

// True for a printer setting that names a printer spoken to directly (tcp://… in any case, or a
// device path) rather than a system printer.
bool IsDirectPrinter(const QString& setting);

// What a system error means, in Chinese, for a message to the cashier.
QString SystemErrorText(int error);

} // namespace printing
