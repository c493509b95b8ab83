#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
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
// job read back into lines, pictures, cuts and drawer pulses.
class FakeEscPosPrinter
{
public:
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

private:
    void run();
    void serve(int connection);

    int m_listener = -1;
    int m_port = 0;
    bool m_paperOut = false;
    mutable std::mutex m_mutex;
    QList<EscPosJob> m_jobs;
    std::thread m_thread;
};

} // namespace testing_support
