#include "checkout/UnitReturn.h"

#include "app/Session.h"
#include "checkout/Outbox.h"
#include "checkout/ReceiptJob.h"
#include "checkout/RemoteSale.h"
#include "checkout/Returns.h"
#include "platform/Guard.h"
#include "platform/InputGate.h"
#include "platform/Platform.h"
#include "platform/Skin.h"
#include "printing/TextPrinter.h"
#include "services/Json.h"
#include "services/ServerApi.h"
#include "services/ServerLink.h"
#include "services/ServerReplies.h"
#include "services/UDm.h"
#include "services/uGetDataThread.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

enum Column { ColName, ColCode, ColPrice, ColSold, ColReturned, ColReturn, ColumnCount };

const QString kCaption = QStringLiteral("退货");

// Why a session resumed without the server makes no return: refunds and other tills' sales need it.
QString heldAwayText()
{
    return serverlink::AwayText + QStringLiteral(",请重新扫码登录后办理退货");
}

// The sale's returns that have refunded nothing yet, one line each, with the server's reason for
// a refusal: a return the server has not taken never looks done.
QString openReturnsText(const QString& saleNo)
{
    QString text;
    for (const returns::Kept& r : returns::OfSale(saleNo)) {
        const QString state = r.state == returns::Pending ? QStringLiteral("等待服务器确认,未退款")
                              : r.state == returns::Accepted ? QStringLiteral("服务器已确认,待退现金")
                              : r.state == returns::Refused
                                  ? QStringLiteral("被服务器拒绝,未退款:") + r.reason
                                  : QString();
        if (!state.isEmpty())
            text += QStringLiteral("\n退货 %1 %2元 %3").arg(r.returnNo, r.refund.toText(), state);
    }
    return text;
}

} // namespace

TFormReturn::TFormReturn(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TFormReturn"));
    setWindowTitle(QStringLiteral("退货"));
    setStyleSheet(platform::skin::CheckoutDialog());
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("销售单号:"), this));
    edt_saleno = new QLineEdit(this);
    edt_saleno->setObjectName(QStringLiteral("edt_saleno"));
    platform::markScanField(edt_saleno);
    edt_saleno->setPlaceholderText(QStringLiteral("扫描小票上的条码或输入单号,回车"));
    edt_saleno->setMinimumWidth(360);
    top->addWidget(edt_saleno, 1);
    layout->addLayout(top);
    lbl_sale = new QLabel(this);
    lbl_sale->setObjectName(QStringLiteral("lbl_sale"));
    lbl_sale->setTextFormat(Qt::PlainText);
    layout->addWidget(lbl_sale);
    lv_lines = new QTreeWidget(this);
    lv_lines->setObjectName(QStringLiteral("lv_lines"));
    lv_lines->setColumnCount(ColumnCount);
    lv_lines->setHeaderLabels({QStringLiteral("名称"), QStringLiteral("编码"), QStringLiteral("单价"),
                               QStringLiteral("已售"), QStringLiteral("已退"), QStringLiteral("本次退货")});
    lv_lines->setRootIsDecorated(false);
    lv_lines->setMinimumSize(720, 260);
    lv_lines->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(lv_lines);
    auto* bottom = new QHBoxLayout;
    lbl_refund = new QLabel(QStringLiteral("退款金额:0"), this);
    lbl_refund->setObjectName(QStringLiteral("lbl_refund"));
    bottom->addWidget(lbl_refund);
    bottom->addStretch(1);
    btn_cash = new QPushButton(QStringLiteral("现金退款"), this);
    btn_cash->setObjectName(QStringLiteral("btn_cash"));
    btn_wechat = new QPushButton(QStringLiteral("微信退款"), this);
    btn_wechat->setObjectName(QStringLiteral("btn_wechat"));
    for (QPushButton* button : {btn_cash, btn_wechat}) {
        button->setAutoDefault(false);
        button->setEnabled(false);
        bottom->addWidget(button);
    }
    layout->addLayout(bottom);
    connect(edt_saleno, &QLineEdit::returnPressed, this,
            platform::Guarded(this, &TFormReturn::edt_salenoReturn));
    connect(btn_cash, &QPushButton::clicked, this, platform::Guarded(this, &TFormReturn::btn_cashClick));
    connect(btn_wechat, &QPushButton::clicked, this, platform::Guarded(this, &TFormReturn::btn_wechatClick));
    edt_saleno->setFocus();
}

QSpinBox* TFormReturn::quantityBox(int row) const
{
    QTreeWidgetItem* item = lv_lines->topLevelItem(row);
    return item ? qobject_cast<QSpinBox*>(lv_lines->itemWidget(item, ColReturn)) : nullptr;
}

void TFormReturn::edt_salenoReturn()
{
    const QString number = edt_saleno->text().trimmed();
    if (number.isEmpty())
        return;
    m_sale = findSale(number);
    // Cash of returns the server took after the customer left the till is handed out now.
    if (m_sale) {
        payOutConfirmedReturns(m_sale->saleNo);
        m_sale = journal::Find(m_sale->saleNo);
    }
    showSale();
    edt_saleno->selectAll();
}

std::optional<journal::Entry> TFormReturn::findSale(const QString& number)
{
    // A sale of another till of the shop is asked of the server.
    std::optional<journal::Entry> sale = remotesale::Find(number, !IsStandalone() && IsPhoneUser());
    if (!sale && serverlink::Held()) {
        // A session resumed without the server cannot ask it for another till's sale.
        DM->Tip(kCaption, heldAwayText());
    } else if (!sale) {
        DM->Tip(kCaption, QStringLiteral("找不到销售单 %1").arg(number));
    } else if (!IsStandalone() && !IsOwner() &&
               sale->soldAt.left(10) != DateTimeText(platform::clock().now()).left(10)) {
        // A cashier returns sales of the same day only; the owner any sale.
        DM->Tip(QStringLiteral("权限不足"), QStringLiteral("收银员只能办理当天销售的退货,请联系店主"));
        sale.reset();
    }
    return sale;
}

void TFormReturn::payOutConfirmedReturns(const QString& saleNo)
{
    for (const returns::Kept& due : returns::ToPayOut(saleNo))
        if (platform::get<platform::MessageBoxes>().ask(
                kCaption, QStringLiteral("退货 %1 已被服务器确认,现在退还现金 %2 元?")
                              .arg(due.returnNo, due.refund.toText())))
            finishReturn(due.returnNo);
}

void TFormReturn::showSale()
{
    lv_lines->clear();
    btn_cash->setEnabled(m_sale.has_value());
    btn_wechat->setEnabled(m_sale && m_sale->method == journal::WeChat && !IsStandalone());
    if (!m_sale) {
        lbl_sale->clear();
        showRefund();
        return;
    }
    const journal::Entry& s = *m_sale;
    lbl_sale->setText(
        QStringLiteral("销售单 %1  %2  %3  应付款:%4元  已退款:%5元%6")
            .arg(s.saleNo, s.soldAt,
                 s.method == journal::WeChat ? QStringLiteral("微信支付") : QStringLiteral("现金"),
                 s.payable.toText(), s.refunded.toText(),
                 s.isMember() ? QStringLiteral("  会员:") + s.member : QString()) +
        openReturnsText(s.saleNo));
    for (const journal::Line& line : s.lines) {
        auto* item =
            new QTreeWidgetItem(QStringList{line.mingcheng, line.bianma, line.unitPaid(s.isMember()).toText(),
                                            QString::number(line.quantity), QString::number(line.returned)});
        lv_lines->addTopLevelItem(item);
        auto* box = new QSpinBox(lv_lines);
        box->setRange(0, int(std::min<qint64>(line.quantity - line.returned, 1000000)));
        box->setEnabled(line.quantity > line.returned);
        lv_lines->setItemWidget(item, ColReturn, box);
        connect(box, &QSpinBox::valueChanged, this, platform::Guarded(this, &TFormReturn::showRefund));
    }
    showRefund();
}

void TFormReturn::showRefund()
{
    if (!m_sale) {
        lbl_refund->setText(QStringLiteral("退款金额:0"));
        return;
    }
    QList<returns::Item> items;
    for (int row = 0; row < lv_lines->topLevelItemCount(); ++row)
        items.append({m_sale->lines[row].line, quantityBox(row)->value()});
    lbl_refund->setText(QStringLiteral("退款金额:") + returns::Refund(*m_sale, items).toText());
}

void TFormReturn::btn_cashClick()
{
    refund(journal::Cash);
}

void TFormReturn::btn_wechatClick()
{
    refund(journal::WeChat);
}

void TFormReturn::refund(const QString& method)
{
    if (!m_sale)
        return;
    QList<returns::Item> items;
    for (int row = 0; row < lv_lines->topLevelItemCount(); ++row)
        if (const int quantity = quantityBox(row)->value(); quantity > 0)
            items.append({m_sale->lines[row].line, quantity});
    // The quantities are checked against the journal as it is now, not as the list was loaded.
    const std::optional<journal::Entry> sale = journal::Find(m_sale->saleNo);
    if (!sale)
        return;
    if (const QString problem = returns::Check(*sale, items); !problem.isEmpty()) {
        DM->Tip(kCaption, problem);
        return;
    }
    if (!IsStandalone() && !IsPhoneUser())
        return;
    platform::MessageBoxes& boxes = platform::get<platform::MessageBoxes>();
    // A refund goes out with the cashier's own session, which a session resumed without the
    // server does not have.
    if (serverlink::Held()) {
        boxes.show(kCaption, heldAwayText());
        return;
    }
    if (!boxes.ask(kCaption, returns::ConfirmQuestion(returns::Refund(*sale, items), method)))
        return;
    if (!IsStandalone() && !returns::ServerTakesReturns(CurrentUser)) {
        boxes.show(kCaption, QStringLiteral("服务器不支持退货(pcReturn),未办理退货"));
        return;
    }
    // A refund goes out with the cashier's own session, also from the outbox: the report key
    // delivers sales already paid and is no credential for moving money.
    const returns::Made made = returns::Make(*sale, items, method, IsStandalone(), CurrentUser, SessionToken);
    if (made.state == returns::Refused) {
        boxes.show(kCaption, QStringLiteral("服务器拒绝了退货 %1,未退款:%2").arg(made.returnNo, made.reason));
    } else if (made.state == returns::Pending) {
        DM->Tip(QStringLiteral("网络异常"),
                QStringLiteral("退货 %1 已保存,服务器确认后才能退款,请稍后重试").arg(made.returnNo));
    } else {
        finishReturn(made.returnNo);
    }
    m_sale = journal::Find(sale->saleNo);
    showSale();
}

void TFormReturn::refresh()
{
    if (m_sale)
        m_sale = journal::Find(m_sale->saleNo);
    showSale();
}

void TFormReturn::finishReturn(const QString& returnNo)
{
    const std::optional<returns::Kept> kept = returns::Find(returnNo);
    const std::optional<journal::Entry> sale = kept ? journal::Find(kept->saleNo) : std::nullopt;
    if (!kept || !sale)
        return;
    // The drawer and the slip go to the printer off the UI thread; the cash is paid out once the
    // drawer has opened, also when this window was closed meanwhile.
    const QPointer<TFormReturn> window(this);
    PrintReturnSlip(*sale, *kept, [window, kept = *kept, cashier = CurrentUser](const SlipOutcome& slip) {
        if (kept.method == journal::WeChat) {
            DM->Tip(kCaption, QStringLiteral("微信退款 %1 元已原路退回").arg(kept.refund.toText()));
        } else if (kept.state == returns::Accepted && !slip.drawerOpened) {
            // The cash stays due: it is handed out when the sale is opened again.
            DM->Tip(kCaption, QStringLiteral("退货 %1 待退现金 %2 元,钱箱打开后再退")
                                  .arg(kept.returnNo, kept.refund.toText()));
            return;
        } else {
            returns::PayOut(kept.returnNo, cashier);
            DM->Tip(kCaption, QStringLiteral("请退还现金 %1 元").arg(kept.refund.toText()));
        }
        DM->Tip(kCaption, QStringLiteral("退货 %1 已完成").arg(kept.returnNo));
        if (window)
            window->refresh();
    });
}
