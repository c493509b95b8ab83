#pragma once

#include "app/OfflineResume.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// "设置离线收银密码": asked once at an online sign-in of a cashier who may sell. The PIN lets him
// resume selling for cash on this till today if it restarts while the server is away; "跳过"
// keeps nothing.
class TFormSetPin final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFormSetPin)

public:
    explicit TFormSetPin(QWidget* parent = nullptr);

    QLineEdit* edt_pin;
    QLineEdit* edt_again;
    QPushButton* btn_ok;
    QPushButton* btn_skip;

    void btn_okClick();
};

// "离线继续收银": the cashiers who may resume today, and the PIN. Accepted once a PIN is right; the
// resumed cashier is then in cashier().
class TFormResumePin final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFormResumePin)

public:
    TFormResumePin(const QList<resume::Cashier>& cashiers, QSqlDatabase db, QWidget* parent = nullptr);

    QComboBox* cbb_cashier;
    QLineEdit* edt_pin;
    QPushButton* btn_ok;
    QPushButton* btn_cancel;

    void btn_okClick();
    const resume::Cashier& cashier() const { return m_cashier; }

private:
    void refused(const resume::Attempt& attempt);

    QSqlDatabase m_db;
    resume::Cashier m_cashier;
};

// After an online sign-in (the data module open): asks the cashier for his offline PIN and keeps
// its hash, or forgets what was kept for him when he skips.
void AskOfflinePin(QWidget* parent);
