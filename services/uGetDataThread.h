#pragma once

// Requests go out through the worker, to the server and with the credentials it names.
#include "services/HttpWorker.h"

#include <QByteArray>
#include <QString>

// The calling pattern: one request through a worker, waited for without freezing the windows
// (they keep painting, user input waits until the reply is in). Returns the reply text.
QString RequestText(const QString& path, int relative = 1, const QByteArray& extraHeader = {});
// The same with the given bearer credential in place of the session.
QString RequestTextAs(const QString& path, const QString& bearer);

// True while a request is waiting for its reply; timer handlers that send requests skip a tick then.
bool RequestInFlight();

// Gives up the request being waited for (a window that is closing no longer needs its reply): its
// caller gets the empty reply text, as when no reply came. Nothing happens when none is waited for.
void CancelRequest();

// Chooses the base URL: the environment variable KOVORA_SERVER_URL, else the configuration
// value [url] now, else the local reference server. A missing final "/" is added.
QString ResolveServerBaseUrl(const QString& configPath);
