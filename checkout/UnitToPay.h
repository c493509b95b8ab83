#pragma once

#include "checkout/PaymentOrder.h"

#include <QDialog>

class QLabel;

// What the server said of a WeChat order: paid, final without payment, or not known yet.
using PollOutcome = payorder::Outcome;
PollOutcome pollOrder(payorder::Order& order, int attempts, QLabel* progress);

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
    // FormDestroy.
    ~TFormToPay() override;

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

    // Number of payment polls before a WeChat payment is given up.
    static constexpr int PollAttempts = 36;
    static constexpr int PollPauseMs = 1000;

    void scGPEdit_shishouKeyPress(QChar& key);
    void scGPEdit_weixinKeyPress(QChar& key);
    void scGPButton_fukuanClick();
    void scGPButton_xiaopiaoClick();
    void FormCreate();
    void FormClose();

    // Settles the sale: sold lines (standalone) or the sale report (online), and the coupon.
    // False when there is nothing to settle (an empty cart).
    bool pay_pay();
    // Prints the receipt. False when the printer failed (the error has been shown).
    bool pay_new_print();

    void done(int result) override;

    // Whether the sale of this window has been settled.
    bool settled() const;
    const QString& saleNumber() const { return m_saleNo; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void cashEntry();
    void weChatEntry();
    // Settles the sale of this window once its WeChat order is paid: settlement, receipt, close.
    void settlePaid();
    void finishPolling(PollOutcome outcome);
    void paymentFailed();
    // Resolves the till's open WeChat order before anything else may charge or settle: true when
    // this sale may be paid now (false: it was settled by that order, or the order's outcome is
    // still unknown, which the cashier has been told). An earlier sale's unknown order keeps a
    // new WeChat payment back but not cash.
    bool resolveOpenOrder(bool forCash);

    QString m_saleNo;
    bool m_closed = false;
};

// Settles or drops a WeChat payment left open by an earlier sale (lost replies, a program that
// ended), polling its order once. False while its outcome is still unknown.
bool ResolveEarlierPayment(const QString& currentSaleNo = {});
