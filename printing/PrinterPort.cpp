/*
 * Sends ESC/POS jobs to a receipt printer over a non-blocking TCP socket or a device file, and
 * turns each step's result into an Outcome with a message for the cashier. SystemPrinterPort
 * chooses the route from the target's prefix. Both routes hold their descriptor in a Descriptor
 * and then go through sendAndConfirm, which writes with writeAll, polling before each write, and
 * reads one status byte with readStatus. Only the TCP route asks for paper status before the job.
 * printerPort installs the system port into the platform slot when the slot is empty.
 */
#include "printing/PrinterPort.h"

#include "platform/Platform.h"
#include "printing/EscPos.h"

#include <QFile>
#include <QUrl>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace printing {

namespace {

// Owns one descriptor and closes it when destroyed; copying is deleted so it is closed once, and a
// negative value means nothing to close.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Waits until the descriptor is ready for `events`; false on time-out. A hang-up or an error
// counts as ready, so the next call says what it is.
bool waitFor(int fd, short events, int timeoutMs)
{
    pollfd p{fd, events, 0};
    int result;
    // A signal restarts the poll with the full time-out, so signals can lengthen the wait.
    do {
        result = ::poll(&p, 1, timeoutMs);
    } while (result < 0 && errno == EINTR);
    return result > 0;
}

enum class Wrote { All, TimedOut, Broken };

// Writes everything, waiting at most timeoutMs each time for the printer to take more. `error`
// is the system error of a broken write.
Wrote writeAll(int fd, const QByteArray& data, int timeoutMs, int& error)
{
    // Empty data returns All at once, without polling.
    qsizetype done = 0;
    while (done < data.size()) {
        if (!waitFor(fd, POLLOUT, timeoutMs))
            return Wrote::TimedOut;
        // MSG_NOSIGNAL turns a write to a closed socket into EPIPE instead of SIGPIPE; a device
        // file is not a socket, so ENOTSOCK falls back to write().
        ssize_t n = ::send(fd, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == ENOTSOCK)
            n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        // EAGAIN and EINTR are not failures: nothing was written and the loop polls again.
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            error = errno;
            return Wrote::Broken;
        }
        // A -1 from EAGAIN or EINTR is counted as 0 bytes.
        done += std::max<ssize_t>(n, 0);
    }
    return Wrote::All;
}

enum class Answer { Got, None, Closed };

// Reads the one-byte answer to a status request.
Answer readStatus(int fd, int timeoutMs, unsigned char& status)
{
    if (!waitFor(fd, POLLIN, timeoutMs))
        return Answer::None;
    ssize_t n;
    do {
        n = ::read(fd, &status, 1);
    } while (n < 0 && errno == EINTR);
    if (n == 1)
        return Answer::Got;
    // EAGAIN after poll reported readable means no byte yet (None); end of file (n == 0) or any
    // other error means Closed.
    return n < 0 && errno == EAGAIN ? Answer::None : Answer::Closed;
}

QString cutShort(const QString& target)
{
    return QStringLiteral("小票打印机在打印中断开了连接: %1, 小票可能没有打完").arg(target);
}

QString notTaking(const QString& target)
{
    return QStringLiteral("小票打印机不接收数据 (发送超时): %1, 小票可能没有打完").arg(target);
}

// The job, then a status request whose answer confirms that the printer read it all.
// An empty roll in the answer leaves a receipt (checkPaper) unconfirmed; a drawer pulse does not
// need paper.
Outcome sendAndConfirm(int fd, const QString& target, const QByteArray& data, const PortTimeouts& t,
                       bool answerExpected, bool checkPaper)
{
    int error = 0;
    // The status request follows the job's bytes in the same stream, so its answer can only come
    // after the printer has read the job.
    switch (writeAll(fd, data + (answerExpected ? escpos::PaperStatusRequest() : QByteArray()), t.writeMs,
                     error)) {
    case Wrote::TimedOut:
        return Outcome::failed(notTaking(target));
    case Wrote::Broken:
        // EPIPE and ECONNRESET mean the printer dropped the connection partway; other errors are
        // shown with their system text.
        return Outcome::failed(
            error == EPIPE || error == ECONNRESET
                ? cutShort(target)
                : QStringLiteral("小票打印机写入失败: %1 (%2)").arg(target, SystemErrorText(error)));
    case Wrote::All:
        break;
    }
    // Without an answer to wait for, a complete write counts as done; sendDevice may still
    // downgrade it.
    if (!answerExpected)
        return Outcome::ok();
    unsigned char status = 0;
    switch (readStatus(fd, t.statusMs, status)) {
    case Answer::Got:
        // An empty roll after the job is Unconfirmed, not Failed, because the bytes were all
        // taken.
        if (checkPaper && escpos::PaperOut(status))
            return Outcome::unconfirmed(QStringLiteral("小票打印机缺纸: %1, 小票可能没有打完").arg(target));
        return Outcome::ok();
    case Answer::Closed:
        return Outcome::failed(cutShort(target));
    // No byte within statusMs falls through to Unconfirmed below.
    case Answer::None:
        break;
    }
    return Outcome::unconfirmed(QStringLiteral("小票打印机没有确认收到全部内容: %1").arg(target));
}

class SystemPrinterPort final : public PrinterPort
{
public:
    Outcome send(const QString& target, const QByteArray& data, bool checkPaper,
                 const PortTimeouts& t) override
    {
        // Matched after trimming and in any case; every other target, even one without a leading
        // '/', is treated as a device path.
        if (target.trimmed().startsWith(QStringLiteral("tcp://"), Qt::CaseInsensitive))
            return sendTcp(target.trimmed(), data, checkPaper, t);
        return sendDevice(target.trimmed(), data, checkPaper, t);
    }

private:
    static Outcome sendTcp(const QString& target, const QByteArray& data, bool checkPaper,
                           const PortTimeouts& t)
    {
        // QUrl takes the scheme in any case.
        const QUrl url(target);
        const QByteArray host = url.host().toUtf8();
        const QByteArray port = QByteArray::number(url.port(9100));
        if (host.isEmpty())
            return Outcome::failed(
                QStringLiteral("小票打印机地址无效: %1 (应为 tcp://地址:端口)").arg(target));
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        // Only the first address found is tried.
        if (::getaddrinfo(host.constData(), port.constData(), &hints, &found) != 0 || !found)
            return Outcome::failed(QStringLiteral("找不到小票打印机: %1").arg(target));
        // Frees the address list on every return below.
        const std::unique_ptr<addrinfo, void (*)(addrinfo*)> list(found, ::freeaddrinfo);
        // Non-blocking, so connect returns EINPROGRESS and the wait is bounded by connectMs
        // instead of the system's connect time-out.
        Descriptor socket(::socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                   found->ai_protocol));
        if (socket.get() < 0)
            return Outcome::failed(
                QStringLiteral("小票打印机连接失败: %1 (%2)").arg(target, SystemErrorText(errno)));
        int error = 0;
        // A connect that fails at once keeps its errno; otherwise, once the socket is writable,
        // SO_ERROR holds the connect's result (0 when it succeeded).
        if (::connect(socket.get(), found->ai_addr, found->ai_addrlen) != 0 && errno != EINPROGRESS)
            error = errno;
        else if (!waitFor(socket.get(), POLLOUT, t.connectMs))
            return Outcome::failed(QStringLiteral("小票打印机没有应答 (连接超时): %1").arg(target));
        else {
            socklen_t length = sizeof error;
            ::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length);
        }
        if (error == ECONNREFUSED)
            return Outcome::failed(
                QStringLiteral("小票打印机拒绝连接: %1 (打印机没有开机或端口不对)").arg(target));
        if (error != 0)
            return Outcome::failed(
                QStringLiteral("小票打印机没有应答: %1 (%2)").arg(target, SystemErrorText(error)));
        // Paper out before the job fails it with nothing printed; a printer that does not answer
        // in time goes on to the job.
        if (checkPaper) {
            if (writeAll(socket.get(), escpos::PaperStatusRequest(), t.writeMs, error) != Wrote::All)
                return Outcome::failed(notTaking(target));
            // A printer that does not answer this is printed on all the same; the answer after the
            // job decides whether it took it.
            unsigned char status = 0;
            const Answer answer = readStatus(socket.get(), t.statusMs, status);
            if (answer == Answer::Closed)
                return Outcome::failed(QStringLiteral("小票打印机断开了连接: %1").arg(target));
            if (answer == Answer::Got && escpos::PaperOut(status))
                return Outcome::failed(QStringLiteral("小票打印机缺纸: %1, 请装好纸").arg(target));
        }
        // A TCP printer is always expected to answer after the job.
        return sendAndConfirm(socket.get(), target, data, t, true, checkPaper);
    }

    static Outcome sendDevice(const QString& target, const QByteArray& data, bool checkPaper,
                              const PortTimeouts& t)
    {
        // The path in the local 8-bit file name encoding the system calls take.
        const QByteArray path = QFile::encodeName(target);
        struct stat info
        {
        };
        // A failed stat leaves every flag false; the write-only open below is still tried and its
        // errno, e.g. ENOENT, goes into the message.
        const bool exists = ::stat(path.constData(), &info) == 0;
        const bool plainFile = exists && S_ISREG(info.st_mode);
        // A printer's device answers status requests where it can be read from.
        const bool device = exists && S_ISCHR(info.st_mode);
        int fd = -1;
        // A character device is opened read-write to read its status; if that is refused it is
        // opened write-only like anything else.
        if (device)
            fd = ::open(path.constData(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return Outcome::failed(
                QStringLiteral("无法打开小票打印机 %1 (%2)").arg(target, SystemErrorText(errno)));
        Descriptor open(fd);
        // The access mode tells which open succeeded: only a character device opened read-write is
        // asked for an answer.
        const int mode = ::fcntl(fd, F_GETFL);
        Outcome outcome =
            sendAndConfirm(fd, target, data, t, device && (mode & O_ACCMODE) == O_RDWR, checkPaper);
        // A done send with no way to read status back is downgraded to Unconfirmed unless the
        // target is a regular file; Failed and Unconfirmed pass through unchanged.
        if (outcome.done() && !plainFile && !(device && (mode & O_ACCMODE) == O_RDWR))
            return Outcome::unconfirmed(
                QStringLiteral("小票打印机 %1 无法回报状态, 请查看小票是否打出").arg(target));
        return outcome;
    }
};

} // namespace

PrinterPort& printerPort()
{
    // A port installed earlier is kept; the static system port lives until the program ends.
    if (!platform::slot<PrinterPort>()) {
        static SystemPrinterPort system;
        platform::install<PrinterPort>(&system);
    }
    return *platform::slot<PrinterPort>();
}

bool IsDirectPrinter(const QString& setting)
{
    const QString s = setting.trimmed();
    // A leading '/' marks a device path; a relative path or any other scheme is a system printer
    // name.
    return s.startsWith(QStringLiteral("tcp://"), Qt::CaseInsensitive) || s.startsWith(u'/');
}

QString SystemErrorText(int error)
{
    switch (error) {
    case ENOENT:
        return QStringLiteral("设备不存在");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有访问权限");
    case EBUSY:
        return QStringLiteral("设备正忙");
    case ENODEV:
    case ENXIO:
        return QStringLiteral("设备没有连接");
    case EISDIR:
        return QStringLiteral("这是一个文件夹");
    case ECONNREFUSED:
        return QStringLiteral("拒绝连接");
    case ETIMEDOUT:
        return QStringLiteral("连接超时");
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ENETDOWN:
        return QStringLiteral("网络不通");
    case ECONNRESET:
    case EPIPE:
        return QStringLiteral("连接被断开");
    case ENOSPC:
        return QStringLiteral("设备已满");
    case EIO:
        return QStringLiteral("设备读写错误");
    default:
        // Errors not listed show their number.
        return QStringLiteral("系统错误 %1").arg(error);
    }
}

} // namespace printing
