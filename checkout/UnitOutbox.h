#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QTreeWidget;

// "待上传销售": the sale reports still waiting for the server's confirmation, with what the server
// said last and when each is tried again. Anyone may send them now; only the owner may drop one,
// on purpose and after a confirmation, since a dropped report never reaches the server.
class TFormOutbox final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFormOutbox)

public:
    explicit TFormOutbox(QWidget* parent = nullptr);

    QLabel* lbl_count;
    QTreeWidget* lv_waiting;
    QPushButton* btn_retry;
    QPushButton* btn_drop;

    QLabel* lbl_attention;
    QTreeWidget* lv_attention; // refused returns and payments due back
    QPushButton* btn_resend;
    QPushButton* btn_cancel;

    void btn_retryClick();
    void btn_dropClick();
    void btn_resendClick();
    void btn_cancelClick();
    // Reloads the list from the outbox.
    void Outbox_Refresh();

private:
    QString selectedReturn() const;
};

// The caption of the cart window's button: the number of waiting reports.
QString OutboxButtonText(int waiting);
