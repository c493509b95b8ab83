#include "checkout/UnitOutbox.h"

#include "app/Session.h"
#include "checkout/Outbox.h"
#include "platform/Guard.h"
#include "platform/Modal.h"
#include "platform/Platform.h"
#include "platform/Skin.h"
#include "services/UDm.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace {

enum Column { ColCreated, ColCashier, ColWhat, ColAttempts, ColAnswer, ColNext, ColumnCount };

// What a stored request is, for a person: the kind of report and its sale number.
QString describe(const QString& path)
{
    const QString name = path.section(u'?', 0, 0);
    const QUrlQuery query(path.section(u'?', 1));
    const QString sale = query.queryItemValue(QStringLiteral("order_no"), QUrl::FullyDecoded);
    const QString kind =
        name == u"pcPayOutStock" ? QStringLiteral("销售 ") +
                                       query.queryItemValue(QStringLiteral("allprice")) + QStringLiteral("元")
        : name == u"UseCoupon"
            ? QStringLiteral("优惠劵 ") + query.queryItemValue(QStringLiteral("couponcode"))
        : name == u"pcReturn"
            ? QStringLiteral("退货 ") + query.queryItemValue(QStringLiteral("amount")) + QStringLiteral("元")
            : name;
    return sale.isEmpty() ? kind : kind + QStringLiteral(" (") + sale + u')';
}

} // namespace

QString OutboxButtonText(int waiting)
{
    return QStringLiteral("待上传销售(%1)").arg(waiting);
}

TFormOutbox::TFormOutbox(QWidget* parent) : QDialog(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("TFormOutbox"));
    setWindowTitle(QStringLiteral("待上传销售"));
    setStyleSheet(platform::skin::CheckoutDialog());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    lbl_count = new QLabel(this);
    lbl_count->setTextFormat(Qt::PlainText);
    lbl_count->setWordWrap(true);
    layout->addWidget(lbl_count);
    lv_waiting = new QTreeWidget(this);
    lv_waiting->setObjectName(QStringLiteral("lv_waiting"));
    lv_waiting->setColumnCount(ColumnCount);
    lv_waiting->setHeaderLabels({QStringLiteral("时间"), QStringLiteral("收银员"), QStringLiteral("内容"),
                                 QStringLiteral("失败次数"), QStringLiteral("服务器应答"),
                                 QStringLiteral("下次重试")});
    lv_waiting->setRootIsDecorated(false);
    lv_waiting->setSelectionMode(QAbstractItemView::SingleSelection);
    lv_waiting->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    lv_waiting->setMinimumSize(760, 260);
    layout->addWidget(lv_waiting, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btn_retry = new QPushButton(QStringLiteral("立即上传"), this);
    btn_drop = new QPushButton(QStringLiteral("删除所选"), this);
    btn_drop->setObjectName(QStringLiteral("danger"));
    btn_drop->setEnabled(IsOwner() || IsStandalone());
    buttons->addWidget(btn_retry);
    buttons->addWidget(btn_drop);
    layout->addLayout(buttons);
    connect(btn_retry, &QPushButton::clicked, this, platform::Guarded(this, &TFormOutbox::btn_retryClick));
    connect(btn_drop, &QPushButton::clicked, this, platform::Guarded(this, &TFormOutbox::btn_dropClick));
    Outbox_Refresh();
}

void TFormOutbox::Outbox_Refresh()
{
    lv_waiting->clear();
    const QList<outbox::Entry> entries = outbox::Entries();
    for (const outbox::Entry& e : entries) {
        auto* item = new QTreeWidgetItem(lv_waiting);
        item->setText(ColCreated, e.created);
        item->setText(ColCashier, e.phone);
        item->setText(ColWhat, describe(e.path));
        item->setText(ColAttempts, QString::number(e.attempts));
        item->setText(ColAnswer, e.lastAnswer.isEmpty() ? QStringLiteral("未连接到服务器") : e.lastAnswer);
        item->setText(ColNext, e.nextTryMs == 0 ? QStringLiteral("下次连接时")
                                                : DateTimeText(QDateTime::fromMSecsSinceEpoch(e.nextTryMs)));
        item->setData(0, Qt::UserRole, e.id);
    }
    lbl_count->setText(entries.isEmpty() ? QStringLiteral("所有销售记录都已上传")
                                         : QStringLiteral("%1 条记录等待服务器确认,连接恢复后自动上传;"
                                                          "被服务器拒绝的记录间隔逐渐加长重试。")
                                               .arg(entries.size()));
}

void TFormOutbox::btn_retryClick()
{
    outbox::Flush();
    Outbox_Refresh();
}

void TFormOutbox::btn_dropClick()
{
    const QList<QTreeWidgetItem*> selected = lv_waiting->selectedItems();
    if (selected.isEmpty() || !btn_drop->isEnabled())
        return;
    const QTreeWidgetItem* item = selected.constFirst();
    QMessageBox confirm(
        QMessageBox::Warning, QStringLiteral("删除待上传记录"),
        QStringLiteral("删除后这条记录不会再上传到服务器,服务器的销售统计将缺少它。\n\n%1\n\n确定删除吗?")
            .arg(item->text(ColWhat)),
        QMessageBox::Yes | QMessageBox::No, this);
    confirm.setObjectName(QStringLiteral("confirmDrop"));
    confirm.setDefaultButton(QMessageBox::No);
    if (platform::execModal(&confirm) != QMessageBox::Yes)
        return;
    outbox::Drop(item->data(0, Qt::UserRole).toLongLong());
    Outbox_Refresh();
}
