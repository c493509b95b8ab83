#include "checkout/WeChatPay.h"

#include "checkout/Journal.h"
#include "checkout/Ledger.h"
#include "checkout/Outbox.h"
#include "checkout/Settlement.h"
#include "platform/Platform.h"
#include "services/ServerApi.h"
#include "services/UDm.h"
#include "services/uGetDataThread.h"

#include <QCoreApplication>
#include <QSqlQuery>

namespace wechatpay {

namespace {

qint64 nowMs()
{
    return platform::clock().now().toMSecsSinceEpoch();
}

// Waits between polls with the windows painting; input waits until the polling ends.
void waitMs(int ms)
{
    platform::Clock& clock = platform::clock();
    const platform::InputHoldScope hold;
    const qint64 until = clock.uptimeMs() + ms;
    for (qint64 now = clock.uptimeMs(); now < until; now = clock.uptimeMs()) {
        QCoreApplication::processEvents(hold.active() ? QEventLoop::AllEvents
                                                      : QEventLoop::ExcludeUserInputEvents);
        clock.sleepMs(int(std::min<qint64>(50, until - now)));
    }
}

// Takes the order number a payment request gave, checked against the ledger: an order that
// already paid another sale is not this sale's (an older server answers a known code with its
// order). Nothing when the order is taken; otherwise what is known instead.
std::optional<Result> takeOrder(payorder::Order& order, const payorder::PayReply& sent)
{
    switch (sent.kind) {
    case payorder::PayReply::Unknown:
        return Result{Result::Unknown, {}};
    case payorder::PayReply::Refused:
        payorder::Remove(order.saleNo);
        return Result{Result::Refused, sent.reason};
    case payorder::PayReply::Ordered:
        break;
    }
    if (const std::optional<QString> other = ledger::SaleOfOrder(sent.orderNo);
        other && *other != order.saleNo) {
        payorder::Remove(order.saleNo);
        return Result{Result::Refused, ledger::ReusedCodeText};
    }
    order.orderNo = sent.orderNo;
    // The server's order is no older than its number's arrival here (a code first sent with a
    // lost or refused request reaches the server only with a later one): "not paid" is final only
    // counted from now.
    order.createdMs = nowMs();
    payorder::Save(order);
    return std::nullopt;
}

Result finish(payorder::Order& order, Outcome outcome)
{
    switch (outcome) {
    case Outcome::Paid:
        if (const QString problem = Settle(order); !problem.isEmpty())
            return {Result::Settled, problem};
        return {Result::Paid, {}};
    case Outcome::Final:
        payorder::Remove(order.saleNo);
        return {Result::NotPaid, {}};
    case Outcome::Unknown:
        break;
    }
    return {Result::Unknown, {}};
}

} // namespace

std::optional<payorder::Notice> RefuseCode(const QString& code, bool phoneUser, const settlement::Sale& sale)
{
    if (std::optional<payorder::Notice> refusal =
            payorder::RefuseCode(code, phoneUser, sale.rows.isEmpty(), sale.payable))
        return refusal;
    const QString digest = ledger::CodeDigest(code);
    const std::optional<QString> shownFor = ledger::SaleCodeShownFor(digest);
    if (ledger::SaleOfCode(digest) || (shownFor && *shownFor != sale.saleNo))
        return payorder::Notice{QStringLiteral("付款失败"), ledger::ReusedCodeText};
    return std::nullopt;
}

Outcome Poll(payorder::Order& order, int attempts, const Progress& progress)
{
    if (order.orderNo.isEmpty()) {
        // The reply to the payment request was lost: the same code for the same sale gives the
        // same order.
        if (order.authCode.isEmpty())
            return Outcome::Unknown;
        if (const std::optional<Result> instead =
                takeOrder(order, payorder::ReadPayReply(
                                     RequestText(api::pcGoPay(order.amount, order.authCode, order.saleNo)))))
            return instead->kind == Result::Refused ? Outcome::Final : Outcome::Unknown;
    }
    bool final = false;
    for (int attempt = 1; attempt <= attempts && !final; ++attempt) {
        if (progress)
            progress(attempt, attempts);
        const Outcome answer =
            payorder::ReadQueryReply(RequestText(api::pcQueryOrder(order.orderNo)), order, nowMs());
        if (answer == Outcome::Paid)
            return Outcome::Paid;
        final = answer == Outcome::Final;
        if (attempts > 1 && !final)
            waitMs(PollPauseMs);
    }
    return final ? Outcome::Final : Outcome::Unknown;
}

Result Offer(const settlement::Sale& sale, const QString& code, const QString& credential,
             const Progress& progress)
{
    // The order is kept before the code is sent: whatever happens to the reply, the payment is
    // asked for again before this sale can be paid another way.
    payorder::Order order;
    order.saleNo = sale.saleNo;
    order.authCode = code;
    order.codeDigest = ledger::CodeDigest(code);
    order.amount = sale.payable.toText();
    order.cashier = sale.cashier;
    order.credential = credential;
    order.createdMs = nowMs();
    order.sale = sale;
    ledger::NoteCodeShown(order.codeDigest, sale.saleNo);
    payorder::Save(order);
    if (const std::optional<Result> instead = takeOrder(
            order, payorder::ReadPayReply(RequestText(api::pcGoPay(order.amount, code, order.saleNo)))))
        return *instead;
    return finish(order, Poll(order, PollAttempts, progress));
}

Result Resume(const QString& saleNo, int attempts, const Progress& progress)
{
    std::optional<payorder::Order> order = payorder::Find(saleNo);
    if (!order)
        return {Result::NotPaid, {}};
    return finish(*order, Poll(*order, attempts, progress));
}

QString Settle(const payorder::Order& order)
{
    settlement::Sale sale = order.sale;
    sale.saleNo = order.saleNo;
    sale.method = journal::WeChat;
    sale.orderNo = order.orderNo;
    sale.codeDigest = order.codeDigest;
    sale.received = sale.payable;
    sale.change = Currency();
    sale.refundDue = order.superseded;
    if (journal::Find(sale.saleNo)) {
        // The sale was kept already (a second look at the same order): nothing more to do.
        payorder::Remove(order.saleNo);
        return {};
    }
    for (const std::optional<QString>& other :
         {ledger::SaleOfOrder(sale.orderNo), ledger::SaleOfCode(sale.codeDigest)}) {
        if (other && *other != sale.saleNo) {
            payorder::Remove(order.saleNo);
            return ledger::ReusedCodeText;
        }
    }
    settlement::Keep(sale, false, order.credential);
    outbox::Flush();
    return {};
}

Earlier ResolveEarlier(const QString& currentSaleNo)
{
    Earlier earlier;
    for (payorder::Order& order : payorder::All()) {
        if (order.saleNo == currentSaleNo)
            continue;
        switch (Poll(order, 1, {})) {
        case Outcome::Paid:
            if (Settle(order).isEmpty())
                earlier.settled.append(order);
            break;
        case Outcome::Final:
            payorder::Remove(order.saleNo);
            break;
        case Outcome::Unknown:
            (order.superseded ? earlier.setAside : earlier.unknown).append(order);
            break;
        }
    }
    return earlier;
}

Clearance ClearOtherPayment(const QString& saleNo, bool ownOrder,
                            const std::function<bool(const payorder::Order&)>& confirm)
{
    Clearance clearance;
    clearance.saleNo = saleNo;
    if (ownOrder && payorder::Find(saleNo)) {
        if (Resume(saleNo, 1, {}).kind == Result::Paid) {
            clearance.kind = Clearance::Paid;
            return clearance;
        }
        if (const std::optional<payorder::Order> open = payorder::Find(saleNo)) {
            if (!confirm(*open)) {
                clearance.kind = Clearance::Declined;
                return clearance;
            }
            SetAside(saleNo);
            clearance.saleNo = settlement::NewSaleNumber();
        }
    }
    const Earlier earlier = ResolveEarlier(clearance.saleNo);
    clearance.settledEarlier = earlier.settled;
    for (const payorder::Order& order : earlier.unknown) {
        if (!confirm(order)) {
            clearance.kind = Clearance::Declined;
            return clearance;
        }
        SetAside(order.saleNo);
    }
    return clearance;
}

void SetAside(const QString& saleNo)
{
    QSqlQuery q(DM->con_main);
    ExecSql(q, QStringLiteral("update payment_order set superseded = 1 where sale_no = ?"), {saleNo});
}

QString SetAsideQuestion(const payorder::Order& order)
{
    return QStringLiteral("微信支付 %1 元的结果还未确认,顾客可能已经付款。\n\n"
                          "确认顾客没有付款、改用其他方式收款吗?\n"
                          "(若这笔微信支付之后到账,将记为销售并列为重复收款待退)")
        .arg(order.amount);
}

} // namespace wechatpay
