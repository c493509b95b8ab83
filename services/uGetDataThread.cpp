#include "services/uGetDataThread.h"

#include "platform/Platform.h"
#include "services/ConfigFile.h"
#include "services/Errors.h"
#include "services/ServerLink.h"
#include "services/UDm.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <utility>

namespace {

bool g_inFlight = false;
// The request the UI thread waits for, and its wait, while there is one.
TGetDataThread* g_waitedFor = nullptr;
QEventLoop* g_waitLoop = nullptr;
bool g_cancelled = false;

QString request(const QString& path, int relative, const QString& bearer, const QByteArray& extraHeader);

} // namespace

QString RequestText(const QString& path, int relative, const QByteArray& extraHeader)
{
    return request(path, relative, SessionToken, extraHeader);
}

QString RequestTextAs(const QString& path, const QString& bearer)
{
    return request(path, 1, bearer, {});
}

namespace {

QString request(const QString& path, int relative, const QString& bearer, const QByteArray& extraHeader)
{
    // While the server is away, what cannot be done without it is refused before anything is sent.
    if (relative == 1 && serverlink::Away() && serverlink::NeedsServer(path) && serverlink::StillAway())
        throw KovoraError(serverlink::AwayText);
    // A session held away from the server sends only what carries a credential of its own (the
    // outbox's deliveries); anything else gets no answer, as from a dead link, and each step goes
    // on as it does while the server is away.
    if (relative == 1 && serverlink::Held() && bearer.isEmpty())
        return {};
    QStringList resultList;
    TGetDataThread worker(path, relative, &resultList, bearer, extraHeader);
    if (!g_inFlight && QCoreApplication::instance() &&
        QThread::currentThread() == QCoreApplication::instance()->thread()) {
        g_inFlight = true;
        g_cancelled = false;
        const platform::InputHoldScope hold;
        QEventLoop loop;
        QObject::connect(&worker, &TGetDataThread::replyReady, &loop, &QEventLoop::quit,
                         Qt::QueuedConnection);
        g_waitedFor = &worker;
        g_waitLoop = &loop;
        // A cancel asked for while the wait was being set up ends it before it starts.
        if (!worker.done() && !g_cancelled)
            loop.exec(hold.active() ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
        g_waitedFor = nullptr;
        g_waitLoop = nullptr;
        g_inFlight = false;
        if (std::exchange(g_cancelled, false)) {
            worker.abort();
            worker.wait();
            return {};
        }
    }
    worker.wait();
    if (SessionGoesTo(worker.GetUrl))
        serverlink::NoteAnswer(worker.answered());
    return resultList.value(0);
}

} // namespace

bool RequestInFlight()
{
    return g_inFlight;
}

void CancelRequest()
{
    if (!g_inFlight)
        return;
    g_cancelled = true;
    if (g_waitedFor) {
        g_waitedFor->abort();
        g_waitLoop->quit();
    }
}

QString ResolveServerBaseUrl(const QString& configPath)
{
    QString url = qEnvironmentVariable("KOVORA_SERVER_URL");
    if (url.isEmpty() && !configPath.isEmpty())
        url = config::ReadIniValue(configPath, QStringLiteral("url"), QStringLiteral("now"));
    if (url.isEmpty())
        url = QStringLiteral("http://127.0.0.1:8080/");
    if (!url.endsWith(u'/'))
        url += u'/';
    return url;
}
