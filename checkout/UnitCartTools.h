#pragma once

#include <QObject>

#include <QString>
#include <functional>
#include <optional>

class QToolBar;
class QToolButton;
class QWidget;

// The cart window's tools beside the sale: hold and recall a cart, reprint a receipt, returns,
// the shift summary. Their buttons sit on the cart window's toolbar after its own.
class CartTools final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CartTools)

public:
    // `window` owns the tools and their dialogs; `refresh` reloads its cart after a cart was held
    // or recalled; `backToBarcode` gives the focus back to its barcode field after every tool.
    CartTools(QWidget* window, QToolBar* bar, std::function<void()> refresh,
              std::function<void()> backToBarcode);

    QToolButton* btn_hold;    // "挂单"
    QToolButton* btn_recall;  // "取单(N)"
    QToolButton* btn_reprint; // "重打小票"
    QToolButton* btn_return;  // "退货"
    QToolButton* btn_shift;   // "交班"

    void btn_holdClick();
    void btn_recallClick();
    void btn_reprintClick();
    void btn_returnClick();
    void btn_shiftClick();

    // Shows the number of held carts on the recall button.
    void showHeldCount();

private:
    // The note of a hold ("备注", may be empty); none when the cashier cancels.
    std::optional<QString> askHoldNote();
    // Holds the cart with its note and shows the held carts' count.
    void holdCart(const QString& note);

    QWidget* m_window;
    std::function<void()> m_refresh;
    std::function<void()> m_backToBarcode;
};

// The recall button's caption for a number of held carts.
QString RecallButtonText(int held);
