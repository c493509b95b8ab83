#pragma once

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
    void pay_pay();
    // Prints the receipt. False when the printer failed (the error has been shown).
    bool pay_new_print();

    void done(int result) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void cashEntry();
    void weChatEntry();
    // Waits between polls with the window painting; user input waits until the polling ends.
    void pause(int ms);

    bool m_closed = false;
};
