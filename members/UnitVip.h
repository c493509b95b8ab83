#pragma once

#include <QDialog>

class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;

// The member management window: add, find, redeem points, set points and delete members on the
// server. Members are named by their phone numbers, typed as digits.
class TFormVip final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFormVip)

public:
    explicit TFormVip(QWidget* parent = nullptr);

    QGroupBox* grp1;
    QLabel* lbl1;
    QLineEdit* edt_tianjia;
    QLabel* lbl2;
    QPushButton* btn_tianjia;
    QGroupBox* grp2;
    QLabel* lbl3;
    QLineEdit* edt_chazhao;
    QLabel* lbl4;
    QPushButton* btn_chazhao;
    QLabel* lbl6;
    QLineEdit* edt_duihuan;
    QLabel* lbl5;
    QPushButton* btn_duihuan;
    QLabel* lbl10;
    QLineEdit* edt_shezhi;
    QLabel* lbl9;
    QPushButton* btn_shezhi;
    QLabel* lbl_jifen;
    QGroupBox* grp4;
    QLabel* lbl7;
    QLineEdit* edt_shanchu;
    QLabel* lbl8;
    QPushButton* btn_shanchu;

    void btn_tianjiaClick();
    void btn_chazhaoClick();
    void btn_duihuanClick();
    void btn_shezhiClick();
    void btn_shanchuClick();
    // Shared key handler of the five edits: Backspace and the digits pass, every other character
    // (Enter included) is swallowed; editing and navigation keys are no characters and pass.
    static void edt_tianjiaKeyPress(QChar& key);

private:
    void FormCreate();
    void setPoints(const QString& points);
    void changePoints(const QString& current, const QString& wanted);
    void sendPoints(const QString& points, const QString& done, const QString& failed);
};

// Opens the member management window modally over its owner (the cart window).
void OpenVipWindow(QWidget* owner);
