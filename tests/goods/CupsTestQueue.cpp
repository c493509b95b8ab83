/*
 * Runs a private CUPS scheduler for printing tests and turns what a queue prints back into images.
 * start() checks for cupsd, lpadmin and the filters, writes a configuration into the temporary
 * folder, starts the scheduler on a socket there and points libcups at it. addLabelQueue() then
 * registers a queue whose device is a FIFO in the same folder. capture() reads that FIFO on a
 * thread while the caller submits a job, and ReadCupsRaster decodes the bytes into grayscale
 * pages. The destructor stops the scheduler using the process id that start() read.
 */
#include "tests/goods/CupsTestQueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include <cups/cups.h>
#include <cups/raster.h>

namespace goods_testing {

namespace {

// The filters are looked for in this fixed folder, and the same path is given to cupsd as
// ServerBin.
const QString kServerBin = QStringLiteral("/usr/lib/cups");
// A job takes well under a second; the bound keeps a stuck job from outliving the test.
constexpr int kJobTimeoutMs = 30000;

// Returns true only when the file opened and the UTF-8 bytes were written; an existing file is
// truncated.
bool writeFile(const QString& path, const QString& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) >= 0;
}

// A label printer's driver: any page size from 0.25 to 4 inches wide, no unprintable margin, one
// resolution, 1-bit black raster sent to the device as it is.
QString labelPrinterPpd(const QString& name, int dpi)
{
    // The custom page size allows 18 to 288 points wide (0.25 to 4 inches at 72 points per inch)
    // and up to 3600 points long; cupsFilter2 passes raster through unchanged; %1 is the queue
    // name and %2 the dpi.
    return QStringLiteral(R"ppd(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "%1.PPD"
*Manufacturer: "Kovora Test"
*Product: "(%1)"
*ModelName: "%1"
*ShortNickName: "%1"
*NickName: "%1"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsVersion: 2.4
*cupsModelNumber: 0
*cupsManualCopies: True
*cupsFilter2: "application/vnd.cups-raster application/vnd.cups-raster 0 -"
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: w288h432
*PageSize w288h432/4x6in: "<</PageSize[288 432]/ImagingBBox null>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: w288h432
*PageRegion w288h432/4x6in: "<</PageSize[288 432]/ImagingBBox null>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: w288h432
*ImageableArea w288h432/4x6in: "0 0 288 432"
*DefaultPaperDimension: w288h432
*PaperDimension w288h432/4x6in: "288 432"
*VariablePaperSize: True
*MaxMediaWidth: "288"
*MaxMediaHeight: "3600"
*HWMargins: 0 0 0 0
*CustomPageSize True: "pop pop pop <</PageSize[5 -2 roll]/ImagingBBox null>>setpagedevice"
*ParamCustomPageSize Width: 1 points 18 288
*ParamCustomPageSize Height: 2 points 18 3600
*ParamCustomPageSize WidthOffset: 3 points 0 0
*ParamCustomPageSize HeightOffset: 4 points 0 0
*ParamCustomPageSize Orientation: 5 int 0 0
*OpenUI *Resolution/Resolution: PickOne
*OrderDependency: 10 AnySetup *Resolution
*DefaultResolution: %2dpi
*Resolution %2dpi/%2 DPI: "<</HWResolution[%2 %2]/cupsBitsPerColor 1/cupsRowCount 0/cupsRowFeed 0/cupsRowStep 0/cupsColorSpace 3>>setpagedevice"
*CloseUI: *Resolution
*DefaultFont: Courier
*Font Courier: Standard "(002.004S)" Standard ROM
)ppd")
        .arg(name)
        .arg(dpi);
}

// Waits for a process that is not our child to end, without polling: Linux's process file
// descriptor becomes readable when it exits.
void waitForExit(qint64 pid, int timeoutMs)
{
    // If pidfd_open fails, for instance because the process is already gone, the wait is skipped;
    // otherwise poll returns on exit or after timeoutMs, whichever comes first.
    const int fd = int(syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (fd < 0)
        return;
    pollfd entry{fd, POLLIN, 0};
    poll(&entry, 1, timeoutMs);
    close(fd);
}

} // namespace

CupsTestQueue::~CupsTestQueue()
{
    // m_pid becomes positive only after start() has read the pid file, so a queue that never
    // started signals nothing; the wait is bounded at 10 s.
    if (m_pid > 0) {
        kill(pid_t(m_pid), SIGTERM);
        waitForExit(m_pid, 10000);
    }
}

QString CupsTestQueue::runTool(const QString& tool, const QStringList& arguments)
{
    QProcess process;
    // Merging the channels makes the returned error carry both the tool's standard output and its
    // error output.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(tool, arguments);
    // An empty result means success; a timeout after 60 s, a crash or a nonzero exit code returns
    // the tool's output followed by Qt's error text.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return tool + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAll()) +
               process.errorString();
    return {};
}

QString CupsTestQueue::start()
{
    const QStringList sbin{QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin"),
                           QStringLiteral("/sbin")};
    // Each missing prerequisite returns a reason instead of failing, so the caller can skip the
    // test.
    const QString cupsd = QStandardPaths::findExecutable(QStringLiteral("cupsd"), sbin);
    if (cupsd.isEmpty())
        return QStringLiteral("no CUPS scheduler (cupsd, package cups-daemon) on this machine");
    const QString lpadmin = QStandardPaths::findExecutable(QStringLiteral("lpadmin"), sbin);
    if (lpadmin.isEmpty())
        return QStringLiteral("no lpadmin (package cups-client) on this machine");
    if (!QFileInfo::exists(kServerBin + QStringLiteral("/filter/pdftopdf")) ||
        !QFileInfo::exists(kServerBin + QStringLiteral("/filter/gstoraster")))
        return QStringLiteral("no PDF to raster filters (package cups-filters) in ") + kServerBin;
    if (!m_dir.isValid())
        return QStringLiteral("no temporary folder for cupsd");
    // KOVORA_CUPS_KEEP=1 keeps the folder, with the scheduler's debug log, for a look afterwards.
    const bool keep = qEnvironmentVariableIntValue("KOVORA_CUPS_KEEP") != 0;
    m_dir.setAutoRemove(!keep);
    // The scheduler runs its filters as the unprivileged user lp, who must reach the folder.
    chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
    // These folders match the paths named in cups-files.conf below.
    for (const char* folder : {"spool", "cache", "state", "log", "tmp"})
        QDir(m_dir.path()).mkdir(QString::fromLatin1(folder));
    // tmp gets the sticky, world-writable mode of /tmp, so the filters running as lp can create
    // files there.
    chmod(QFile::encodeName(path(QStringLiteral("tmp"))).constData(), 01777);

    // A Unix socket inside the folder keeps this scheduler separate from any system one.
    const QString socket = path(QStringLiteral("cups.sock"));
    // cupsd.conf allows every client everywhere and needs no authentication; cups-files.conf puts
    // every directory and log inside the temporary folder, allows file: devices for the FIFO and
    // relaxes sandboxing.
    const bool written =
        writeFile(path(QStringLiteral("cupsd.conf")),
                  QStringLiteral("Listen %1\nLogLevel %2\nMaxLogSize 0\nBrowsing No\nDefaultAuthType None\n"
                                 "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                 "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
                                 "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                                 "</Policy>\n")
                      .arg(socket, keep ? QStringLiteral("debug") : QStringLiteral("info"))) &&
        writeFile(path(QStringLiteral("cups-files.conf")),
                  QStringLiteral("ServerRoot %1\nStateDir %1/state\nCacheDir %1/cache\nRequestRoot %1/spool\n"
                                 "TempDir %1/tmp\nServerBin %2\nDataDir /usr/share/cups\n"
                                 "AccessLog %1/log/access_log\nErrorLog %1/log/error_log\n"
                                 "PageLog %1/log/page_log\nPrintcap %1/printcap\nFileDevice Yes\n"
                                 "Sandboxing Relaxed\n")
                      .arg(m_dir.path(), kServerBin));
    if (!written)
        return QStringLiteral("cannot write cupsd's configuration in ") + m_dir.path();
    // Without -f cupsd returns once it listens, leaving the scheduler running in the background.
    if (QString error = runTool(cupsd, {QStringLiteral("-c"), path(QStringLiteral("cupsd.conf")),
                                        QStringLiteral("-s"), path(QStringLiteral("cups-files.conf"))});
        !error.isEmpty())
        return error;
    // cupsd writes its pid under StateDir; it is read here because the scheduler is not a child of
    // QProcess, so the destructor needs the pid to stop it.
    QFile pidFile(path(QStringLiteral("state/cupsd.pid")));
    if (pidFile.open(QIODevice::ReadOnly))
        m_pid = pidFile.readAll().trimmed().toLongLong();
    if (m_pid <= 0)
        return QStringLiteral("cupsd started but wrote no process id");
    // Both the environment and the current libcups default server are pointed at the socket.
    qputenv("CUPS_SERVER", QFile::encodeName(socket));
    cupsSetServer(QFile::encodeName(socket).constData());
    return {};
}

QString CupsTestQueue::addLabelQueue(const QString& name, int dpi)
{
    const QString ppd = path(name + QStringLiteral(".ppd"));
    const QString pipe = path(name + QStringLiteral(".pipe"));
    if (!writeFile(ppd, labelPrinterPpd(name, dpi)))
        return QStringLiteral("cannot write ") + ppd;
    // mkfifo fails when the path already exists, so adding the same queue name twice stops here.
    if (mkfifo(QFile::encodeName(pipe).constData(), 0600) != 0)
        return QStringLiteral("cannot make the pipe ") + pipe;
    const QString lpadmin = QStandardPaths::findExecutable(
        QStringLiteral("lpadmin"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
    // -E enables the queue and accepts jobs, -v makes the FIFO its device, and -P supplies the
    // generated PPD.
    return runTool(lpadmin, {QStringLiteral("-h"), path(QStringLiteral("cups.sock")), QStringLiteral("-p"),
                             name, QStringLiteral("-E"), QStringLiteral("-v"),
                             QStringLiteral("file://") + pipe, QStringLiteral("-P"), ppd});
}

QList<QImage> CupsTestQueue::capture(const QString& queue, const std::function<bool()>& submit,
                                     QString& error)
{
    const QByteArray pipe = QFile::encodeName(path(queue + QStringLiteral(".pipe")));
    // The printer: opens the pipe (which waits for the scheduler to open its end for the job)
    // and reads until the scheduler closes it at the job's end.
    std::promise<QByteArray> received;
    std::future<QByteArray> stream = received.get_future();
    // The thread captures the promise by reference, so it is joined before capture returns; it
    // always sets a value, which is empty when the pipe cannot be opened.
    std::thread printer([&received, pipe] {
        QByteArray data;
        const int fd = open(pipe.constData(), O_RDONLY);
        if (fd >= 0) {
            char buffer[65536];
            // read returns 0 once the scheduler closes its write end, which ends the loop after
            // the whole job.
            for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
                data.append(buffer, n);
            close(fd);
        }
        received.set_value(data);
    });
    const bool sent = submit();
    // The wait covers the whole job, from the scheduler opening the FIFO to closing it, bounded by
    // kJobTimeoutMs (30 s).
    if (!sent || stream.wait_for(std::chrono::milliseconds(kJobTimeoutMs)) != std::future_status::ready) {
        if (sent)
            error = QStringLiteral("no job reached the printer of ") + queue + QStringLiteral("; see ") +
                    path(QStringLiteral("log/error_log"));
        // Stands in for the scheduler so the printer's open and read return.
        const int fd = open(pipe.constData(), O_WRONLY | O_NONBLOCK);
        // With O_NONBLOCK the open fails when no reader is waiting, for instance when the reader
        // has already returned; then there is nothing to close.
        if (fd >= 0)
            close(fd);
    }
    printer.join();
    const QByteArray data = stream.get();
    // When submit returned false, error is left as the caller passed it; an unsent or timed-out
    // job yields no pages even if some bytes arrived.
    if (!sent || !error.isEmpty())
        return {};
    const QList<QImage> pages = ReadCupsRaster(data);
    // The message gives the byte count, for example 0 when the device was opened and closed
    // without any data.
    if (pages.isEmpty())
        error = QStringLiteral("the printer of %1 received %2 bytes that are no CUPS raster")
                    .arg(queue)
                    .arg(data.size());
    return pages;
}

QList<QImage> ReadCupsRaster(const QByteArray& stream)
{
    // Source keeps a read position over the caller's bytes; the stream outlives the raster handle,
    // which is closed below.
    struct Source
    {
        const QByteArray& data;
        qsizetype at = 0;
    } source{stream};
    const auto read = [](void* context, unsigned char* buffer, size_t bytes) -> ssize_t {
        auto* s = static_cast<Source*>(context);
        // Copies at most the bytes that remain and returns 0 once the data is used up.
        const qsizetype n = std::min<qsizetype>(qsizetype(bytes), s->data.size() - s->at);
        memcpy(buffer, s->data.constData() + s->at, size_t(n));
        s->at += n;
        return n;
    };
    QList<QImage> pages;
    cups_raster_t* raster = cupsRasterOpenIO(read, &source, CUPS_RASTER_READ);
    if (!raster)
        return pages;
    cups_page_header2_t header;
    while (cupsRasterReadHeader2(raster, &header)) {
        // Only grey spaces are accepted: K is inverted below, while W and SW are used as they are.
        // Any other space or depth ends reading but keeps the pages already read.
        const bool black = header.cupsColorSpace == CUPS_CSPACE_K;
        if ((!black && header.cupsColorSpace != CUPS_CSPACE_W && header.cupsColorSpace != CUPS_CSPACE_SW) ||
            (header.cupsBitsPerPixel != 1 && header.cupsBitsPerPixel != 8))
            break;
        QImage page(int(header.cupsWidth), int(header.cupsHeight), QImage::Format_Grayscale8);
        // HWResolution is in dots per inch, so dividing by 0.0254 gives dots per metre; for
        // example, 203 dpi becomes 7992.
        page.setDotsPerMeterX(int(std::lround(header.HWResolution[0] / 0.0254)));
        page.setDotsPerMeterY(int(std::lround(header.HWResolution[1] / 0.0254)));
        QByteArray line(header.cupsBytesPerLine, '\0');
        auto* bytes = reinterpret_cast<unsigned char*>(line.data());
        for (unsigned y = 0; y < header.cupsHeight; ++y) {
            // A short row drops the whole result, not just that page.
            if (cupsRasterReadPixels(raster, bytes, header.cupsBytesPerLine) != header.cupsBytesPerLine) {
                cupsRasterClose(raster);
                return {};
            }
            uchar* out = page.scanLine(int(y));
            for (unsigned x = 0; x < header.cupsWidth; ++x) {
                // At 1 bit, pixel x is bit 7 - x%8 of byte x/8, most significant bit first; for
                // example, x = 10 reads bit 5 of byte 1. The bit is then scaled to 0 or 255.
                const int value =
                    header.cupsBitsPerPixel == 1 ? ((bytes[x / 8] >> (7 - x % 8)) & 1) * 255 : bytes[x];
                // In K space a set bit is ink, so 255 becomes 0 and prints as black in the
                // grayscale image.
                out[x] = uchar(black ? 255 - value : value);
            }
        }
        pages.append(page);
    }
    cupsRasterClose(raster);
    return pages;
}

} // namespace goods_testing
