#pragma once

#include "checkout/HeldCarts.h"

#include <QDialog>

class QPushButton;
class QTreeWidget;

// The held carts "取单": their number, time, cashier, note and amount; the chosen one comes back
// into the (empty) cart at the current prices, and the cashier is told which prices changed and
// which goods are gone.
class TFormHeld final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFormHeld)

public:
    explicit TFormHeld(QWidget* parent = nullptr);

    QTreeWidget* lv_held;
    QPushButton* btn_recall; // "取回"

    void btn_recallClick();
    // Lists the held carts.
    void Held_Refresh();

private:
    // Tells the cashier how the recall of a held cart went; a recalled cart closes the window.
    void tellRecall(qint64 number, const held::Recalled& recalled);
};
