#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace testing_support {

// What an ESC/POS stream puts on paper, read back command by command.
struct EscPosEvent
{
    enum class Kind { Text, Image, QrCode, Cut, DrawerPulse };
    Kind kind = Kind::Text;
    QString text;            // Text: the line; QrCode: its data
    bool doubleSize = false; // Text
    bool chinese = false;    // Text: printed in the Chinese mode (GB18030)
    QImage image;            // Image: black on white
    bool centred = false;    // Text: centred by the printer (ESC a 1)
};

struct EscPosJob
{
    QList<EscPosEvent> events;
    QByteArray bytes;
    int statusRequests = 0;
    int unknownBytes = 0; // bytes that are no command this reader knows

    QStringList lines() const;
    int count(EscPosEvent::Kind kind) const;
    // The paper as the printer would print it, `dots` wide: 12 x 24 dot characters (twice that in
    // double size), pictures as they are, a dashed line where the paper is cut. For looking at.
    QImage render(int dots) const;
};

// Reads a stream as a printer does; `statusRequests` counts the DLE EOT requests met.
EscPosJob DecodeEscPos(const QByteArray& bytes);

// A receipt printer on a raw network port: a TCP server on 127.0.0.1 at a free port that takes
// one connection at a time, answers status requests, and keeps each connection's stream as a
// job read back into lines, pictures, cuts and drawer pulses. It can be told to misbehave as
// broken printers do.
class FakeEscPosPrinter
{
public:
    enum class Fault {
        None,
        Silent,     // accepts the connection and reads nothing
        Stalled,    // reads the first `bytes` bytes, then nothing more
        CloseAfter, // reads the first `bytes` bytes, then closes the connection
    };

    FakeEscPosPrinter();
    ~FakeEscPosPrinter();
    FakeEscPosPrinter(const FakeEscPosPrinter&) = delete;
    FakeEscPosPrinter& operator=(const FakeEscPosPrinter&) = delete;

    int port() const { return m_port; }
    // "tcp://127.0.0.1:PORT", as the receipt printer setting names it.
    QString address() const;
    // Stops listening: later connections are refused.
    void stop();

    QList<EscPosJob> jobs() const;
    // Every job's events of one kind, counted.
    int count(EscPosEvent::Kind kind) const;
    void setPaperOut(bool out);
    void setFault(Fault fault, int bytes = 0);
    // Waits until `count` jobs have ended (their connections closed); the jobs then.
    QList<EscPosJob> waitForJobs(int count, int timeoutMs = 20000) const;

private:
    void run();
    void serve(int connection);

    int m_listener = -1;
    int m_port = 0;
    bool m_paperOut = false;
    Fault m_fault = Fault::None;
    int m_faultBytes = 0;
    bool m_stopping = false;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_jobEnded;
    QList<EscPosJob> m_jobs;
    std::thread m_thread;
};

// Runs the event loop until `done` says so or timeoutMs have passed; whether it did.
bool RunEventsUntil(const std::function<bool()>& done, int timeoutMs = 20000);

} // namespace testing_support
