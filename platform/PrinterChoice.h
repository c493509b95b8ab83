#pragma once

#include <QString>
#include <QStringList>

class QComboBox;

// Choosing a printer in a drop-down box: the system's default first (stored as an empty name),
// then the system's printers by name.
namespace platform {

// The names of the printers the system knows.
QStringList SystemPrinterNames();

// Fills the box and selects `chosen`. A printer that is not connected now stays chosen (marked
// "(未连接)"), so saving does not lose it; in an editable box a typed address (tcp://… or a
// device path) stays as typed.
void FillPrinterBox(QComboBox* box, const QStringList& names, const QString& chosen);

// The printer the box names: an item's printer name, or the typed text of an editable box.
QString ChosenPrinter(const QComboBox* box);

inline const QString DefaultPrinterText = QStringLiteral("系统默认打印机");

} // namespace platform
