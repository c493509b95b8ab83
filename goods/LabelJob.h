#pragma once

#include "platform/LabelReport.h"

#include <QString>

#include <optional>

// One label job of the stock-in window: a template loaded into the report, the labels checked
// against the printer, then previewed or printed. Each step gives the text to show the clerk when
// it fails.
namespace labeljob {

// Loads `file` from the program folder's templates into a cleared report; the error when it fails.
std::optional<QString> Load(platform::LabelReport& report, const QString& programFolder, const QString& file);

// Fills the report and checks its barcodes for the printer's resolution: a barcode that cannot be
// drawn, or one whose box is too narrow to scan. The problems, one a line, when there are any.
std::optional<QString> Prepare(platform::LabelReport& report, const QString& printer);

// Prepares the labels and shows the preview; the problems when they could not be prepared.
std::optional<QString> Preview(platform::LabelReport& report, const QString& printer);

// Prepares the labels and prints `copies` of them; the problem when nothing was printed.
std::optional<QString> Print(platform::LabelReport& report, int copies, const QString& printer);

// Whether the standalone generation's fourteen-digit codes fit the barcode of every label template
// in the program folder on a label printer of `printerDpi`; where one does not, the generation
// hands out EAN-13 codes, which fit the narrowest label where fourteen digits do not.
bool TimestampCodesFit(const QString& programFolder, double printerDpi);

} // namespace labeljob
