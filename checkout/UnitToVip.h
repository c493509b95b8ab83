#pragma once

#include "services/Currency.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// The member and coupon step "会员输入" between the cart and the payment window: the customer's
// member number gives member prices, a coupon a reduction; the step works out the amount payable
// and opens the payment window.
class TFormToVip final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFormToVip)

public:
    explicit TFormToVip(QWidget* parent = nullptr);

    QLabel* lbl1;
    QLineEdit* edt_vip;
    QLabel* lbl2;
    QLabel* Label1;
    QLineEdit* Edit_youhuijuan;
    QLabel* Label2;
    QPushButton* scGPButton1;

    void edt_vipKeyPress(QChar& key);
    void Edit_youhuijuanKeyPress(QChar& key);
    void scGPButton1Click();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // A typed member or coupon was confirmed with Enter (looked up); otherwise the cashier is told
    // and the field takes the focus.
    bool entriesConfirmed();
    void memberEntry();
    void couponEntry();
    // Opens the payment window with an amount, then closes the step.
    void openPayment(const QString& caption, Currency payable, const QString& closingText,
                     bool couponToast = false);
};

// Regular and member totals of the cart as the two Enter paths compute them (sums of the line
// amounts) and as the jump button does (sums of unit price times quantity).
void ComputeTotalsFromLineAmounts();
void ComputeTotalsFromUnitPrices();
