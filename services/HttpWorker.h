#pragma once

#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>

// Base URL of the back-office server, ending with "/". Relative request paths and the
// login QR code text are appended to it.
extern QString ServerBaseUrl;
// Session token of the signed-in account; when set, every request to the server that issued it
// (the one at ServerBaseUrl) carries it as a bearer token, and no request to any other address.
extern QString SessionToken;
// The signed-in account's credential for its sale reports (kept with every waiting report, so a
// report reaches the server whoever is signed in when it goes out); the session when the server
// issues none.
extern QString ReportKey;

// Request time-outs in milliseconds; a request that runs out gives the empty reply text.
struct RequestTimeouts
{
    long connectMs = 5000;
    long totalMs = 15000;
};
extern RequestTimeouts RequestTimeout;

// One HTTP GET on a thread of its own. The worker appends exactly one item, the reply text
// (empty on any failure), to the caller's list, and starts at once.
class TGetDataThread final : public QThread
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TGetDataThread)

public:
    TGetDataThread(const QString& path, int relative, QStringList* resultList);
    // With the given bearer credential in place of the session (empty: none) and one more request
    // header line ("Name: value"), sent as given; empty = none.
    TGetDataThread(const QString& path, int relative, QStringList* resultList, const QString& bearer,
                   const QByteArray& extraHeader = {});
    ~TGetDataThread() override;

    const QString GetUrl;
    bool done() const { return m_done.load(); }
    // Whether the server answered at all (any HTTP status), once done.
    bool answered() const { return m_httpStatus.load() != 0; }
    // Ends the transfer early (within a fraction of a second): the reply text is then empty.
    void abort() { m_abort.store(true); }

Q_SIGNALS:
    void replyReady();

protected:
    void run() override;

private:
    QStringList* ResultList;
    const QString m_session;
    const QByteArray m_extraHeader;
    const RequestTimeouts m_timeouts; // as they were when the request was made
    std::atomic<bool> m_done{false};
    std::atomic<long> m_httpStatus{0};
    std::atomic<bool> m_abort{false};
};

// Encodes a URL as the worker sends it: control characters, blanks, characters from 128 up and
// * < > # % " { } | \ ^ [ ] ` (in the path also +) become percent-encoded UTF-8 bytes; an
// already encoded %XX passes unchanged, so values encoded by the path builder stay intact.
QString EncodeUrl(const QString& url);

// True when a request to url goes to the server at ServerBaseUrl (same scheme, host and port, a
// path below the base path), so it may carry the session.
bool SessionGoesTo(const QString& url);

// HTTP status of the answer to the last request that ended (0: no answer came). A server that
// does not know a request answers 404, which the reply text alone (empty) does not tell.
long LastHttpStatus();
