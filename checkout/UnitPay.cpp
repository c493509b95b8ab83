#include "checkout/UnitPay.h"

#include <QLineEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

TFormPay::TFormPay(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    pnl1 = new QWidget(this);
    auto* inner = new QVBoxLayout(pnl1);
    edt_tiaoma = new QLineEdit(pnl1);
    lv_old_date = new QTreeWidget(pnl1);
    lv_old_date->setColumnCount(6);
    inner->addWidget(edt_tiaoma);
    inner->addWidget(lv_old_date);
    layout->addWidget(pnl1);
    tmr1 = new QTimer(this);
}

void TFormPay::delete_all() {}

void TFormPay::Pay_Refresh() {}
