#include "printing/PrinterPort.h"

#include "platform/Platform.h"
#include "printing/EscPos.h"

#include <QFile>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace printing {

namespace {

constexpr int kConnectTimeoutMs = 3000;
constexpr int kStatusTimeoutMs = 1000;
constexpr int kWriteTimeoutMs = 5000;

const QString kReprint = QStringLiteral("收款已完成, 检查打印机后可再次点击“打印小票”。");

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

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

// Waits until the descriptor is ready for `events`; false on time-out or error.
bool waitFor(int fd, short events, int timeoutMs)
{
    pollfd p{fd, events, 0};
    int result;
    do {
        result = ::poll(&p, 1, timeoutMs);
    } while (result < 0 && errno == EINTR);
    return result > 0 && (p.revents & events);
}

// Writes everything, waiting at most kWriteTimeoutMs for the printer to take each part.
QString writeAll(int fd, const QByteArray& data, const QString& target)
{
    qsizetype done = 0;
    while (done < data.size()) {
        if (!waitFor(fd, POLLOUT, kWriteTimeoutMs))
            return QStringLiteral("小票打印机没有应答 (发送超时): %1\n").arg(target) + kReprint;
        const ssize_t n = ::send(fd, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == ENOTSOCK) {
            const ssize_t w = ::write(fd, data.constData() + done, size_t(data.size() - done));
            if (w < 0 && errno != EAGAIN && errno != EINTR)
                return QStringLiteral("小票打印机写入失败: %1 (%2)\n").arg(target, systemError()) + kReprint;
            done += std::max<ssize_t>(w, 0);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return QStringLiteral("小票打印机连接中断: %1 (%2)\n").arg(target, systemError()) + kReprint;
        done += std::max<ssize_t>(n, 0);
    }
    return {};
}

class SystemPrinterPort final : public PrinterPort
{
public:
    QString send(const QString& target, const QByteArray& data, bool checkPaper) override
    {
        if (target.startsWith(QStringLiteral("tcp://")))
            return sendTcp(target, data, checkPaper);
        return sendDevice(target, data);
    }

private:
    static QString sendTcp(const QString& target, const QByteArray& data, bool checkPaper)
    {
        const QUrl url(target);
        const QByteArray host = url.host().toUtf8();
        const QByteArray port = QByteArray::number(url.port(9100));
        if (host.isEmpty())
            return QStringLiteral("小票打印机地址无效: %1 (应为 tcp://地址:端口)").arg(target);
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(host.constData(), port.constData(), &hints, &found) != 0 || !found)
            return QStringLiteral("找不到小票打印机: %1\n").arg(target) + kReprint;
        const std::unique_ptr<addrinfo, void (*)(addrinfo*)> list(found, ::freeaddrinfo);
        Descriptor socket(::socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                   found->ai_protocol));
        if (socket.get() < 0)
            return QStringLiteral("小票打印机连接失败: %1 (%2)").arg(target, systemError());
        if (::connect(socket.get(), found->ai_addr, found->ai_addrlen) != 0 && errno != EINPROGRESS)
            return QStringLiteral("小票打印机没有应答: %1 (%2)\n").arg(target, systemError()) + kReprint;
        if (!waitFor(socket.get(), POLLOUT, kConnectTimeoutMs))
            return QStringLiteral("小票打印机没有应答 (连接超时): %1\n").arg(target) + kReprint;
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0) {
            errno = error;
            return QStringLiteral("小票打印机没有应答: %1 (%2)\n").arg(target, systemError()) + kReprint;
        }
        if (checkPaper) {
            if (QString problem = writeAll(socket.get(), escpos::PaperStatusRequest(), target);
                !problem.isEmpty())
                return problem;
            if (waitFor(socket.get(), POLLIN, kStatusTimeoutMs)) {
                unsigned char status = 0;
                if (::recv(socket.get(), &status, 1, 0) == 1 && escpos::PaperOut(status))
                    return QStringLiteral("小票打印机缺纸: %1\n收款已完成, 装好纸后可再次点击“打印小票”。")
                        .arg(target);
            }
        }
        if (QString problem = writeAll(socket.get(), data, target); !problem.isEmpty())
            return problem;
        ::shutdown(socket.get(), SHUT_WR);
        // The printer closes its side when it has read everything; wait for that a little, so a
        // job is not cut short by closing too early.
        char sink[64];
        while (waitFor(socket.get(), POLLIN, kStatusTimeoutMs) &&
               ::recv(socket.get(), sink, sizeof sink, 0) > 0) {
        }
        return {};
    }

    static QString sendDevice(const QString& target, const QByteArray& data)
    {
        Descriptor device(
            ::open(QFile::encodeName(target).constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (device.get() < 0)
            return QStringLiteral("无法打开小票打印机 %1 (%2)\n").arg(target, systemError()) + kReprint;
        return writeAll(device.get(), data, target);
    }
};

} // namespace

PrinterPort& printerPort()
{
    if (!platform::slot<PrinterPort>()) {
        static SystemPrinterPort system;
        platform::install<PrinterPort>(&system);
    }
    return *platform::slot<PrinterPort>();
}

bool IsDirectPrinter(const QString& setting)
{
    const QString s = setting.trimmed();
    return s.startsWith(QStringLiteral("tcp://")) || s.startsWith(u'/');
}

} // namespace printing
