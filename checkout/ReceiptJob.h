#pragma once

#include "checkout/Receipt.h"

#include <QImage>

namespace journal {
struct Entry;
}

// One receipt on the installed text printer, with the QR picture and the sale number's barcode.
// False when the printer failed (the error has been shown in a message box).
bool PrintReceiptJob(const receipt::Content& content, const QImage& picture);

// A journal sale's receipt as it was printed at the sale, marked as printed again; the QR block
// follows the receipt settings when their picture can be read (never asking or changing them).
receipt::Content ReprintContent(const journal::Entry& sale, const QString& configPath, QImage* picture);
