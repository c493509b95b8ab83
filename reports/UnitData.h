#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class ReportList;

// The business statistics window: sales and purchases of today, this month and this quarter, and
// the best and worst sellers; from the server online, from the local tables standalone.
class TFormData final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFormData)

public:
    explicit TFormData(QWidget* parent = nullptr);

    QLabel* scGPLabel8;
    QLineEdit* scGPEdit_day_in;
    QLabel* scGPLabel1;
    QLineEdit* scGPEdit_day_out;
    QLabel* scGPLabel6;
    QLineEdit* scGPEdit_yue_in;
    QLabel* scGPLabel2;
    QLineEdit* scGPEdit_yue_out;
    QLabel* scGPLabel3;
    QLineEdit* scGPEdit_ji_in;
    QLabel* scGPLabel7;
    QLineEdit* scGPEdit_ji_out;
    QLabel* scGPLabel4;
    ReportList* lv_top_date;
    QLabel* scGPLabel5;
    ReportList* lv_down_date;
    QPushButton* scGPButton_huoqu;
    QPushButton* scGPButton_guanbi;

    void scGPButton_huoquClick();
    void scGPButton_guanbiClick();
    // Clears both lists and all six edits, however the window is closed.
    void FormClose();

private:
    void fetchOnline();
    void fetchStandalone();
    // One ranking request; false when the fetch is to stop (the ranking came back empty).
    bool fetchRanking(const QString& path, const char* arrayKey, ReportList* list);
    // One sums request: the sales key into salesEdit and "inprice" into purchasesEdit.
    void fetchSums(const QString& path, const char* salesKey, QLineEdit* salesEdit, QLineEdit* purchasesEdit);
};

// Opens the business statistics window modally (caption "数据分析", centred on the desktop).
void OpenDataWindow(QWidget* owner);
