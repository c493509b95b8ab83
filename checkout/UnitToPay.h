#pragma once

#include "checkout/WeChatPay.h"
#include "platform/Modal.h"
#include "printing/Outcome.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// The payment window: cash received with the change, or the customer's WeChat payment code;
// confirming settles the sale (pay_pay) and the receipt button prints the receipt (pay_new_print).
// Whenever it closes, the cart window empties the cart.
class TFormToPay final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFormToPay)

public:
    // Runs FormCreate.
    explicit TFormToPay(QWidget* parent = nullptr);

    QLabel* scGPPanel2;
    QLabel* scGPLabel1;
    QLineEdit* scGPEdit_sale;
    QLabel* scGPLabel2;
    QLineEdit* scGPEdit_shishou;
    QLabel* lbl4;
    QLineEdit* scGPEdit1;
    QLabel* scGPLabel4;
    QLineEdit* scGPEdit_weixin;
    QLabel* scGPLabel6;
    QLabel* lbl_poll; // which payment poll is running
    QPushButton* scGPButton_fukuan;
    QPushButton* scGPButton_xiaopiao;
    QLabel* scGPLabel3;
    QLabel* img; // the receipt's QR picture, 120 x 115, never shown

    // Number of payment polls before a WeChat payment's outcome is left unknown.
    static constexpr int PollAttempts = wechatpay::PollAttempts;
    static constexpr int PollPauseMs = wechatpay::PollPauseMs;

    void scGPEdit_shishouKeyPress(QChar& key);
    void scGPEdit_weixinKeyPress(QChar& key);
    void scGPButton_fukuanClick();
    void scGPButton_xiaopiaoClick();
    void FormCreate();
    void FormClose();

    // Settles the sale: sold lines (standalone) or the sale report (online), and the coupon.
    // False when there is nothing to settle (an empty cart).
    bool pay_pay();
    // Starts printing the receipt off the UI thread; its outcome is told, and a receipt the printer
    // confirmed closes the window (receiptPrinted follows). True when it was printed before this
    // returns (a printer that prints in memory); false while it is on its way or when it failed.
    bool pay_new_print();
    // Whether a receipt is on its way to the printer.
    bool printing() const { return m_printing; }

    void done(int result) override;

    // Whether the sale of this window has been settled.
    bool settled() const;
    const QString& saleNumber() const { return m_saleNo; }

signals:
    // The receipt's print job ended: printed or not (what happened has been told).
    void receiptPrinted(bool printed);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void cashEntry();
    void weChatEntry();
    wechatpay::Progress progress();
    // Shows what came of this sale's WeChat payment; a paid sale prints its receipt and closes.
    void showResult(const wechatpay::Result& result);
    void paid();
    // Settles or drops the payments left open (with ownOrder, this sale's own first); one whose
    // outcome is still unknown keeps this sale from being paid until the cashier confirms, in a
    // blocking question naming its amount, that the customer did not pay it.
    bool mayTakePayment(bool ownOrder);

    void receiptOutcome(const printing::Outcome& outcome);

    // Space does not start another checkout while the payment is open.
    platform::CheckoutKeyOff m_checkoutKeyOff{this};
    QString m_saleNo;
    bool m_closed = false;
    bool m_printing = false;
    bool m_printed = false;
};

// Settles or drops the WeChat payments left open by earlier sales (lost replies, a program that
// ended), polling each order once. False while an outcome is still unknown.
bool ResolveEarlierPayment(const QString& currentSaleNo = {});
