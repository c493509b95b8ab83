/*
 * Fills a printer drop-down and reads the choice back; each item's data holds the printer name,
 * empty for the system default, and ChosenPrinter relies on that.
 */
#include "platform/PrinterChoice.h"

#include <QComboBox>
#include <QPrinterInfo>

namespace platform {

QStringList SystemPrinterNames()
{
    return QPrinterInfo::availablePrinterNames();
}

void FillPrinterBox(QComboBox* box, const QStringList& names, const QString& chosen)
{
    // Clearing and refilling the box emit no change signals.
    const QSignalBlocker quiet(box);
    box->clear();
    box->addItem(DefaultPrinterText, QString());
    for (const QString& name : names)
        box->addItem(name, name);
    if (chosen.isEmpty()) {
        box->setCurrentIndex(0);
        return;
    }
    if (box->findData(chosen) < 0) {
        if (box->isEditable()) {
            box->setEditText(chosen);
            return;
        }
        box->addItem(chosen + QStringLiteral(" (未连接)"), chosen);
    }
    box->setCurrentIndex(box->findData(chosen));
}

QString ChosenPrinter(const QComboBox* box)
{
    const QString text = box->currentText().trimmed();
    if (box->isEditable()) {
        const int index = box->findText(text);
        // A text matching an item's label gives that item's data, so the default entry's label
        // gives the empty name and a "(未连接)" label gives the bare printer name.
        return index >= 0 ? box->itemData(index).toString() : text;
    }
    return box->currentData().toString();
}

} // namespace platform
