#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
class ReportList;
namespace staffranking {
struct StaffRanking;
}

// The staff sales ranking window: the sales of each staff account in the current day, month or
// quarter, as the server computes them.
class TFormSell final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFormSell)

public:
    explicit TFormSell(QWidget* parent = nullptr);

    QLabel* Label1;
    QComboBox* ComboBox_type;
    QPushButton* Button_paiming;
    ReportList* lv_old_date;

    void Button_paimingClick();

private:
    QString chosenPeriodPath();
    void showRanking(const staffranking::StaffRanking& ranking);
};

// Opens the staff sales ranking window modally (caption "营业分析统计", centred on the desktop).
void OpenSellWindow(QWidget* owner);
