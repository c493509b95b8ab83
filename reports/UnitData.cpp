/*
 * Builds the modal statistics dialog: six read-only sums (purchases and sales of today, this month
 * and this quarter) and two ranking lists, all filled when the fetch button is clicked. In
 * standalone mode everything comes from one call over the local ruku and chuku queries. Otherwise
 * each ranking and each period's sums are separate server requests, with the rankings first.
 * Closing the dialog by any route runs FormClose, which empties the lists and the sums.
 */
#include "reports/UnitData.h"

#include "app/Session.h"
#include "platform/Guard.h"
#include "platform/Modal.h"
#include "platform/Platform.h"
#include "platform/ReportList.h"
#include "platform/Skin.h"
#include "reports/StandaloneStatistics.h"
#include "services/ServerApi.h"
#include "services/ServerReplies.h"
#include "services/UDm.h"
#include "services/uGetDataThread.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

namespace {

QList<ReportList::Column> rankingColumns()
{
    // The four columns match the four texts that fillRanking and fetchRanking give each row:
    // position, barcode, name, quantity.
    return {{QStringLiteral("序号"), 50, Qt::AlignCenter},
            {QStringLiteral("编码"), 130},
            {QStringLiteral("名称"), 0, Qt::AlignCenter},
            {QStringLiteral("数量"), 60, Qt::AlignCenter}};
}

// The server writes "no" for a period without figures.
QString figureText(const QString& value)
{
    // Every other text, including an empty one, is shown exactly as the server sent it.
    return value == u"no" ? QStringLiteral("0") : value;
}

void fillRanking(ReportList* list, const QList<standalonestats::SalesRankRow>& rows)
{
    // Positions count from 1 in the order FetchStandaloneFigures ranked the products: best first
    // for the top list, worst first for the low list.
    for (int i = 0; i < rows.size(); ++i)
        list->addRow({QString::number(i + 1), rows[i].bianma, rows[i].mingcheng, rows[i].shuliang});
}

} // namespace

TFormData::TFormData(QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("TFormData"));
    setFixedSize(900, 560);

    // Each sum field is read-only and right-aligned, and its object name matches its member's
    // name.
    auto makeEdit = [this](const char* name) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setReadOnly(true);
        edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return edit;
    };
    scGPLabel8 = new QLabel(QStringLiteral("今日进货额:"), this);
    scGPEdit_day_in = makeEdit("scGPEdit_day_in");
    scGPLabel1 = new QLabel(QStringLiteral("今日销售额:"), this);
    scGPEdit_day_out = makeEdit("scGPEdit_day_out");
    scGPLabel6 = new QLabel(QStringLiteral("本月进货额:"), this);
    scGPEdit_yue_in = makeEdit("scGPEdit_yue_in");
    scGPLabel2 = new QLabel(QStringLiteral("本月销售额:"), this);
    scGPEdit_yue_out = makeEdit("scGPEdit_yue_out");
    scGPLabel3 = new QLabel(QStringLiteral("季度进货额:"), this);
    scGPEdit_ji_in = makeEdit("scGPEdit_ji_in");
    scGPLabel7 = new QLabel(QStringLiteral("季度销售额:"), this);
    scGPEdit_ji_out = makeEdit("scGPEdit_ji_out");
    scGPLabel4 = new QLabel(QStringLiteral("畅销排名统计:"), this);
    lv_top_date = new ReportList(rankingColumns(), this);
    lv_top_date->setObjectName(QStringLiteral("lv_top_date"));
    scGPLabel5 = new QLabel(QStringLiteral("滞销排名统计:"), this);
    lv_down_date = new ReportList(rankingColumns(), this);
    lv_down_date->setObjectName(QStringLiteral("lv_down_date"));
    scGPButton_huoqu = new QPushButton(QStringLiteral("获取"), this);
    scGPButton_guanbi = new QPushButton(QStringLiteral("关闭"), this);
    // With autoDefault off, a focused button does not become the dialog's default, so Enter does
    // not fetch or close.
    for (QPushButton* button : {scGPButton_huoqu, scGPButton_guanbi}) {
        button->setAutoDefault(false);
        button->setMinimumWidth(110);
    }
    for (QLabel* label : {scGPLabel4, scGPLabel5})
        label->setStyleSheet(platform::skin::SumLabel());

    auto* sums = new QGridLayout;
    sums->setHorizontalSpacing(12);
    sums->setVerticalSpacing(10);
    const QList<QPair<QLabel*, QLineEdit*>> purchases = {
        {scGPLabel8, scGPEdit_day_in}, {scGPLabel6, scGPEdit_yue_in}, {scGPLabel3, scGPEdit_ji_in}};
    const QList<QPair<QLabel*, QLineEdit*>> sales = {
        {scGPLabel1, scGPEdit_day_out}, {scGPLabel2, scGPEdit_yue_out}, {scGPLabel7, scGPEdit_ji_out}};
    // Purchases fill grid columns 0–1 and sales fill columns 3–4. Column 2 is an empty gap of at
    // least 40 px, and the stretch on columns 1 and 4 gives the extra width to the edits.
    for (int row = 0; row < 3; ++row) {
        sums->addWidget(purchases[row].first, row, 0);
        sums->addWidget(purchases[row].second, row, 1);
        sums->addWidget(sales[row].first, row, 3);
        sums->addWidget(sales[row].second, row, 4);
    }
    sums->setColumnMinimumWidth(2, 40);
    sums->setColumnStretch(1, 1);
    sums->setColumnStretch(4, 1);

    auto* lists = new QGridLayout;
    lists->setHorizontalSpacing(16);
    lists->addWidget(scGPLabel4, 0, 0);
    lists->addWidget(lv_top_date, 1, 0);
    lists->addWidget(scGPLabel5, 0, 1);
    lists->addWidget(lv_down_date, 1, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(scGPButton_huoqu);
    buttons->addWidget(scGPButton_guanbi);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 16);
    column->setSpacing(14);
    column->addLayout(sums);
    column->addLayout(lists, 1);
    column->addLayout(buttons);

    connect(scGPButton_huoqu, &QPushButton::clicked, this,
            platform::Guarded(this, &TFormData::scGPButton_huoquClick));
    connect(scGPButton_guanbi, &QPushButton::clicked, this,
            platform::Guarded(this, &TFormData::scGPButton_guanbiClick));
    // finished is emitted however the dialog ends, including the title-bar close, so the close
    // button runs FormClose twice; clearing twice is harmless.
    connect(this, &QDialog::finished, this, platform::Guarded(this, &TFormData::FormClose));
}

void TFormData::scGPButton_huoquClick()
{
    // Both fetch paths only add rows, so the lists are emptied first or a second fetch would
    // repeat the rows.
    lv_top_date->clearRows();
    lv_down_date->clearRows();
    if (IsStandalone())
        fetchStandalone();
    else
        fetchOnline();
}

void TFormData::scGPButton_guanbiClick()
{
    FormClose();
    close();
}

void TFormData::FormClose()
{
    lv_top_date->clearRows();
    lv_down_date->clearRows();
    for (QLineEdit* edit : {scGPEdit_day_in, scGPEdit_day_out, scGPEdit_yue_in, scGPEdit_yue_out,
                            scGPEdit_ji_in, scGPEdit_ji_out})
        edit->clear();
}

void TFormData::fetchOnline()
{
    // Only a confirmed top ranking with no rows stops here, which skips the low ranking and all
    // sums. A missing reply or an unconfirmed answer lets the fetch go on.
    if (!fetchRanking(api::pcTopsale(), "top", lv_top_date))
        return;
    if (!fetchRanking(api::pcLowsale(), "low", lv_down_date))
        return;
    // One request per period; each fills that period's sales and purchases edits, and the key is
    // passed with the reply to ReadFigures.
    fetchSums(api::pcDsale(), "dsale", scGPEdit_day_out, scGPEdit_day_in);
    fetchSums(api::pcMsale(), "msale", scGPEdit_yue_out, scGPEdit_yue_in);
    fetchSums(api::pcqsale(), "qsale", scGPEdit_ji_out, scGPEdit_ji_in);
}

bool TFormData::fetchRanking(const QString& path, const char* arrayKey, ReportList* list)
{
    const replies::Answer answer = replies::Check(RequestText(path));
    // Without a reply, the method returns true and adds no tip, so the remaining requests still
    // run.
    if (!answer.received)
        return true;
    if (!answer.confirms()) {
        DM->Tip(QStringLiteral("提示"), QStringLiteral("数据为空"));
        return true;
    }
    const QList<replies::Ranked> rows = replies::ReadRanking(answer.json, arrayKey);
    // This is the one case that returns false and ends fetchOnline.
    if (rows.isEmpty()) {
        DM->Tip(QStringLiteral("服务器连接异常"), QStringLiteral("数据采集不到"));
        return false;
    }
    int position = 0;
    for (const replies::Ranked& row : rows)
        list->addRow({QString::number(++position), row.barcode, row.name, row.quantity});
    return true;
}

void TFormData::fetchSums(const QString& path, const char* salesKey, QLineEdit* salesEdit,
                          QLineEdit* purchasesEdit)
{
    const replies::Answer answer = replies::Check(RequestText(path));
    // An unanswered or unconfirmed request leaves both edits unchanged, and the other periods are
    // still requested.
    if (!answer.received)
        return;
    if (!answer.confirms()) {
        DM->Tip(QStringLiteral("服务器连接异常"), QStringLiteral("数据采集不到"));
        return;
    }
    const replies::Figures figures = replies::ReadFigures(answer.json, salesKey);
    salesEdit->setText(figureText(figures.sales));
    purchasesEdit->setText(figureText(figures.purchases));
}

void TFormData::fetchStandalone()
{
    // FetchStandaloneFigures can throw DbError; it is not caught here.
    const standalonestats::StandaloneFigures figures =
        standalonestats::FetchStandaloneFigures(DM->qry_ruku, DM->qry_chuku, platform::clock().now());
    // Purchases and sales are handled independently: an empty ruku gives a tip, but sales are
    // still shown. A period without rows shows an empty sum.
    if (figures.hasPurchases) {
        scGPEdit_day_in->setText(figures.dayIn);
        scGPEdit_yue_in->setText(figures.monthIn);
        scGPEdit_ji_in->setText(figures.quarterIn);
    } else {
        DM->Tip(QStringLiteral("提示"), QStringLiteral("入库数据库没有数据"));
    }
    // An empty chuku leaves the sales sums unset and both lists as the fetch button left them,
    // empty.
    if (!figures.hasSales) {
        DM->Tip(QStringLiteral("提示"), QStringLiteral("销售数据库没有数据"));
        return;
    }
    scGPEdit_day_out->setText(figures.dayOut);
    scGPEdit_yue_out->setText(figures.monthOut);
    scGPEdit_ji_out->setText(figures.quarterOut);
    fillRanking(lv_top_date, figures.top);
    fillRanking(lv_down_date, figures.low);
}

void OpenDataWindow(QWidget* owner)
{
    platform::openModal<TFormData>(owner, QStringLiteral("数据分析"));
}
