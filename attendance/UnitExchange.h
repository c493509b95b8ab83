#pragma once

#include <QDialog>
#include <QStringList>

class QComboBox;
class QLabel;
class QPushButton;
class ReportList;

// The attendance window: clock in and out on the server, list one's own attendance records, and
// for the owner the staff list and the records of one staff member.
class TFormExchange final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFormExchange)

public:
    explicit TFormExchange(QWidget* parent = nullptr);

    QPushButton* Button_daka;
    QLabel* Label_daka;
    QPushButton* Button_exit;
    QPushButton* Button_chaxun;
    QLabel* Label19;
    QComboBox* cbb_chaxun;
    QPushButton* Button_kaishichaxun;
    QPushButton* Button_mingdan;
    ReportList* lv_old_date;

    void Button_dakaClick();
    void Button_exitClick();
    void Button_chaxunClick();
    void Button_kaishichaxunClick();
    void Button_mingdanClick();

    // The clock status line: "打卡状态:" + state, red when clocked in.
    void setClockState(const QString& state, bool clockedIn);
    // The opening's steps after creation: the owner's controls and today's clock status.
    void prepareForUser();

private:
    // Fills the record list from a pcQueryLog reply.
    void showRecords(const QString& reply);
    void endShift();
    void showStaff(const QStringList& staff);
};

// Opens the attendance window modally over the main window (its toolbar's "交 换 班").
void OpenAttendance(QWidget* mainWindow);
