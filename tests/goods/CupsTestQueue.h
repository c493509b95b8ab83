#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <functional>

namespace goods_testing {

// A CUPS scheduler of the test's own: cupsd run from a temporary folder (its own configuration,
// spool and state) listening on a Unix socket there, with label printer queues whose driver
// rasterises each job to 1-bit CUPS raster at the printer's resolution and whose device is a pipe
// the test reads as the printer would. The process's libcups talks to it (CUPS_SERVER).
class CupsTestQueue
{
public:
    CupsTestQueue() = default;
    ~CupsTestQueue();
    CupsTestQueue(const CupsTestQueue&) = delete;
    CupsTestQueue& operator=(const CupsTestQueue&) = delete;

    // Starts the scheduler; an empty string, or why it cannot run here (for the test to skip).
    QString start();
    // Adds a queue named `name` for a label printer of `dpi`; an empty string or the error.
    QString addLabelQueue(const QString& name, int dpi);
    // Runs `submit`, which sends one job to `queue` and returns true, or returns false when it
    // sent none; returns the pages the printer received, one white-and-black image each at the
    // raster's resolution, and `error` says what went wrong.
    QList<QImage> capture(const QString& queue, const std::function<bool()>& submit, QString& error);

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString runTool(const QString& tool, const QStringList& arguments);

    QTemporaryDir m_dir{QStringLiteral("/tmp/kovora-cups-XXXXXX")};
    qint64 m_pid = 0;
};

// The pages of a CUPS raster stream (1-bit or 8-bit grey or black), as images; empty when the
// stream is not CUPS raster.
QList<QImage> ReadCupsRaster(const QByteArray& stream);

} // namespace goods_testing
