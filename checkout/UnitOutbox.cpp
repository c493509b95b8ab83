/*
 * A dialog over the sale reports still waiting for the server, with a second list of what needs
 * the owner: returns the server refused and payments due back from ledger::RefundsDue.
 * Outbox_Refresh rebuilds both lists from outbox::Entries, returns::RefusedReturns and
 * ledger::RefundsDue, and each handler that changes something calls it afterwards. Retry and
 * resend push the queue through outbox::Flush. Drop needs the owner or a standalone till, the
 * return decisions need the owner, and each handler checks its rule again before acting.
 */
#include "checkout/UnitOutbox.h"

#include "app/Session.h"
#include "checkout/Ledger.h"
#include "checkout/Outbox.h"
#include "checkout/OutboxFlush.h"
#include "checkout/Returns.h"
#include "platform/Guard.h"
#include "platform/Modal.h"
#include "platform/Platform.h"
#include "platform/Skin.h"
#include "services/UDm.h"
#include "services/uGetDataThread.h"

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

// Column order of lv_waiting; ColumnCount sizes the tree, so it must stay after the last column.
enum Column { ColCreated, ColCashier, ColWhat, ColAttempts, ColAnswer, ColNext, ColumnCount };

// What a stored request is, for a person: the kind of report and its sale number.
QString describe(const QString& path)
{
    // Splits the stored path at the first '?': the part before names the report, the part after is
    // read as a query string. For example "pcReturn?amount=12.50&order_no=A1" gives "退货 12.50元
    // (A1)".
    const QString name = path.section(u'?', 0, 0);
    const QUrlQuery query(path.section(u'?', 1));
    const QString sale = query.queryItemValue(QStringLiteral("order_no"), QUrl::FullyDecoded);
    // Any other report name is shown as it is.
    const QString kind =
        name == u"pcPayOutStock" ? QStringLiteral("销售 ") +
                                       query.queryItemValue(QStringLiteral("allprice")) + QStringLiteral("元")
        : name == u"UseCoupon"
            ? QStringLiteral("优惠劵 ") + query.queryItemValue(QStringLiteral("couponcode"))
        : name == u"pcReturn"
            ? QStringLiteral("退货 ") + query.queryItemValue(QStringLiteral("amount")) + QStringLiteral("元")
            : name;
    // The sale number is added in brackets only when order_no is present.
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
    // btn_dropClick checks isEnabled again, so this line also decides who may drop a report.
    btn_drop->setEnabled(IsOwner() || IsStandalone());
    buttons->addWidget(btn_retry);
    buttons->addWidget(btn_drop);
    layout->addLayout(buttons);

    // Money that needs the owner: returns the server refused (nothing was refunded), and WeChat
    // payments that came after their sale was paid another way (to be paid back).
    lbl_attention = new QLabel(QStringLiteral("需要店主处理"), this);
    layout->addWidget(lbl_attention);
    lv_attention = new QTreeWidget(this);
    lv_attention->setObjectName(QStringLiteral("lv_attention"));
    lv_attention->setColumnCount(4);
    lv_attention->setHeaderLabels(
        {QStringLiteral("时间"), QStringLiteral("收银员"), QStringLiteral("内容"), QStringLiteral("原因")});
    lv_attention->setRootIsDecorated(false);
    lv_attention->setSelectionMode(QAbstractItemView::SingleSelection);
    lv_attention->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    lv_attention->setMinimumSize(860, 120);
    layout->addWidget(lv_attention);
    auto* decisions = new QHBoxLayout;
    decisions->addStretch(1);
    btn_resend = new QPushButton(QStringLiteral("以店主身份重新提交退货"), this);
    btn_cancel = new QPushButton(QStringLiteral("取消退货"), this);
    btn_cancel->setObjectName(QStringLiteral("danger"));
    // Both decisions need the owner; their handlers repeat the IsOwner check.
    for (QPushButton* button : {btn_resend, btn_cancel}) {
        button->setEnabled(IsOwner());
        decisions->addWidget(button);
    }
    layout->addLayout(decisions);
    connect(btn_resend, &QPushButton::clicked, this, platform::Guarded(this, &TFormOutbox::btn_resendClick));
    connect(btn_cancel, &QPushButton::clicked, this, platform::Guarded(this, &TFormOutbox::btn_cancelClick));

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
        // An empty last answer is shown as no connection to the server.
        item->setText(ColAnswer, e.lastAnswer.isEmpty() ? QStringLiteral("未连接到服务器") : e.lastAnswer);
        // nextTryMs 0 is shown as "at the next connection"; any other value is read as
        // milliseconds since the epoch.
        item->setText(ColNext, e.nextTryMs == 0 ? QStringLiteral("下次连接时")
                                                : DateTimeText(QDateTime::fromMSecsSinceEpoch(e.nextTryMs)));
        // The outbox id is kept in column 0 for btn_dropClick.
        item->setData(0, Qt::UserRole, e.id);
    }
    lv_attention->clear();
    for (const returns::Kept& r : returns::RefusedReturns()) {
        auto* item = new QTreeWidgetItem(
            lv_attention,
            {r.returnedAt, r.cashier,
             QStringLiteral("退货 %1 元 (%2,销售 %3),未退款").arg(r.refund.toText(), r.returnNo, r.saleNo),
             r.reason});
        // Only refused returns carry a return number; payment rows carry no data, so
        // selectedReturn gives an empty string for them and resend or cancel does nothing.
        item->setData(0, Qt::UserRole, r.returnNo);
        item->setToolTip(3, r.reason);
    }
    for (const ledger::Movement& m : ledger::RefundsDue())
        new QTreeWidgetItem(lv_attention, {DateTimeText(QDateTime::fromMSecsSinceEpoch(m.atMs)), m.cashier,
                                           QStringLiteral("重复收款待退 %1 元 (微信订单 %2,销售 %3)")
                                               .arg(m.amount.toText(), m.orderNo, m.saleNo),
                                           QStringLiteral("该销售已另行收款")});
    // The owner's section, with its label and buttons, is hidden while it has no rows.
    lbl_attention->setVisible(lv_attention->topLevelItemCount() > 0);
    lv_attention->setVisible(lv_attention->topLevelItemCount() > 0);
    btn_resend->setVisible(lv_attention->topLevelItemCount() > 0);
    btn_cancel->setVisible(lv_attention->topLevelItemCount() > 0);
    // The count line says how many reports are waiting, e.g. "3 条记录…" for three entries, or that
    // all were sent.
    lbl_count->setText(entries.isEmpty() ? QStringLiteral("所有销售记录都已上传")
                                         : QStringLiteral("%1 条记录等待服务器确认,连接恢复后自动上传;"
                                                          "被服务器拒绝的记录间隔逐渐加长重试。")
                                               .arg(entries.size()));
}

void TFormOutbox::btn_retryClick()
{
    // Flushes the outbox at once instead of waiting for the periodic flush, then reloads both
    // lists.
    outbox::Flush();
    Outbox_Refresh();
}

void TFormOutbox::btn_dropClick()
{
    const QList<QTreeWidgetItem*> selected = lv_waiting->selectedItems();
    // The isEnabled check applies the owner-or-standalone rule even when the handler is called
    // without a click; only the first selected row is used.
    if (selected.isEmpty() || !btn_drop->isEnabled())
        return;
    const QTreeWidgetItem* item = selected.constFirst();
    QMessageBox confirm(
        QMessageBox::Warning, QStringLiteral("删除待上传记录"),
        QStringLiteral("删除后这条记录不会再上传到服务器,服务器的销售统计将缺少它。\n\n%1\n\n确定删除吗?")
            .arg(item->text(ColWhat)),
        QMessageBox::Yes | QMessageBox::No, this);
    confirm.setObjectName(QStringLiteral("confirmDrop"));
    // No is the default, so a stray Enter keeps the report.
    confirm.setDefaultButton(QMessageBox::No);
    if (platform::execModal(&confirm) != QMessageBox::Yes)
        return;
    // Drops by the id stored in column 0, not by the row text.
    outbox::Drop(item->data(0, Qt::UserRole).toLongLong());
    Outbox_Refresh();
}

QString TFormOutbox::selectedReturn() const
{
    const QList<QTreeWidgetItem*> selected = lv_attention->selectedItems();
    // Empty when nothing is selected or a payment row is selected; the callers treat that as
    // nothing to do.
    return selected.isEmpty() ? QString() : selected.constFirst()->data(0, Qt::UserRole).toString();
}

void TFormOutbox::btn_resendClick()
{
    const QString returnNo = selectedReturn();
    if (returnNo.isEmpty() || !IsOwner())
        return;
    // Resends the refused return under the current user and session token, then flushes so it goes
    // out at once.
    returns::Resend(returnNo, CurrentUser, SessionToken);
    outbox::Flush();
    Outbox_Refresh();
}

void TFormOutbox::btn_cancelClick()
{
    const QString returnNo = selectedReturn();
    if (returnNo.isEmpty() || !IsOwner())
        return;
    // The cancel happens only after the owner confirms.
    if (!platform::get<platform::MessageBoxes>().ask(
            QStringLiteral("取消退货"),
            QStringLiteral("取消退货 %1?商品数量将恢复为可退,顾客未获退款。").arg(returnNo)))
        return;
    returns::Cancel(returnNo);
    Outbox_Refresh();
}
