/*
 * Runs print deliveries on a single-thread pool made on first use, so jobs reach the printer one
 * at a time in the order they were handed over. Each outcome comes back to the application
 * object's thread by a queued call. A shared atomic counter rises when a job is queued and falls
 * when its outcome arrives, and JobsInFlight reads it. Print composes on the caller's thread and
 * only the sending is moved off it.
 */
#include "printing/PrintJob.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <atomic>

namespace printing {

namespace {

std::atomic<int> inFlight{0};

QThreadPool& printingThread()
{
    // Built once, parented to the QCoreApplication instance, so an application object must exist
    // before the first job.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool(QCoreApplication::instance());
        p->setMaxThreadCount(1);
        p->setObjectName(QStringLiteral("printing"));
        return p;
    }();
    return *pool;
}

} // namespace

void Deliver(Delivery delivery, QObject* context, OutcomeHandler done)
{
    if (!delivery) {
        done(Outcome::ok());
        return;
    }
    ++inFlight;
    // A null context means "always report"; QPointer alone could not tell that apart from a
    // context since destroyed.
    const bool anyContext = context == nullptr;
    QPointer<QObject> guard(context);
    printingThread().start([delivery = std::move(delivery), guard, anyContext, done = std::move(done)] {
        Outcome outcome;
        try {
            outcome = delivery();
        } catch (const std::exception& error) {
            outcome = Outcome::failed(QStringLiteral("打印出错: %1").arg(QString::fromUtf8(error.what())));
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [outcome, guard, anyContext, done] {
                // Decremented even when done is skipped, so a vanished context never leaves the
                // count raised.
                --inFlight;
                if (anyContext || guard)
                    done(outcome);
            },
            Qt::QueuedConnection);
    });
}

void Print(const std::function<void(TextPrinter&)>& compose, QObject* context, OutcomeHandler done)
{
    TextPrinter& printer = textPrinter();
    Delivery delivery;
    try {
        printer.begin();
        compose(printer);
        delivery = printer.finish();
    } catch (const PrinterError& error) {
        // Discards the half-composed job so the next begin starts clean; any other exception also
        // aborts, then propagates.
        printer.abort();
        done(Outcome::failed(error.text()));
        return;
    } catch (...) {
        printer.abort();
        throw;
    }
    Deliver(std::move(delivery), context, std::move(done));
}

int JobsInFlight()
{
    return inFlight;
}

} // namespace printing
