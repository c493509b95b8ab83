#include "checkout/OutboxFlush.h"

#include "app/Session.h"
#include "checkout/Outbox.h"
#include "checkout/Returns.h"
#include "services/ServerLink.h"
#include "services/UDm.h"
#include "services/uGetDataThread.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <algorithm>

namespace outbox {

bool Flush()
{
    if (SendDue()) {
        // Returns whose requests the server has now taken or refused change their state with them.
        returns::Reconcile();
    }
    return WaitingCount() == 0;
}

void FlushTick()
{
    if (!DM || !DM->connected() || IsStandalone() || CurrentUser.isEmpty() || RequestInFlight() ||
        Sending() || !serverlink::Reachable())
        return;
    // The cashier's input waits while a request runs: re-sending in the background gives up
    // quickly on a server that cannot be reached, and tries again at the next tick.
    const RequestTimeouts saved = RequestTimeout;
    RequestTimeout.connectMs = std::min(saved.connectMs, 1500L);
    RequestTimeout.totalMs = std::min(saved.totalMs, 5000L);
    const qsizetype refusedBefore = returns::RefusedReturns().size();
    try {
        Flush();
    } catch (...) {
        RequestTimeout = saved;
        throw;
    }
    RequestTimeout = saved;
    if (returns::RefusedReturns().size() > refusedBefore)
        DM->Tip(QStringLiteral("退货被拒绝"),
                QStringLiteral("服务器拒绝了退货,未退款,请店主在待上传记录中处理"));
}

void StartPeriodicFlush()
{
    static QPointer<QTimer> timer;
    if (!QCoreApplication::instance())
        return;
    const auto tick = [] {
        try {
            FlushTick();
        } catch (const std::exception&) {
            // A database or server that fails now is tried again at the next tick.
        }
    };
    if (!timer) {
        timer = new QTimer(QCoreApplication::instance());
        timer->setObjectName(QStringLiteral("outboxTimer"));
        timer->setInterval(FlushIntervalMs);
        QObject::connect(timer, &QTimer::timeout, timer, tick);
        timer->start();
        // Reports kept while the server was away go out as soon as it is back.
        QObject::connect(&serverlink::notifier(), &serverlink::Notifier::back, timer,
                         [tick] { QTimer::singleShot(0, timer, tick); });
    }
    QTimer::singleShot(0, timer, tick);
}

} // namespace outbox
