#pragma once

#include "checkout/Receipt.h"

#include <QImage>

namespace journal {
struct Entry;
}
namespace returns {
struct Kept;
}

// One receipt on the installed text printer, with the QR picture and the sale number's barcode.
// False when the printer failed (the error has been shown in a message box).
bool PrintReceiptJob(const receipt::Content& content, const QImage& picture);

// A journal sale's receipt as it was printed at the sale, marked as printed again, with each of
// its returns under it and what is left paid after them; the QR block follows the receipt
// settings when their picture can be read (never asking or changing them).
receipt::Content ReprintContent(const journal::Entry& sale, const QString& configPath, QImage* picture);

// What became of a return's slip and, for a cash refund, of the cash drawer.
struct SlipOutcome
{
    bool printed = false;      // the slip was printed (false: the printer failed, the error was shown)
    bool drawerOpened = false; // cash: the drawer was opened without a fault (never for WeChat)
};

// Prints the slip of a kept return (receipt::ReturnSlipOf) on the receipt printer, as a receipt
// is printed; for a cash refund the cash drawer opens first, and a drawer that does not open is
// said in a toast "钱箱". The return's state is not changed (a cash return is paid out by
// returns::PayOut once the drawer has opened).
SlipOutcome PrintReturnSlip(const journal::Entry& sale, const returns::Kept& kept);
