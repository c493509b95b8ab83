#pragma once

#include "checkout/Journal.h"

#include <QDialog>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTreeWidget;

// "退货": a sale opened by its number (scanned from the receipt or typed), the quantities to
// return chosen per line, and the refund in cash (the drawer opens) or, for a WeChat sale
// online, back through the payment service.
class TFormReturn final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFormReturn)

public:
    explicit TFormReturn(QWidget* parent = nullptr);

    QLineEdit* edt_saleno;
    QLabel* lbl_sale;
    QTreeWidget* lv_lines;
    QLabel* lbl_refund;
    QPushButton* btn_cash;   // "现金退款"
    QPushButton* btn_wechat; // "微信退款"

    void edt_salenoReturn();
    void btn_cashClick();
    void btn_wechatClick();

    // The spin box of a list row: the quantity to return.
    QSpinBox* quantityBox(int row) const;

private:
    // The sale of that number the cashier may return goods of (the server is asked for another
    // till's); none, with the reason said, otherwise.
    std::optional<journal::Entry> findSale(const QString& number);
    // Hands out, with the cashier's yes, the cash of the sale's returns the server has confirmed.
    void payOutConfirmedReturns(const QString& saleNo);
    void showSale();
    void showRefund();
    void refund(const QString& method);
    // Makes the refund of a return the server has taken (or a standalone one): its slip is printed
    // and, for cash, the drawer opens and the cash is handed out; then the return is done.
    void finishReturn(const QString& returnNo);
    // Shows the sale again as the journal has it now.
    void refresh();

    std::optional<journal::Entry> m_sale;
};
