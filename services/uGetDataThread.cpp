#include "services/uGetDataThread.h"

#include "platform/Platform.h"
#include "services/ConfigFile.h"
#include "services/Errors.h"
#include "services/ServerLink.h"
#include "services/UDm.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QUrl>
#include <curl/curl.h>
#include <mutex>
#include <utility>

QString ServerBaseUrl;
QString SessionToken;
QString ReportKey;
RequestTimeouts RequestTimeout;

namespace {

bool g_inFlight = false;
// The request the UI thread waits for, and its wait, while there is one.
TGetDataThread* g_waitedFor = nullptr;
QEventLoop* g_waitLoop = nullptr;
bool g_cancelled = false;

QString request(const QString& path, int relative, const QString& bearer, const QByteArray& extraHeader);

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A reply body larger than this ends the transfer (no reply): no reply the program reads is near
// it, and a hostile server cannot fill the memory.
constexpr size_t kMaxBodyBytes = 4 * 1024 * 1024;

size_t appendBody(char* data, size_t size, size_t count, void* target)
{
    auto* body = static_cast<std::string*>(target);
    if (body->size() + size * count > kMaxBodyBytes)
        return 0; // libcurl ends the transfer with a write error
    body->append(data, size * count);
    return size * count;
}

// libcurl asks this every so often during a transfer, also while the server is silent.
int abortWhenAsked(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

int defaultPort(const QString& scheme)
{
    return scheme.compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
}

} // namespace

TGetDataThread::TGetDataThread(const QString& path, int relative, QStringList* resultList)
    : TGetDataThread(path, relative, resultList, SessionToken)
{
}

TGetDataThread::TGetDataThread(const QString& path, int relative, QStringList* resultList,
                               const QString& bearer, const QByteArray& extraHeader)
    : GetUrl(relative == 1 ? ServerBaseUrl + path : path), ResultList(resultList),
      m_session(SessionGoesTo(GetUrl) ? bearer : QString()), m_extraHeader(extraHeader),
      m_timeouts(RequestTimeout)
{
    initCurlOnce();
    start();
}

TGetDataThread::~TGetDataThread()
{
    wait();
}

namespace {
std::atomic<long> g_lastHttpStatus{0};
} // namespace

long LastHttpStatus()
{
    return g_lastHttpStatus.load();
}

void TGetDataThread::run()
{
    std::string body;
    bool ok = false;
    if (CURL* curl = curl_easy_init()) {
        const QByteArray url = EncodeUrl(GetUrl).toUtf8();
        curl_slist* headers = nullptr;
        if (!m_session.isEmpty())
            headers = curl_slist_append(
                headers, (QStringLiteral("Authorization: Bearer ") + m_session).toUtf8().constData());
        if (!m_extraHeader.isEmpty())
            headers = curl_slist_append(headers, m_extraHeader.constData());
        curl_easy_setopt(curl, CURLOPT_URL, url.constData());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, m_timeouts.connectMs);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, m_timeouts.totalMs);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, abortWhenAsked);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &m_abort);
        ok = curl_easy_perform(curl) == CURLE_OK;
        // Only a 2xx reply is a reply: a redirect (a captive portal, a proxy) gives no reply text.
        long httpStatus = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &httpStatus);
        g_lastHttpStatus.store(httpStatus);
        m_httpStatus.store(httpStatus);
        ok = ok && httpStatus >= 200 && httpStatus < 300;
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
    }
    ResultList->append(ok ? QString::fromUtf8(body) : QString());
    m_done.store(true);
    Q_EMIT replyReady();
}

QString EncodeUrl(const QString& url)
{
    static const QByteArray always = "*<>#%\"{}|\\^[]`";
    const QByteArray bytes = url.toUtf8();
    const qsizetype queryStart = bytes.indexOf('?');
    QString out;
    out.reserve(bytes.size() * 3 / 2);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        const bool inPath = queryStart < 0 || i < queryStart;
        bool encode = c <= 0x20 || c >= 0x7F || always.contains(char(c)) || (inPath && c == '+');
        if (c == '%' && i + 2 < bytes.size() && isHex(bytes[i + 1]) && isHex(bytes[i + 2]))
            encode = false;
        if (encode)
            out += u'%' + QString::number(c, 16).toUpper().rightJustified(2, u'0');
        else
            out += QLatin1Char(char(c));
    }
    return out;
}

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
        if (!worker.done())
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

bool SessionGoesTo(const QString& url)
{
    const QUrl base(ServerBaseUrl);
    const QUrl target(url);
    if (ServerBaseUrl.isEmpty() || !base.isValid() || !target.isValid())
        return false;
    QString basePath = base.path();
    if (!basePath.endsWith(u'/'))
        basePath += u'/';
    return target.scheme().compare(base.scheme(), Qt::CaseInsensitive) == 0 &&
           target.host().compare(base.host(), Qt::CaseInsensitive) == 0 &&
           target.port(defaultPort(target.scheme())) == base.port(defaultPort(base.scheme())) &&
           target.userInfo().isEmpty() && (target.path() + u'/').startsWith(basePath);
}

bool RequestInFlight()
{
    return g_inFlight;
}

void CancelRequest()
{
    if (!g_waitedFor)
        return;
    g_cancelled = true;
    g_waitedFor->abort();
    g_waitLoop->quit();
}

QString ResolveServerBaseUrl(const QString& configPath)
{
    QString url = qEnvironmentVariable("KOVORA_SERVER_URL");
    if (url.isEmpty() && !configPath.isEmpty())
        url = ReadIniValue(configPath, QStringLiteral("url"), QStringLiteral("now"));
    if (url.isEmpty())
        url = QStringLiteral("http://127.0.0.1:8080/");
    if (!url.endsWith(u'/'))
        url += u'/';
    return url;
}
