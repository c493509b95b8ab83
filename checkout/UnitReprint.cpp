/*
 * Finds journal sales by a typed or scanned number, by a time range, or as the most recent one,
 * lists them, and prints the chosen sale's receipt again. Every lookup ends in showSales, which
 * refills the list and selects its first row, so btn_printClick can act on the current item
 * without a click. Printing looks the sale up again by the number in the first column and hands
 * the reprint content to the print job, whose callback reports the outcome.
 */
#include "checkout/UnitReprint.h"

#include "app/Session.h"
#include "checkout/Journal.h"
#include "checkout/ReceiptJob.h"
#include "platform/Guard.h"
#include "platform/InputGate.h"
#include "platform/Platform.h"
#include "platform/Skin.h"
#include "services/UDm.h"

#include <QDateTimeEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

// One list row, its texts in the order of the list's columns.
struct SaleRow
{
    QString saleNo;
    QString soldAt;
    QString cashier;
    QString method;
    QString payable;
};

namespace {

// Any payment method other than WeChat is shown as cash.
SaleRow rowOf(const journal::Entry& e)
{
    return SaleRow{e.saleNo, e.soldAt, e.cashier,
                   e.method == journal::WeChat ? QStringLiteral("微信") : QStringLiteral("现金"),
                   e.payable.toText()};
}

} // namespace

TFormReprint::TFormReprint(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TFormReprint"));
    setWindowTitle(QStringLiteral("重打小票"));
    setStyleSheet(platform::skin::CheckoutDialog());
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("销售单号:"), this), 0, 0);
    edt_saleno = new QLineEdit(this);
    edt_saleno->setObjectName(QStringLiteral("edt_saleno"));
    platform::markScanField(edt_saleno);
    edt_saleno->setPlaceholderText(QStringLiteral("扫描小票上的条码或输入单号,回车"));
    edt_saleno->setMinimumWidth(320);
    grid->addWidget(edt_saleno, 0, 1, 1, 3);
    btn_last = new QPushButton(QStringLiteral("最近一笔"), this);
    btn_last->setObjectName(QStringLiteral("btn_last"));
    grid->addWidget(btn_last, 0, 4);
    grid->addWidget(new QLabel(QStringLiteral("时间:"), this), 1, 0);
    const QDateTime now = platform::clock().now();
    // The range runs from midnight today to one minute past now, so a sale just made falls inside;
    // at 14:30 the range is 00:00 to 14:31, and the display format shows only minutes.
    dt_from = new QDateTimeEdit(QDateTime(now.date(), QTime(0, 0)), this);
    dt_to = new QDateTimeEdit(now.addSecs(60), this);
    for (QDateTimeEdit* edit : {dt_from, dt_to})
        edit->setDisplayFormat(QStringLiteral("yyyy/MM/dd HH:mm"));
    grid->addWidget(dt_from, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("至"), this), 1, 2);
    grid->addWidget(dt_to, 1, 3);
    btn_query = new QPushButton(QStringLiteral("按时间查询"), this);
    btn_query->setObjectName(QStringLiteral("btn_query"));
    grid->addWidget(btn_query, 1, 4);
    layout->addLayout(grid);
    lv_sales = new QTreeWidget(this);
    lv_sales->setObjectName(QStringLiteral("lv_sales"));
    lv_sales->setHeaderLabels({QStringLiteral("销售单号"), QStringLiteral("时间"), QStringLiteral("收银员"),
                               QStringLiteral("付款方式"), QStringLiteral("应付款")});
    lv_sales->setRootIsDecorated(false);
    lv_sales->setMinimumSize(680, 240);
    lv_sales->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(lv_sales);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btn_print = new QPushButton(QStringLiteral("重打"), this);
    btn_print->setObjectName(QStringLiteral("btn_print"));
    buttons->addWidget(btn_print);
    layout->addLayout(buttons);
    connect(edt_saleno, &QLineEdit::returnPressed, this,
            platform::Guarded(this, &TFormReprint::edt_salenoReturn));
    connect(btn_last, &QPushButton::clicked, this, platform::Guarded(this, &TFormReprint::btn_lastClick));
    connect(btn_query, &QPushButton::clicked, this, platform::Guarded(this, &TFormReprint::btn_queryClick));
    connect(btn_print, &QPushButton::clicked, this, platform::Guarded(this, &TFormReprint::btn_printClick));
    // With no auto-default button, Return in the number field fires only returnPressed and never
    // presses a button of the dialog.
    for (QPushButton* button : {btn_last, btn_query, btn_print})
        button->setAutoDefault(false);
    edt_saleno->setFocus();
}

// Selecting the first row lets a single found sale be reprinted at once.
void TFormReprint::showSales(const QList<SaleRow>& rows)
{
    lv_sales->clear();
    for (const SaleRow& row : rows)
        lv_sales->addTopLevelItem(
            new QTreeWidgetItem(QStringList{row.saleNo, row.soldAt, row.cashier, row.method, row.payable}));
    if (!rows.isEmpty())
        lv_sales->setCurrentItem(lv_sales->topLevelItem(0));
}

void TFormReprint::edt_salenoReturn()
{
    const QString number = edt_saleno->text().trimmed();
    if (number.isEmpty())
        return;
    // On a miss the list is emptied, so the print button cannot pick up a row left over from an
    // earlier lookup.
    if (const std::optional<journal::Entry> sale = journal::Find(number)) {
        showSales({rowOf(*sale)});
    } else {
        showSales({});
        DM->Tip(QStringLiteral("重打小票"), QStringLiteral("找不到销售单 %1").arg(number));
    }
    // Selecting the text makes the next scan replace the old number instead of appending to it.
    edt_saleno->selectAll();
}

void TFormReprint::btn_lastClick()
{
    if (const std::optional<journal::Entry> sale = journal::Last())
        showSales({rowOf(*sale)});
    else
        DM->Tip(QStringLiteral("重打小票"), QStringLiteral("还没有销售记录"));
}

void TFormReprint::btn_queryClick()
{
    QList<SaleRow> rows;
    // The list shows whatever journal::Between returns for the two edits' current values; an empty
    // result gets a tip.
    for (const journal::Entry& sale : journal::Between(dt_from->dateTime(), dt_to->dateTime()))
        rows.append(rowOf(sale));
    showSales(rows);
    if (rows.isEmpty())
        DM->Tip(QStringLiteral("重打小票"), QStringLiteral("这段时间没有销售记录"));
}

void TFormReprint::btn_printClick()
{
    const QTreeWidgetItem* item = lv_sales->currentItem();
    if (!item) {
        DM->Tip(QStringLiteral("重打小票"), QStringLiteral("请先查找要重打的销售单"));
        return;
    }
    // The sale is fetched again by the number in column 0 rather than kept from the lookup; if it
    // is no longer found, nothing prints and no tip is shown.
    const std::optional<journal::Entry> sale = journal::Find(item->text(0));
    if (!sale)
        return;
    QImage picture;
    // The picture is passed by pointer to ReprintContent and then handed to the print job together
    // with the content.
    const receipt::Content content = ReprintContent(*sale, ConfigPath, &picture);
    // The callback captures only the sale number, not the dialog, and shows the printed tip only
    // when TellPrintOutcome returns true.
    PrintReceiptJob(content, picture, nullptr, [saleNo = sale->saleNo](const printing::Outcome& outcome) {
        if (TellPrintOutcome(outcome))
            TellPrinted(outcome, QStringLiteral("小票 %1 已重打").arg(saleNo));
    });
}
