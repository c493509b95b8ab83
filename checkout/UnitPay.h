#pragma once

#include <QWidget>

class QLineEdit;
class QTimer;
class QTreeWidget;

// The cart window. (Placeholder until the checkout work lands: it has the controls and routines
// the workbench uses when it opens the window.)
class TFormPay final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFormPay)

public:
    explicit TFormPay(QWidget* parent = nullptr);

    QWidget* pnl1;
    QLineEdit* edt_tiaoma;
    QTreeWidget* lv_old_date;
    QTimer* tmr1;

    void delete_all();
    void Pay_Refresh();
};
