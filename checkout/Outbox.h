#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Sale reports on their way to the back-office server. Each request is stored in the local table
// outbox before it is sent and removed only once the server has confirmed it, so a sale is never
// lost when the network or the server fails, and re-sent in its order later. Requests carry their
// sale number, so a report that arrives twice is counted once. Each request keeps the credential
// of the cashier who made the sale, so it goes out whoever is signed in on the till.
namespace outbox {

// One waiting request, as the owner's list shows it.
struct Entry
{
    qint64 id = 0;
    QString phone;        // the cashier who made the sale
    QString path;         // relative to the server's base URL
    QString created;      // "YYYY/MM/DD HH:MM:SS"
    int attempts = 0;     // answers that did not confirm it
    QString lastAnswer;   // what the server said last time, empty while none
    qint64 nextTryMs = 0; // not re-sent before this moment (ms since the epoch)
    bool hasCredential = false;
};

// Stores requests (paths relative to the server's base URL) of a phone, in this order, at once,
// with a report credential (empty: the signed-in account's). Returns their ids.
QList<qint64> Add(const QString& phone, const QStringList& paths, const QString& credential = {});

// One round of sending: the stored requests that are due, oldest first, each one the server
// confirms removed. A request without reply ends the round (the server cannot be reached); one the
// server answered without confirming stays, is tried again after a growing pause, and the round
// goes on. Returns false, having sent nothing, while the server is away, while a round already runs
// or while a request is waiting for its reply.
bool SendDue();
// Whether a round of sending runs now.
bool Sending();

// Whether any of these stored requests is still waiting.
bool AnyPending(const QList<qint64>& ids);

// Stored requests of a phone, oldest first.
QStringList Pending(const QString& phone);
// Every stored request, oldest first.
QList<Entry> Entries();
// Number of stored requests, and of those made by other cashiers than phone.
int WaitingCount();
int WaitingCountOfOthers(const QString& phone);
// Removes a request on the owner's explicit decision.
void Drop(qint64 id);

// The status bar's note while the server is away, with the number of requests waiting.
QString OfflineStatusText(int waiting);

// A reply confirms a request only when it is a JSON object whose "status" is "200".
bool IsConfirmed(const QString& reply);

// Pause before the next try of a request the server has refused this many times: one minute,
// doubling, at most an hour.
qint64 RetryPauseMs(int refusals);

// A sale report sent this long or longer after the sale was made says how long ago that was
// ("age_ms", by the till's clock), so the server counts it in its own period.
constexpr qint64 LateReportMs = 60000;
// The request as it goes out now: a late sale report with its age.
QString PathAsSent(const QString& path, const QString& created, qint64 nowMs);

} // namespace outbox
