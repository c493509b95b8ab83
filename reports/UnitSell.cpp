/*
 * Builds the staff sales ranking dialog: a period combo box, a fetch button and a three-column
 * list. Clicking the button goes through a handler wrapped by platform::Guarded. If IsOwner()
 * holds, the handler clears the list and turns the chosen period into a request path with
 * staffranking::StaffRankingPath. It then hands the text from RequestText to
 * staffranking::ReadStaffRanking. showRanking either shows the parsed tip or adds the parsed rows
 * to the list. OpenSellWindow opens the dialog modally through platform::openModal.
 */
#include "reports/UnitSell.h"

#include "app/Session.h"
#include "platform/Guard.h"
#include "platform/Modal.h"
#include "platform/Platform.h"
#include "platform/ReportList.h"
#include "reports/StaffRanking.h"
#include "services/UDm.h"
#include "services/uGetDataThread.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

TFormSell::TFormSell(QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("TFormSell"));
    setFixedSize(600, 460);

    Label1 = new QLabel(QStringLiteral("查询类型:"), this);
    ComboBox_type = new QComboBox(this);
    ComboBox_type->setObjectName(QStringLiteral("ComboBox_type"));
    // Editable with NoInsert: the cashier may type a period, but typed text is never added as an
    // item, so chosenPeriodPath must cope with text other than the three items.
    ComboBox_type->setEditable(true);
    ComboBox_type->setInsertPolicy(QComboBox::NoInsert);
    ComboBox_type->addItems({QStringLiteral("日"), QStringLiteral("月"), QStringLiteral("季")});
    ComboBox_type->setCurrentIndex(0);
    ComboBox_type->setMinimumWidth(140);
    Button_paiming = new QPushButton(QStringLiteral("获取"), this);
    // Keeps the button from becoming the dialog's default button, so pressing Enter in the
    // editable combo box does not start a fetch.
    Button_paiming->setAutoDefault(false);
    Button_paiming->setMinimumWidth(110);
    lv_old_date = new ReportList({{QStringLiteral("序号"), 70, Qt::AlignCenter},
                                  {QStringLiteral("手机号码"), 220},
                                  {QStringLiteral("销售额度"), 0, Qt::AlignCenter}},
                                 this);
    lv_old_date->setObjectName(QStringLiteral("lv_old_date"));

    auto* bar = new QHBoxLayout;
    bar->setSpacing(10);
    bar->addWidget(Label1);
    bar->addWidget(ComboBox_type);
    bar->addWidget(Button_paiming);
    bar->addStretch(1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    column->addLayout(bar);
    column->addWidget(lv_old_date, 1);

    connect(Button_paiming, &QPushButton::clicked, this,
            platform::Guarded(this, &TFormSell::Button_paimingClick));
}

void TFormSell::Button_paimingClick()
{
    // The rights check comes before the list is cleared, so a refused caller still sees the list
    // as it was.
    if (!IsOwner()) {
        DM->Tip(QStringLiteral("权限不足"), QStringLiteral("您当前无法进行此操作!"));
        return;
    }
    // A list left from an earlier period is never shown under another one.
    lv_old_date->clearRows();
    const QString path = chosenPeriodPath();
    // The cashier has already been told inside chosenPeriodPath, so nothing more is shown here and
    // the list stays empty.
    if (path.isEmpty())
        return;
    showRanking(staffranking::ReadStaffRanking(RequestText(path)));
}

void TFormSell::showRanking(const staffranking::StaffRanking& ranking)
{
    // A tip takes the place of the rows: even when the ranking also carries rows, none are added.
    if (!ranking.tipText.isEmpty()) {
        DM->Tip(ranking.tipCaption, ranking.tipText);
        return;
    }
    for (const QStringList& row : ranking.rows)
        lv_old_date->addRow(row);
}

// The request of the period chosen; empty (the cashier is told) when none of the three is.
QString TFormSell::chosenPeriodPath()
{
    const QString type = ComboBox_type->currentText();
    // Text is empty only when the cashier has cleared the editable combo box.
    if (type.isEmpty()) {
        platform::get<platform::MessageBoxes>().show(QStringLiteral("警告"),
                                                     QStringLiteral("客官您好,指定的查询号码不能为空!"));
        return {};
    }
    const QString path = staffranking::StaffRankingPath(type);
    // A typed period that is none of the three has no ranking to ask for.
    if (path.isEmpty())
        DM->Tip(QStringLiteral("记录提示"), QStringLiteral("请选择日、月或季"));
    return path;
}

void OpenSellWindow(QWidget* owner)
{
    // Blocks until the dialog is closed; the caption is the only thing passed besides the owner.
    platform::openModal<TFormSell>(owner, QStringLiteral("营业分析统计"));
}
