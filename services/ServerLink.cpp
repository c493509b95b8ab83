#include "services/ServerLink.h"

#include "platform/Platform.h"
#include "services/HttpWorker.h"
#include "services/ServerApi.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <optional>

namespace serverlink {

namespace {

bool g_away = false;
bool g_held = false;
// Uptime of the last probe since the server went away; none yet.
std::optional<qint64> g_lastProbeMs;

void noteProbe()
{
    g_lastProbeMs = platform::clock().uptimeMs();
}

// A probe's request with the short time-outs of a scan, restored afterwards.
class ShortTimeouts
{
public:
    ShortTimeouts() : m_saved(RequestTimeout)
    {
        RequestTimeout.connectMs = std::min(m_saved.connectMs, ScanConnectMs);
        RequestTimeout.totalMs = std::min(m_saved.totalMs, ScanTotalMs);
    }
    ~ShortTimeouts() { RequestTimeout = m_saved; }
    ShortTimeouts(const ShortTimeouts&) = delete;
    ShortTimeouts& operator=(const ShortTimeouts&) = delete;

private:
    const RequestTimeouts m_saved;
};

} // namespace

Notifier& notifier()
{
    static Notifier* instance = new Notifier;
    return *instance;
}

bool Away()
{
    return g_away || g_held;
}

bool Reachable()
{
    return !g_away;
}

bool Held()
{
    return g_held;
}

void HoldAway(bool held)
{
    g_held = held;
    if (held)
        SetAway(true);
}

void SetAway(bool away)
{
    if (away == g_away)
        return;
    g_away = away;
    g_lastProbeMs.reset();
    Q_EMIT notifier().changed(Away());
    if (!away)
        Q_EMIT notifier().back();
}

void NoteAnswer(bool answered)
{
    SetAway(!answered);
}

bool NeedsServer(const QString& path)
{
    static const char* const paths[] = {// stock-in
                                        "pcAddGoods", "pcGetBarCode", "pconeList", "pctwoList", "pcList",
                                        // member changes
                                        "pcSetIntegral", "pcSetAddUser", "pcSetDelUser",
                                        // statistics
                                        "pcTopsale", "pcLowsale", "pcDsale", "pcMsale", "pcqsale",
                                        "pcGetDorder", "pcGetMorder", "pcGetQorder"};
    const QString name = path.section(u'?', 0, 0);
    for (const char* p : paths) {
        if (name == QLatin1String(p))
            return true;
    }
    // The stock-in window's look-up (the cart's own is answered from the till's copy).
    return name == u"pcBarSearch" && path.contains(QStringLiteral("&tdsourcetag="));
}

bool StillAway()
{
    if (g_held)
        return true;
    if (g_away && (!g_lastProbeMs || platform::clock().uptimeMs() - *g_lastProbeMs >= ProbeIntervalMs))
        Probe();
    return g_away;
}

bool Probe()
{
    const ShortTimeouts timeouts;
    QStringList reply;
    TGetDataThread worker(api::pcNotice(), 1, &reply);
    worker.wait();
    NoteAnswer(worker.answered());
    if (g_away)
        noteProbe();
    return worker.answered();
}

namespace {

bool g_probeRunning = false;

// The answer of a probe that ran on its own thread, taken on this one.
void takeProbeAnswer(TGetDataThread* worker)
{
    worker->wait();
    const bool answered = worker->answered();
    delete worker;
    g_probeRunning = false;
    if (g_away && answered)
        SetAway(false);
    else if (g_away)
        noteProbe();
}

// While the server is away, one probe at a time on its own thread; `timer` receives its answer.
void probeInBackground(QObject* timer)
{
    if (!g_away || g_probeRunning)
        return;
    g_probeRunning = true;
    auto reply = std::make_shared<QStringList>();
    std::unique_ptr<TGetDataThread> worker;
    {
        const ShortTimeouts timeouts;
        worker = std::make_unique<TGetDataThread>(api::pcNotice(), 1, reply.get());
    }
    TGetDataThread* raw = worker.release();
    QObject::connect(
        raw, &TGetDataThread::replyReady, timer, [raw, reply] { takeProbeAnswer(raw); },
        Qt::QueuedConnection);
}

} // namespace

void StartProbing()
{
    static QPointer<QTimer> timer;
    if (timer || !QCoreApplication::instance())
        return;
    timer = new QTimer(QCoreApplication::instance());
    timer->setObjectName(QStringLiteral("probeTimer"));
    timer->setInterval(ProbeIntervalMs);
    QObject::connect(timer, &QTimer::timeout, timer, [] { probeInBackground(timer); });
    timer->start();
}

} // namespace serverlink
