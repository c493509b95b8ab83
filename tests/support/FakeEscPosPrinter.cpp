/*
 * Reads ESC/POS byte streams back into printed events and serves them from a fake network printer.
 * A private Reader keeps partial commands and the current text modes, and turns each complete
 * command into an EscPosEvent of an EscPosJob. DecodeEscPos runs it over a whole buffer.
 * FakeEscPosPrinter runs it chunk by chunk on a background thread, one connection at a time, and
 * answers status requests as they arrive. Jobs, fault settings, the paper flag and the stop flag
 * are shared with the test under m_mutex.
 */
#include "tests/support/FakeEscPosPrinter.h"

#include "printing/EscPos.h"
#include "tests/support/Loopback.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPainter>
#include <QTimer>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_support {

namespace {

// Reads commands from the front of a buffer; an incomplete command waits for more bytes.
class Reader
{
public:
    // Reads what is complete; returns the status requests met in it.
    int feed(const QByteArray& more, EscPosJob& job)
    {
        // Bytes of an incomplete command left by the previous call stay at the front of m_buffer,
        // so a command split across TCP chunks is read once its last byte arrives.
        m_buffer.append(more);
        int requests = 0;
        qsizetype used;
        while ((used = step(job, requests)) > 0)
            m_buffer.remove(0, used);
        return requests;
    }
    void finish(EscPosJob& job)
    {
        // Text without a closing line feed still becomes a line, and bytes of a command that never
        // completed are counted as unknown.
        if (!m_text.isEmpty())
            flushText(job);
        job.unknownBytes += int(m_buffer.size());
        m_buffer.clear();
    }

private:
    unsigned char at(qsizetype i) const { return static_cast<unsigned char>(m_buffer[i]); }

    void flushText(EscPosJob& job)
    {
        EscPosEvent e;
        e.kind = EscPosEvent::Kind::Text;
        e.text = m_chinese ? escpos::FromGb18030(m_text) : QString::fromLatin1(m_text);
        e.doubleSize = m_double;
        e.chinese = m_chinese;
        e.centred = m_centred;
        job.events.append(e);
        m_text.clear();
    }

    // Bytes used by the command at the front, 0 when it is not complete yet.
    qsizetype step(EscPosJob& job, int& requests)
    {
        const qsizetype n = m_buffer.size();
        if (n == 0)
            return 0;
        const unsigned char c = at(0);
        if (c == 0x0A) {
            flushText(job);
            return 1;
        }
        // Every byte from 0x20 up, including the high bytes of GB18030 characters, is collected as
        // text until a line feed flushes it with the modes current at that moment.
        if (c >= 0x20) {
            m_text.append(char(c));
            return 1;
        }
        if (n < 2)
            return 0;
        const unsigned char c1 = at(1);
        if (c == 0x1B) {
            switch (c1) {
            case '@':
                m_double = false;
                m_chinese = false;
                m_centred = false;
                return 2;
            case 'p':
                if (n < 5)
                    return 0;
                job.events.append({EscPosEvent::Kind::DrawerPulse, {}, false, false, {}, false});
                return 5;
            case 'a':
                if (n < 3)
                    return 0;
                // Accepts either 1 or the character '1' as the argument; any other value turns
                // centring off.
                m_centred = (at(2) & 0x0F) == 1 || at(2) == '1';
                return 3;
            case 'd':
                return n < 3 ? 0 : 3;
            }
        } else if (c == 0x1C) {
            if (c1 == '&' || c1 == '.') {
                m_chinese = c1 == '&';
                return 2;
            }
        } else if (c == 0x10 && c1 == 0x04) {
            // DLE EOT takes one argument byte. Each request found is counted in the job and
            // returned by feed, so serve can answer it.
            if (n < 3)
                return 0;
            ++requests;
            ++job.statusRequests;
            return 3;
        } else if (c == 0x1D) {
            switch (c1) {
            case '!':
                if (n < 3)
                    return 0;
                // Any bit of 0x11 in the argument marks double size: 0x11 and 0x01 both set it,
                // and 0x00 clears it.
                m_double = (at(2) & 0x11) != 0;
                return 3;
            case 'V':
                if (n < 3)
                    return 0;
                job.events.append({EscPosEvent::Kind::Cut, {}, false, false, {}, false});
                // A mode byte of 65 or more carries one more argument byte, which makes the
                // command 4 bytes long instead of 3.
                return at(2) >= 65 ? (n < 4 ? 0 : 4) : 3;
            case 'v': {
                if (n < 8)
                    return 0;
                // The header gives width in bytes and height in rows, each little-endian over two
                // bytes. For example, 0x30 0x00 and 0x10 0x00 give 48 bytes (384 dots) by 16 rows,
                // so the command is 8 + 48 × 16 = 776 bytes.
                const int bytesPerRow = at(4) | (at(5) << 8);
                const int rows = at(6) | (at(7) << 8);
                const qsizetype size = 8 + qsizetype(bytesPerRow) * rows;
                if (n < size)
                    return 0;
                QImage image(bytesPerRow * 8, rows, QImage::Format_Grayscale8);
                image.fill(255);
                for (int y = 0; y < rows; ++y)
                    for (int x = 0; x < bytesPerRow * 8; ++x)
                        if ((at(8 + y * bytesPerRow + x / 8) >> (7 - x % 8)) & 1)
                            image.scanLine(y)[x] = 0;
                job.events.append({EscPosEvent::Kind::Image, {}, false, false, image, false});
                return size;
            }
            case '(': {
                if (n < 5)
                    return 0;
                // The length is the two little-endian bytes at 3 and 4 plus the 5-byte prefix. For
                // example, storing QR data "ABC" puts 6 there, giving 11 bytes, and bytes 8 to 10
                // are the data.
                const qsizetype size = 5 + (at(3) | (at(4) << 8));
                if (n < size)
                    return 0;
                if (at(2) == 'k' && size >= 8) {
                    const unsigned char fn = at(6);
                    // Function 0x50 only stores the data. 0x51 emits a QrCode event with whatever
                    // was stored last, so a print without an earlier store yields empty text.
                    if (fn == 0x50)
                        m_qr = m_buffer.mid(8, size - 8);
                    else if (fn == 0x51)
                        job.events.append(
                            {EscPosEvent::Kind::QrCode, QString::fromUtf8(m_qr), false, false, {}, false});
                }
                return size;
            }
            }
        }
        // An unrecognised control byte consumes only itself, so the byte after it is read afresh
        // as text or a command.
        ++job.unknownBytes;
        return 1;
    }

    QByteArray m_buffer;
    QByteArray m_text;
    QByteArray m_qr;
    bool m_double = false;
    bool m_chinese = false;
    bool m_centred = false;
};

} // namespace

QStringList EscPosJob::lines() const
{
    QStringList out;
    for (const EscPosEvent& e : events)
        if (e.kind == EscPosEvent::Kind::Text)
            out.append(e.text);
    return out;
}

int EscPosJob::count(EscPosEvent::Kind kind) const
{
    int n = 0;
    for (const EscPosEvent& e : events)
        n += e.kind == kind ? 1 : 0;
    return n;
}

// The height is worked out ahead with the same per-event advances as the drawing loop, plus 8 for
// margins. For example, two normal lines and a cut give 8 + 30 + 30 + 24 = 92 dots.
QImage EscPosJob::render(int dots) const
{
    QFont font(QStringLiteral("Noto Sans Mono CJK SC"));
    int height = 8;
    for (const EscPosEvent& e : events)
        height += e.kind == EscPosEvent::Kind::Image  ? e.image.height()
                  : e.kind == EscPosEvent::Kind::Text ? (e.doubleSize ? 60 : 30)
                                                      : 24;
    QImage paper(dots, height, QImage::Format_RGB32);
    paper.fill(Qt::white);
    QPainter painter(&paper);
    int y = 4;
    for (const EscPosEvent& e : events) {
        switch (e.kind) {
        case EscPosEvent::Kind::Text: {
            const int scale = e.doubleSize ? 2 : 1;
            font.setPixelSize(24 * scale);
            painter.setFont(font);
            int x = 0;
            for (const QChar c : e.text) {
                // Each character gets its own cell: 12 dots wide for ASCII, 24 for anything else,
                // doubled in double size.
                const int width = (c.unicode() < 0x80 ? 12 : 24) * scale;
                painter.drawText(QRect(x, y, width, 30 * scale), Qt::AlignCenter, QString(c));
                x += width;
            }
            y += 30 * scale;
            break;
        }
        case EscPosEvent::Kind::Image:
            painter.drawImage(0, y, e.image);
            y += e.image.height();
            break;
        case EscPosEvent::Kind::QrCode:
            painter.drawText(QRect(0, y, dots, 24), Qt::AlignCenter, QStringLiteral("[QR] ") + e.text);
            y += 24;
            break;
        case EscPosEvent::Kind::Cut:
            painter.setPen(Qt::DashLine);
            painter.drawLine(0, y + 12, dots, y + 12);
            y += 24;
            break;
        case EscPosEvent::Kind::DrawerPulse:
            y += 24;
            break;
        }
    }
    return paper;
}

EscPosJob DecodeEscPos(const QByteArray& bytes)
{
    EscPosJob job;
    job.bytes = bytes;
    Reader reader;
    reader.feed(bytes, job);
    reader.finish(job);
    return job;
}

FakeEscPosPrinter::FakeEscPosPrinter()
{
    const LoopbackListener listener = listenOnLoopback(8, "fake receipt printer");
    m_listener = listener.fd;
    m_port = listener.port;
    m_thread = std::thread([this] { run(); });
}

FakeEscPosPrinter::~FakeEscPosPrinter()
{
    stop();
}

QString FakeEscPosPrinter::address() const
{
    return QStringLiteral("tcp://127.0.0.1:%1").arg(m_port);
}

void FakeEscPosPrinter::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    // Shutting the listener down makes the blocked accept4 in run fail, which is the only way run
    // returns. Closing only after the join keeps the thread off a closed descriptor. m_listener =
    // -1 makes a second call, such as the destructor's, skip this.
    if (m_listener >= 0) {
        ::shutdown(m_listener, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listener);
        m_listener = -1;
    }
}

QList<EscPosJob> FakeEscPosPrinter::jobs() const
{
    std::lock_guard lock(m_mutex);
    return m_jobs;
}

int FakeEscPosPrinter::count(EscPosEvent::Kind kind) const
{
    int n = 0;
    for (const EscPosJob& job : jobs())
        n += job.count(kind);
    return n;
}

void FakeEscPosPrinter::setPaperOut(bool out)
{
    std::lock_guard lock(m_mutex);
    m_paperOut = out;
}

void FakeEscPosPrinter::run()
{
    for (;;) {
        // Connections are served one after another on this thread, so a second client waits in the
        // backlog until the first one ends.
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            return; // stopped
        serve(connection);
        ::close(connection);
    }
}

void FakeEscPosPrinter::setFault(Fault fault, int bytes)
{
    std::lock_guard lock(m_mutex);
    m_fault = fault;
    m_faultBytes = bytes;
}

QList<EscPosJob> FakeEscPosPrinter::waitForJobs(int count, int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    // Returns the jobs present when the wait ends, which can be fewer than count after a timeout.
    m_jobEnded.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_jobs.size() >= count; });
    return m_jobs;
}

void FakeEscPosPrinter::serve(int connection)
{
    Fault fault;
    qsizetype limit;
    {
        std::lock_guard lock(m_mutex);
        fault = m_fault;
        // The fault and its byte limit are read once per connection, so setFault takes effect from
        // the next connection; -1 means no limit.
        limit = fault == Fault::None ? -1 : m_faultBytes;
    }
    EscPosJob job;
    Reader reader;
    char buffer[4096];
    for (;;) {
        if (limit >= 0 && job.bytes.size() >= limit) {
            if (fault == Fault::CloseAfter)
                break;
            // Reads nothing more: waits, without reading, until the other side gives up or the
            // printer is stopped.
            pollfd p{connection, POLLRDHUP, 0};
            // Polls in 100 ms slices, so a stop is noticed even while the client keeps the
            // connection open.
            while (::poll(&p, 1, 100) == 0 || !(p.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
                std::lock_guard lock(m_mutex);
                if (m_stopping)
                    break;
            }
            break;
        }
        // Never asks for more than the bytes left under the limit, so exactly `limit` bytes are
        // taken in.
        const size_t want =
            limit >= 0 ? size_t(std::min<qsizetype>(sizeof buffer, limit - job.bytes.size())) : sizeof buffer;
        const ssize_t n = ::recv(connection, buffer, want, 0);
        if (n <= 0)
            break;
        const QByteArray chunk(buffer, qsizetype(n));
        job.bytes.append(chunk);
        const int requests = reader.feed(chunk, job);
        bool paperOut;
        {
            std::lock_guard lock(m_mutex);
            paperOut = m_paperOut;
        }
        // Status of the paper sensors: 0x12 = paper present, 0x72 = paper end.
        const char status = paperOut ? char(0x72) : char(0x12);
        // Sends one status byte for each request met in this chunk, using the paper flag as it
        // stands now.
        for (int i = 0; i < requests; ++i)
            ::send(connection, &status, 1, MSG_NOSIGNAL);
    }
    // The job is stored only when the connection ends: by the client closing, by an error, or by a
    // fault.
    reader.finish(job);
    std::lock_guard lock(m_mutex);
    m_jobs.append(job);
    m_jobEnded.notify_all();
}

bool RunEventsUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || elapsed.hasExpired(timeoutMs))
            loop.quit();
    });
    check.start(2);
    // The condition is checked once before entering the loop, so an already met condition returns
    // without running events. The timer re-checks every 2 ms, and the final done() is the result
    // even after a timeout.
    if (!done())
        loop.exec();
    return done();
}

} // namespace testing_support
