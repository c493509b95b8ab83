#pragma once

#include "checkout/Receipt.h"
#include "printing/PrintJob.h"

#include <QImage>

class QObject;

namespace journal {
struct Entry;
}
namespace returns {
struct Kept;
}

// One receipt on the installed text printer, with the QR picture and the sale number's barcode,
// printed off the UI thread; `done` gets the outcome on the UI thread (at once for a printer that
// prints in memory), unless `context` is gone by then.
void PrintReceiptJob(const receipt::Content& content, const QImage& picture, QObject* context,
                     printing::OutcomeHandler done);

// Tells the cashier how a print job ended and returns whether it was printed: a failure in the
// message box "打印失败", a job the printer did not confirm in the message box "打印结果未确认",
// each followed by `hint` (what the cashier can do now); a system printer's note in a toast.
bool TellPrintOutcome(const printing::Outcome& outcome, const QString& hint = {});

// After a job TellPrintOutcome called printed: the toast "打印完成" with `text`, unless the receipt was
// only saved to a file (no printer installed), which its own toast has said.
void TellPrinted(const printing::Outcome& outcome, const QString& text);

// Says how a drawer pulse went ("钱箱"), unless it was confirmed.
void TellDrawerOutcome(const printing::Outcome& outcome);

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
// is printed; for a cash refund the cash drawer opens first, and a drawer that was not confirmed
// open is said in a toast "钱箱". `done` gets what became of both on the UI thread. The return's
// state is not changed (a cash return is paid out by returns::PayOut once the drawer has opened).
void PrintReturnSlip(const journal::Entry& sale, const returns::Kept& kept,
                     std::function<void(SlipOutcome)> done);
