#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Sale reports on their way to the back-office server. Each request is stored in the local table
// outbox before it is sent and removed only once the server has confirmed it, so a sale is never
// lost when the network or the server fails, and re-sent in its order later. Requests carry their
// sale number, so a report that arrives twice is counted once.
namespace outbox {

// Stores requests (paths relative to the server's base URL) of a phone, in this order, at once.
// Returns their ids.
QList<qint64> Add(const QString& phone, const QStringList& paths);

// Sends a phone's stored requests oldest first and removes each one the server confirms. A
// request without reply ends the round (the server cannot be reached); one the server answered
// without confirming stays for the next round, and the round goes on. Returns true when none of
// the phone's requests is left. A call while a request is already waiting for its reply sends
// nothing.
bool Flush(const QString& phone);

// Whether any of these stored requests is still waiting.
bool AnyPending(const QList<qint64>& ids);

// Stored requests of a phone, oldest first.
QStringList Pending(const QString& phone);

// A reply confirms a request when it is not empty, is a JSON object and its "status", if
// present, is "200".
bool IsConfirmed(const QString& reply);

// Interval of the periodic re-sending while a phone is signed in.
constexpr int FlushIntervalMs = 60000;

// Re-sends the signed-in phone's stored requests right away (after the current event) and, from the
// first call on, every FlushIntervalMs.
void StartPeriodicFlush();
// One tick of the periodic re-sending (skipped while another request is running).
void FlushTick();

} // namespace outbox
