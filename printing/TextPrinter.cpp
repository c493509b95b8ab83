#include "printing/TextPrinter.h"

#include "app/Session.h"
#include "platform/Platform.h"
#include "printing/EscPos.h"
#include "printing/PrinterPort.h"
#include "services/ConfigFile.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace printing {

namespace {

// Sends a job here and now, for a caller that waits: a system printer's note is shown as a toast,
// a job that was not confirmed throws.
void EndNow(const Delivery& delivery)
{
    if (!delivery)
        return;
    const Outcome outcome = delivery();
    if (!outcome.done())
        throw PrinterError(outcome.message);
    if (!outcome.message.isEmpty())
        platform::get<platform::Toaster>().show(QStringLiteral("小票已保存"), outcome.message);
}

// Receipt printers print at 203 dpi; a PDF made in their place uses the same resolution, so a
// receipt has the same layout on paper and in the file.
constexpr int kDpi = 203;
constexpr int kInitialPointSize = 10;
constexpr int kBottomMarginPx = 40;

// One job is composed first and put on paper at end(): the roll's length follows the content,
// which is known only when the last line is in.
class DesktopTextPrinter final : public TextPrinter
{
public:
    void setTarget(const QString& printer, int paperMm)
    {
        m_wanted = printer;
        m_widthMm = paperMm;
    }
    void begin() override
    {
        m_ops.clear();
        m_y = 0;
        m_open = true;
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        m_printer->setResolution(kDpi);
        m_pdfPath.clear();
        QPrinterInfo info;
        if (!m_wanted.isEmpty()) {
            info = QPrinterInfo::printerInfo(m_wanted);
            if (info.isNull()) {
                m_open = false;
                throw PrinterError(
                    QStringLiteral("找不到小票打印机: %1\n请在“小票打印设置”中选择小票打印机。")
                        .arg(m_wanted));
            }
        }
        if (info.isNull())
            info = QPrinterInfo::defaultPrinter();
        if (info.isNull() && !QPrinterInfo::availablePrinters().isEmpty())
            info = QPrinterInfo::availablePrinters().constFirst();
        if (info.isNull()) {
            m_pdfPath = newPdfPath();
            m_printer->setOutputFormat(QPrinter::PdfFormat);
            m_printer->setOutputFileName(m_pdfPath);
        } else {
            m_printer->setPrinterName(info.printerName());
        }
        m_printer->setDocName(QStringLiteral("Kovora 小票"));
        m_printer->setFullPage(true);
        m_font = QFont(receiptFontFamily());
        m_font.setPointSize(kInitialPointSize);
    }

    void setFontName(const QString& family) override
    {
        m_font.setFamily(QFontDatabase::hasFamily(family) ? family : receiptFontFamily());
    }

    void setFontSize(int points) override { m_font.setPointSize(points); }

    int textWidth(const QString& text) override { return int(std::ceil(metrics().horizontalAdvance(text))); }

    // Receipt printers print 48 mm of a 58 mm roll and 72 mm of an 80 mm roll.
    int pageWidth() override { return int((m_widthMm - 10) / 25.4 * kDpi); }

    void writeLine(const QString& text) override { writeAt(0, text); }

    int columns() override { return escpos::PaperFor(m_widthMm).columns; }

    void writeCentredLine(const QString& text) override
    {
        writeAt(std::max(0, (pageWidth() - textWidth(text)) / 2), text);
    }

    void drawImage(const QRect& target, const QImage& image) override
    {
        m_ops.push_back(Op{Op::Image, {}, m_font, target, image, 0});
    }

    void writeImage(const QImage& image) override
    {
        const int x = std::max(0, (pageWidth() - image.width()) / 2);
        m_ops.push_back(Op{Op::Image, {}, m_font, QRect(QPoint(x, int(m_y)), image.size()), image, 0});
        m_y += image.height() + metrics().lineSpacing() / 2;
    }

    Delivery finish() override
    {
        if (!m_open)
            return {};
        m_open = false;
        const qreal heightPx = std::max<qreal>(m_y, maxImageBottom()) + kBottomMarginPx;
        const QSizeF pageMm(m_widthMm, heightPx / kDpi * 25.4);
        m_printer->setPageSize(
            QPageSize(pageMm, QPageSize::Millimeter, QStringLiteral("Receipt"), QPageSize::ExactMatch));
        m_printer->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
        // The job is painted on the printing thread; it takes the printer and the page with it.
        std::shared_ptr<QPrinter> printer(m_printer.release());
        const QString label = printerLabel(*printer, m_pdfPath);
        const QString pdf = m_pdfPath;
        return [printer, ops = std::exchange(m_ops, {}), label, pdf]() -> Outcome {
            QPainter painter;
            if (!painter.begin(printer.get()))
                return Outcome::failed(QStringLiteral("打印机 %1 无法开始打印").arg(label));
            for (const Op& op : ops) {
                if (op.kind == Op::Text) {
                    painter.setFont(op.font);
                    painter.drawText(QPointF(op.rect.x(), op.rect.y() + op.ascent), op.text);
                } else {
                    painter.drawImage(op.rect, op.image);
                }
            }
            const bool ended = painter.end();
            if (!ended || printer->printerState() == QPrinter::Error)
                return Outcome::failed(QStringLiteral("打印机 %1 打印失败").arg(label));
            if (!pdf.isEmpty())
                return Outcome::ok(QStringLiteral("没有安装打印机,小票已保存为 ") +
                                   QDir::toNativeSeparators(pdf) +
                                   QStringLiteral("。可在“小票打印设置”中选择小票打印机"));
            return Outcome::ok();
        };
    }

    void end() override { EndNow(finish()); }

    void abort() override
    {
        m_open = false;
        m_ops.clear();
    }

private:
    struct Op
    {
        enum Kind { Text, Image } kind;
        QString text;
        QFont font;
        QRect rect;
        QImage image;
        qreal ascent;
    };

    QFontMetricsF metrics() const { return QFontMetricsF(m_font, m_printer.get()); }

    void writeAt(int x, const QString& text)
    {
        const QFontMetricsF fm = metrics();
        m_ops.push_back(Op{Op::Text, text, m_font, QRect(x, int(m_y), 0, 0), {}, fm.ascent()});
        m_y += fm.lineSpacing();
    }

    qreal maxImageBottom() const
    {
        qreal bottom = 0;
        for (const Op& op : m_ops)
            if (op.kind == Op::Image)
                bottom = std::max<qreal>(bottom, op.rect.bottom() + 1);
        return bottom;
    }

    static QString printerLabel(const QPrinter& printer, const QString& pdfPath)
    {
        return pdfPath.isEmpty() ? printer.printerName() : QDir::toNativeSeparators(pdfPath);
    }

    static QString newPdfPath()
    {
        QDir dir(QDir::current().filePath(QStringLiteral("src/receipts")));
        dir.mkpath(QStringLiteral("."));
        const QString stamp = platform::clock().now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        QString path = dir.filePath(QStringLiteral("receipt-%1.pdf").arg(stamp));
        for (int n = 2; QFileInfo::exists(path); ++n)
            path = dir.filePath(QStringLiteral("receipt-%1-%2.pdf").arg(stamp).arg(n));
        return path;
    }

    std::unique_ptr<QPrinter> m_printer;
    std::vector<Op> m_ops;
    QFont m_font;
    QString m_wanted; // the system printer's name; empty = the default one
    QString m_pdfPath;
    qreal m_y = 0;
    int m_widthMm = 58;
    bool m_open = false;
};

// Line heights of the ESC/POS fonts in dots, for placing a picture among the lines.
constexpr int kEscPosLine = 30;
constexpr int kEscPosDoubleLine = 60;

escpos::Raster toRaster(const QImage& image, const QSize& size)
{
    escpos::Raster raster;
    if (image.isNull() || size.isEmpty())
        return raster;
    const QImage gray = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_Grayscale8);
    raster.width = gray.width();
    raster.height = gray.height();
    raster.bits = QByteArray(qsizetype(raster.bytesPerRow()) * raster.height, '\0');
    for (int y = 0; y < raster.height; ++y) {
        const uchar* line = gray.constScanLine(y);
        for (int x = 0; x < raster.width; ++x)
            if (line[x] < 128)
                raster.bits[y * raster.bytesPerRow() + x / 8] |= char(0x80 >> (x % 8));
    }
    return raster;
}

// A receipt printer spoken to directly: the lines in its own Chinese font, 12 points and up in
// double size, the picture as a raster image in place of the blank lines it covers, a cut at
// the end. The job is sent when it ends.
class EscPosTextPrinter final : public TextPrinter
{
public:
    void setTarget(const QString& target, int paperMm, const PortTimeouts& timeouts)
    {
        m_target = target;
        m_paper = escpos::PaperFor(paperMm);
        m_timeouts = timeouts;
    }
    void begin() override
    {
        m_ops.clear();
        m_y = 0;
        m_double = false;
    }
    void setFontName(const QString&) override {}
    void setFontSize(int points) override { m_double = points >= 12; }
    int textWidth(const QString& text) override
    {
        return escpos::Columns(text) * escpos::CharDots * (m_double ? 2 : 1);
    }
    int pageWidth() override { return m_paper.dots; }
    void writeLine(const QString& text) override { write(text, false); }
    int columns() override { return m_paper.columns; }
    void writeCentredLine(const QString& text) override { write(text, true); }
    void drawImage(const QRect& target, const QImage& image) override
    {
        m_ops.push_back(Op{escpos::Item::image(toRaster(image, target.size())), target});
    }
    void writeImage(const QImage& image) override
    {
        // The picture goes in at full width so that it is centred on the roll as printed.
        QImage line(m_paper.dots, image.height(), QImage::Format_RGB32);
        line.fill(Qt::white);
        QPainter(&line).drawImage(std::max(0, (m_paper.dots - image.width()) / 2), 0, image);
        m_ops.push_back(
            Op{escpos::Item::image(toRaster(line, line.size())), QRect(0, m_y, m_paper.dots, line.height())});
        m_y += image.height();
    }
    Delivery finish() override
    {
        const QByteArray bytes = escpos::Encode(items());
        m_ops.clear();
        return [target = m_target, bytes, timeouts = m_timeouts] {
            return printerPort().send(target, bytes, true, timeouts);
        };
    }
    void end() override { EndNow(finish()); }
    void abort() override { m_ops.clear(); }

private:
    struct Op
    {
        escpos::Item item;
        QRect area;
    };

    // The job in paper order: a picture stands where its top is and takes the place of the
    // blank lines it covers; a text line is never dropped.
    QList<escpos::Item> items() const
    {
        std::vector<Op> images;
        std::vector<Op> lines;
        for (const Op& op : m_ops)
            (op.item.kind == escpos::Item::Kind::Image ? images : lines).push_back(op);
        std::stable_sort(images.begin(), images.end(),
                         [](const Op& a, const Op& b) { return a.area.top() < b.area.top(); });
        QList<escpos::Item> out;
        size_t next = 0;
        for (const Op& line : lines) {
            for (; next < images.size() && images[next].area.top() <= line.area.top(); ++next)
                out.append(images[next].item);
            bool covered = false;
            for (const Op& image : images)
                covered = covered || image.area.intersects(line.area);
            if (!(covered && line.item.text.trimmed().isEmpty()))
                out.append(line.item);
        }
        for (; next < images.size(); ++next)
            out.append(images[next].item);
        out.append(escpos::Item::cut());
        return out;
    }

    void write(const QString& text, bool centred)
    {
        const int height = m_double ? kEscPosDoubleLine : kEscPosLine;
        m_ops.push_back(Op{escpos::Item::line(text, m_double, centred), QRect(0, m_y, m_paper.dots, height)});
        m_y += height;
    }

    std::vector<Op> m_ops;
    QString m_target;
    escpos::Paper m_paper;
    PortTimeouts m_timeouts;
    int m_y = 0;
    bool m_double = false;
};

// The receipt printer chosen afresh at every job: a printer spoken to directly in ESC/POS, or a
// system printer.
class ReceiptPrinter final : public TextPrinter
{
public:
    explicit ReceiptPrinter(std::function<ReceiptTarget()> target) : m_target(std::move(target)) {}
    void begin() override
    {
        const ReceiptTarget target = m_target();
        if (IsDirectPrinter(target.printer)) {
            m_escPos.setTarget(target.printer.trimmed(), target.paperMm, target.timeouts);
            m_active = &m_escPos;
        } else {
            m_desktop.setTarget(target.printer, target.paperMm);
            m_active = &m_desktop;
        }
        m_active->begin();
    }
    void setFontName(const QString& family) override { m_active->setFontName(family); }
    void setFontSize(int points) override { m_active->setFontSize(points); }
    int textWidth(const QString& text) override { return m_active->textWidth(text); }
    int pageWidth() override { return m_active->pageWidth(); }
    void writeLine(const QString& text) override { m_active->writeLine(text); }
    int columns() override { return m_active->columns(); }
    void writeCentredLine(const QString& text) override { m_active->writeCentredLine(text); }
    void drawImage(const QRect& target, const QImage& image) override { m_active->drawImage(target, image); }
    void writeImage(const QImage& image) override { m_active->writeImage(image); }
    void end() override { m_active->end(); }
    void abort() override { m_active->abort(); }
    Delivery finish() override { return m_active->finish(); }
    Delivery cashDrawer() override
    {
        const ReceiptTarget target = m_target();
        if (!IsDirectPrinter(target.printer))
            return {};
        return [target] {
            return printerPort().send(target.printer.trimmed(), escpos::DrawerKick(), false, target.timeouts);
        };
    }

private:
    std::function<ReceiptTarget()> m_target;
    DesktopTextPrinter m_desktop;
    EscPosTextPrinter m_escPos;
    TextPrinter* m_active = &m_desktop;
};

} // namespace

ReceiptTarget configuredReceiptTarget(const QString& configPath)
{
    if (configPath.isEmpty())
        return {};
    return {config::ReadIniValue(configPath, QStringLiteral("printer"), QStringLiteral("receipt")).trimmed(),
            receiptPaperWidthMm(configPath), PortTimeouts{}};
}

std::unique_ptr<TextPrinter> newReceiptPrinter(std::function<ReceiptTarget()> target)
{
    return std::make_unique<ReceiptPrinter>(std::move(target));
}

TextPrinter& systemTextPrinter()
{
    // The configuration is read at every job: a printer chosen in the receipt settings prints
    // the next receipt.
    static const std::unique_ptr<TextPrinter> printer =
        newReceiptPrinter([] { return configuredReceiptTarget(ConfigPath); });
    return *printer;
}

TextPrinter& textPrinter()
{
    if (!platform::slot<TextPrinter>())
        platform::install<TextPrinter>(&systemTextPrinter());
    return *platform::slot<TextPrinter>();
}

QString receiptFontFamily()
{
    static const QString family = [] {
        // Like 宋体, the stand-ins print Latin letters, digits and blanks at half the width of a
        // Chinese character, so the receipt's columns line up as designed.
        for (const char* name :
             {"宋体", "SimSun", "NSimSun", "Noto Sans Mono CJK SC", "WenQuanYi Zen Hei Mono",
              "AR PL UMing CN", "Noto Serif CJK SC", "Noto Sans CJK SC"}) {
            const QString candidate = QString::fromUtf8(name);
            if (QFontDatabase::hasFamily(candidate))
                return candidate;
        }
        const QStringList chinese = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
        return chinese.isEmpty() ? QFont().family() : chinese.constFirst();
    }();
    return family;
}

int receiptPaperWidthMm(const QString& configPath)
{
    const QString paper = config::ReadReceiptSetting(configPath, "paper").trimmed();
    return paper == u"80" ? 80 : 58;
}

} // namespace printing
