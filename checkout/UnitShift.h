#pragma once

#include "checkout/Shift.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// "交班小结": the shift's figures from the sale journal, the counted cash typed in with its
// difference to the cash expected in the drawer; saving keeps the summary (the next shift starts
// there) and prints it on the receipt printer.
class TFormShift final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFormShift)

public:
    TFormShift(const shift::Summary& summary, QWidget* parent = nullptr);

    QLabel* lbl_summary;
    QLineEdit* edt_counted;
    QLabel* lbl_difference;
    QPushButton* btn_save; // "保存并打印"

    void edt_countedChanged();
    void btn_saveClick();

private:
    shift::Summary m_summary;
};

// Shows the current shift's summary. Without any sale or return in the shift only when asked for
// (always). True when the summary was kept, or there was nothing to summarise.
bool RunShiftSummary(QWidget* parent, bool always);

// Asks for the opening float before the first sale of a shift (once; cancelling enters 0).
void AskOpeningFloat(QWidget* parent);
