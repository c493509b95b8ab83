#pragma once

#include <QDialog>

class QDateTimeEdit;
class QLineEdit;
class QPushButton;
class QTreeWidget;

// "重打小票": a sale of the journal found by its number (typed or scanned), by time, or the last
// one, and its receipt printed again, marked as a reprint. Nothing else happens: no drawer, no
// stock, no sale.
class TFormReprint final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFormReprint)

public:
    explicit TFormReprint(QWidget* parent = nullptr);

    QLineEdit* edt_saleno;
    QPushButton* btn_last; // "最近一笔"
    QDateTimeEdit* dt_from;
    QDateTimeEdit* dt_to;
    QPushButton* btn_query; // "按时间查询"
    QTreeWidget* lv_sales;
    QPushButton* btn_print; // "重打"

    void edt_salenoReturn();
    void btn_lastClick();
    void btn_queryClick();
    void btn_printClick();

private:
    void showSales(const QList<struct SaleRow>& rows);
};
