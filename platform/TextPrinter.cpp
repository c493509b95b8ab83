/*
 * Collects one receipt as a list of text and image operations, then prints them in one pass when
 * the job ends. begin() picks the receipt printer, or a PDF file when no printer exists, and
 * resets the job. writeLine(), drawImage() and the font setters only record operations and advance
 * a running height. end() sizes the page to that height and paints every recorded operation.
 * abort() drops the job. Each job needs begin() first; textPrinter() hands out one shared
 * instance.
 */
#include "platform/TextPrinter.h"

#include "app/Session.h"
#include "platform/Platform.h"
#include "services/UDm.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <cmath>
#include <memory>
#include <vector>

namespace platform {

namespace {

// Receipt printers print at 203 dpi; a PDF made in their place uses the same resolution, so a
// receipt has the same layout on paper and in the file.
constexpr int kDpi = 203;
// Point size each job starts with; setFontSize() can change it between lines.
constexpr int kInitialPointSize = 10;
// Blank paper left under the last line or picture, in dots.
constexpr int kBottomMarginPx = 40;

// One job is composed first and put on paper at end(): the roll's length follows the content,
// which is known only when the last line is in.
class DesktopTextPrinter final : public TextPrinter
{
public:
    void begin() override
    {
        m_ops.clear();
        m_y = 0;
        m_open = true;
        // A new QPrinter for each job, so no page size or output file carries over from the
        // previous receipt.
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        m_printer->setResolution(kDpi);
        m_pdfPath.clear();
        // The configured printer name is tried first, then the system default, then the first
        // installed printer. Only when all three are missing does the job go to a PDF file.
        const QString wanted = ConfigPath.isEmpty() ? QString()
                                                    : ReadIniValue(ConfigPath, QStringLiteral("printer"),
                                                                   QStringLiteral("receipt"));
        QPrinterInfo info;
        if (!wanted.isEmpty())
            info = QPrinterInfo::printerInfo(wanted);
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
        // Without a config file the roll is 58 mm wide. Otherwise the config gives 58 or 80, as
        // receiptPaperWidthMm() reads it.
        m_widthMm = ConfigPath.isEmpty() ? 58 : receiptPaperWidthMm(ConfigPath);
        m_font = QFont(receiptFontFamily());
        m_font.setPointSize(kInitialPointSize);
    }

    void setFontName(const QString& family) override
    {
        // A family that is not installed falls back to the receipt font, not to Qt's own
        // substitute.
        m_font.setFamily(QFontDatabase::hasFamily(family) ? family : receiptFontFamily());
    }

    void setFontSize(int points) override { m_font.setPointSize(points); }

    // Rounded up, so a column laid out with this width never falls short of the text painted at
    // 203 dpi.
    int textWidth(const QString& text) override { return int(std::ceil(metrics().horizontalAdvance(text))); }

    void writeLine(const QString& text) override
    {
        const QFontMetricsF fm = metrics();
        // Only the top y of the line is kept in the rectangle; end() adds the ascent to reach the
        // baseline.
        m_ops.push_back(Op{Op::Text, text, m_font, QRect(0, int(m_y), 0, 0), {}, fm.ascent()});
        m_y += fm.lineSpacing();
    }

    void drawImage(const QRect& target, const QImage& image) override
    {
        m_ops.push_back(Op{Op::Image, {}, m_font, target, image, 0});
    }

    void end() override
    {
        // A second end() after a finished or aborted job does nothing.
        if (!m_open)
            return;
        m_open = false;
        // The page is as tall as the lower of the text and the pictures, plus the margin. For
        // example, 812 dots of text with no picture gives 852 dots, which is 852 / 203 × 25.4 ≈
        // 106.6 mm.
        const qreal heightPx = std::max<qreal>(m_y, maxImageBottom()) + kBottomMarginPx;
        const QSizeF pageMm(m_widthMm, heightPx / kDpi * 25.4);
        m_printer->setPageSize(
            QPageSize(pageMm, QPageSize::Millimeter, QStringLiteral("Receipt"), QPageSize::ExactMatch));
        m_printer->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
        QPainter painter;
        if (!painter.begin(m_printer.get()))
            throw PrinterError(QStringLiteral("打印机 %1 无法开始打印").arg(printerLabel()));
        for (const Op& op : m_ops) {
            if (op.kind == Op::Text) {
                painter.setFont(op.font);
                painter.drawText(QPointF(op.rect.x(), op.rect.y() + op.ascent), op.text);
            } else {
                painter.drawImage(op.rect, op.image);
            }
        }
        const bool ended = painter.end();
        // Both a failed painter.end() and a printer left in its error state count as a failed
        // print.
        if (!ended || m_printer->printerState() == QPrinter::Error)
            throw PrinterError(QStringLiteral("打印机 %1 打印失败").arg(printerLabel()));
        // Only a PDF job tells the user where the file went.
        if (!m_pdfPath.isEmpty())
            get<Toaster>().show(QStringLiteral("小票已保存"), QStringLiteral("没有安装打印机,小票已保存为 ") +
                                                                  QDir::toNativeSeparators(m_pdfPath));
        m_ops.clear();
    }

    void abort() override
    {
        m_open = false;
        m_ops.clear();
    }

private:
    struct Op
    {
        // Text operations use text, font and ascent; image operations use rect and image.
        enum Kind { Text, Image } kind;
        QString text;
        QFont font;
        QRect rect;
        QImage image;
        qreal ascent;
    };

    // Measured against the printer, so widths and line spacing are in its 203-dpi dots.
    QFontMetricsF metrics() const { return QFontMetricsF(m_font, m_printer.get()); }

    qreal maxImageBottom() const
    {
        qreal bottom = 0;
        for (const Op& op : m_ops)
            if (op.kind == Op::Image)
                bottom = std::max<qreal>(bottom, op.rect.bottom() + 1);
        return bottom;
    }

    QString printerLabel() const
    {
        return m_pdfPath.isEmpty() ? m_printer->printerName() : QDir::toNativeSeparators(m_pdfPath);
    }

    static QString newPdfPath()
    {
        QDir dir(QDir::current().filePath(QStringLiteral("src/receipts")));
        dir.mkpath(QStringLiteral("."));
        const QString stamp = clock().now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        QString path = dir.filePath(QStringLiteral("receipt-%1.pdf").arg(stamp));
        // A second receipt in the same second gets "-2", then "-3", and so on, so an earlier file
        // is not overwritten.
        for (int n = 2; QFileInfo::exists(path); ++n)
            path = dir.filePath(QStringLiteral("receipt-%1-%2.pdf").arg(stamp).arg(n));
        return path;
    }

    std::unique_ptr<QPrinter> m_printer;
    std::vector<Op> m_ops;
    QFont m_font;
    QString m_pdfPath;
    qreal m_y = 0;
    int m_widthMm = 58;
    bool m_open = false;
};

} // namespace

TextPrinter& textPrinter()
{
    // If nothing is installed in the TextPrinter slot yet, a function-static desktop printer is
    // installed and kept for the program's lifetime.
    if (!slot<TextPrinter>()) {
        static DesktopTextPrinter desktop;
        install<TextPrinter>(&desktop);
    }
    return *slot<TextPrinter>();
}

QString receiptFontFamily()
{
    // Looked up once; later calls return the same family.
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
        // Without any listed font, the first Simplified Chinese family is used, and failing that
        // Qt's default family.
        const QStringList chinese = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
        return chinese.isEmpty() ? QFont().family() : chinese.constFirst();
    }();
    return family;
}

int receiptPaperWidthMm(const QString& configPath)
{
    const QString paper =
        ReadIniValue(configPath, QStringLiteral("Receipt"), QStringLiteral("paper")).trimmed();
    // Only the text "80", after trimming, selects 80 mm. An empty or any other value gives 58.
    return paper == u"80" ? 80 : 58;
}

} // namespace platform
