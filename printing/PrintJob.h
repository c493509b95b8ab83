#pragma once

#include "printing/TextPrinter.h"

#include <functional>

class QObject;

namespace printing {

using OutcomeHandler = std::function<void(const Outcome&)>;

// Runs a delivery on the printing thread, one job after another in the order given (so a drawer
// pulse and the receipt after it reach the printer in that order), and hands its outcome to
// `done` on the UI thread: later, from the event loop, unless `context` is gone by then. An empty
// delivery (nothing left to send) is done at once, before this returns.
void Deliver(Delivery delivery, QObject* context, OutcomeHandler done);

// One job on the installed text printer: composed here (fast: it only measures and lays out),
// then delivered off the UI thread. A job that cannot even start (the chosen printer is gone)
// fails at once.
void Print(const std::function<void(TextPrinter&)>& compose, QObject* context, OutcomeHandler done);

// Jobs handed over and not yet done (for a window that says it is printing, and for tests).
int JobsInFlight();

} // namespace printing
