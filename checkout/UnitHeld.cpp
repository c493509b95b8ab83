/*
 * A dialog that lists the carts from held::List and recalls one by its button or by a double-click
 * on a row. Each row keeps its hold number as column 0's UserRole data; btn_recallClick reads it
 * and passes it to held::Recall with held::CurrentGoods. tellRecall then turns the result into a
 * tip or message, closing the dialog only on success and reloading the list when the hold no
 * longer exists.
 */
#include "checkout/UnitHeld.h"

#include "checkout/HeldCarts.h"
#include "platform/Guard.h"
#include "platform/Platform.h"
#include "platform/Skin.h"
#include "services/UDm.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

TFormHeld::TFormHeld(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TFormHeld"));
    setWindowTitle(QStringLiteral("取单"));
    setStyleSheet(platform::skin::CheckoutDialog());
    auto* layout = new QVBoxLayout(this);
    lv_held = new QTreeWidget(this);
    lv_held->setObjectName(QStringLiteral("lv_held"));
    lv_held->setHeaderLabels({QStringLiteral("挂单号"), QStringLiteral("挂单时间"), QStringLiteral("收银员"),
                              QStringLiteral("备注"), QStringLiteral("数量"), QStringLiteral("金额")});
    lv_held->setRootIsDecorated(false);
    lv_held->setSelectionMode(QAbstractItemView::SingleSelection);
    lv_held->setMinimumSize(640, 260);
    lv_held->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(lv_held);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btn_recall = new QPushButton(QStringLiteral("取回"), this);
    btn_recall->setObjectName(QStringLiteral("btn_recall"));
    buttons->addWidget(btn_recall);
    layout->addLayout(buttons);
    // The button and a double-click share one handler, so both read the same current item.
    connect(btn_recall, &QPushButton::clicked, this, platform::Guarded(this, &TFormHeld::btn_recallClick));
    connect(lv_held, &QTreeWidget::itemDoubleClicked, this,
            platform::Guarded(this, &TFormHeld::btn_recallClick));
    // The list is filled before the dialog shows, and its first row is made current, so the recall
    // button works without picking a row first.
    Held_Refresh();
}

void TFormHeld::Held_Refresh()
{
    lv_held->clear();
    for (const held::Cart& cart : held::List()) {
        auto* item =
            new QTreeWidgetItem(QStringList{QString::number(cart.number), cart.heldAt, cart.cashier,
                                            cart.note, QString::number(cart.quantity), cart.total.toText()});
        // The number is kept as item data, so the handler never parses it back from the shown
        // text.
        item->setData(0, Qt::UserRole, cart.number);
        lv_held->addTopLevelItem(item);
    }
    if (lv_held->topLevelItemCount() > 0)
        lv_held->setCurrentItem(lv_held->topLevelItem(0));
}

void TFormHeld::btn_recallClick()
{
    const QTreeWidgetItem* item = lv_held->currentItem();
    // With the first row made current on each refresh, this is reached when the list is empty.
    if (!item) {
        DM->Tip(QStringLiteral("取单"), QStringLiteral("请选择要取回的挂单"));
        return;
    }
    const qint64 number = item->data(0, Qt::UserRole).toLongLong();
    tellRecall(number, held::Recall(number, held::CurrentGoods));
}

void TFormHeld::tellRecall(qint64 number, const held::Recalled& recalled)
{
    switch (recalled.result) {
    case held::RecallResult::Recalled:
        DM->Tip(QStringLiteral("取单"), QStringLiteral("挂单 %1 已取回").arg(number));
        // Prices that changed since the hold are said before the cashier takes the money.
        if (const QString notice = held::RecallNotice(recalled); !notice.isEmpty())
            platform::get<platform::MessageBoxes>().show(QStringLiteral("取单"), notice);
        accept();
        return;
    // The dialog stays open, so the cashier can settle or hold the current cart and try again.
    case held::RecallResult::CartNotEmpty:
        DM->Tip(QStringLiteral("取单"), QStringLiteral("购物车不是空的,请先结算或挂起当前购物车"));
        return;
    case held::RecallResult::NotFound:
        DM->Tip(QStringLiteral("取单"), QStringLiteral("挂单 %1 已不存在").arg(number));
        // Reloading drops the stale row and makes the first remaining row current.
        Held_Refresh();
        return;
    // recalled.unchecked names the goods whose current price could not be fetched; the dialog
    // stays open with the list unchanged, so the same hold can be tried again.
    case held::RecallResult::Unchecked:
        platform::get<platform::MessageBoxes>().show(
            QStringLiteral("取单"), QStringLiteral("网络异常,查不到商品 %1 的现价,挂单 %2 未取回,请稍后再试")
                                        .arg(recalled.unchecked)
                                        .arg(number));
        return;
    }
}
