#include "checkout/ReceiptJob.h"

#include "checkout/Journal.h"
#include "checkout/Returns.h"
#include "checkout/ScaleCode.h"
#include "platform/Barcode.h"
#include "platform/Platform.h"
#include "platform/TextPrinter.h"
#include "services/ConfigFile.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <functional>

namespace {

// Height of the sale number's barcode: 8 mm on a 203 dpi receipt printer.
constexpr int kBarcodeDots = 64;

// The receipt goes to the text printer; the picture is the one the window holds.
class PrinterWriter final : public receipt::Writer
{
public:
    PrinterWriter(platform::TextPrinter& printer, const QImage& picture)
        : m_printer(printer), m_picture(picture)
    {
    }
    void setFontSize(int points) override { m_printer.setFontSize(points); }
    int textWidth(const QString& text) override { return m_printer.textWidth(text); }
    int lineWidth() override { return m_printer.pageWidth(); }
    void writeLine(const QString& text) override { m_printer.writeLine(text); }
    void drawPicture() override { m_printer.drawImage(QRect(0, 0, 120, 115), m_picture); }
    void drawBarcode(const QString& text) override
    {
        const QImage bars = platform::Code128Image(text, m_printer.pageWidth(), kBarcodeDots);
        if (!bars.isNull())
            m_printer.writeImage(bars);
    }

private:
    platform::TextPrinter& m_printer;
    QImage m_picture;
};

QString money(Currency value)
{
    return value.toText();
}

// One job on the installed text printer; false when the printer failed (the error is shown).
bool printJob(const std::function<void(receipt::Writer&)>& write, const QImage& picture)
{
    platform::TextPrinter& printer = platform::textPrinter();
    try {
        printer.begin();
        printer.setFontName(QStringLiteral("宋体"));
        PrinterWriter writer(printer, picture);
        write(writer);
        printer.end();
    } catch (const platform::PrinterError& error) {
        printer.abort();
        platform::get<platform::MessageBoxes>().show(QStringLiteral("打印失败"), error.text());
        return false;
    } catch (...) {
        printer.abort();
        throw;
    }
    return true;
}

} // namespace

bool PrintReceiptJob(const receipt::Content& content, const QImage& picture)
{
    return printJob([&](receipt::Writer& writer) { receipt::Write(writer, content); }, picture);
}

SlipOutcome PrintReturnSlip(const journal::Entry& sale, const returns::Kept& kept)
{
    const receipt::ReturnSlip slip = receipt::ReturnSlipOf(sale, kept);
    SlipOutcome outcome;
    // The cash goes back out of the drawer; a WeChat refund goes back to the payment.
    if (kept.method == journal::Cash) {
        const QString problem = platform::openCashDrawer();
        outcome.drawerOpened = problem.isEmpty();
        if (!problem.isEmpty())
            platform::get<platform::Toaster>().show(QStringLiteral("钱箱"), problem);
    }
    outcome.printed =
        printJob([&](receipt::Writer& writer) { receipt::WriteReturnSlip(writer, slip); }, QImage());
    return outcome;
}

receipt::Content ReprintContent(const journal::Entry& sale, const QString& configPath, QImage* picture)
{
    receipt::Content c;
    const auto setting = [&](const char* key) {
        return configPath.isEmpty()
                   ? QString()
                   : ReadIniValue(configPath, QStringLiteral("Receipt"), QString::fromLatin1(key));
    };
    if (setting("imgcheck") == u"1" && picture) {
        const QString path = setting("imgpath");
        QImage image;
        if (QFileInfo::exists(path) && image.load(path)) {
            *picture = image;
            c.picture = true;
        }
    }
    c.title = setting("title");
    c.tip = setting("tip");
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(sale.soldMs);
    c.dateText = QLocale().toString(when.date(), QLocale::ShortFormat) + u' ' +
                 when.time().toString(QStringLiteral("HH:mm:ss"));
    c.operatorLine = receipt::OperatorLine(sale.cashier, sale.standalone);
    c.member = sale.isMember();
    qint64 quantity = 0;
    for (const journal::Line& line : sale.lines) {
        // A weighed line prints its weight and price per kilogram where a counted one prints its
        // quantity and unit price.
        c.lines.append(line.weighed()
                           ? receipt::Line{line.mingcheng, scale::KgText(line.grams),
                                           scale::PerKgText(line.perKg), money(line.amountPaid(c.member))}
                           : receipt::Line{line.mingcheng, QString::number(line.quantity),
                                           money(line.unitPaid(c.member)), money(line.amountPaid(c.member))});
        quantity += line.quantity;
    }
    c.couponApplies = !sale.coupon.isEmpty();
    c.couponAmount = money(sale.couponAmount());
    c.regularTotal = money(sale.regularTotal());
    c.memberTotal = money(sale.memberTotal());
    c.discounted = money(sale.payable);
    c.payable = money(sale.payable);
    c.totalQuantity = QString::number(quantity);
    c.saleNo = sale.saleNo;
    c.reprint = true;
    // Its returns under it, and what is left paid after the refunds made. A refused or cancelled
    // return gave nothing back; one still waiting for the server or the drawer is marked.
    Currency refunded;
    for (const returns::Kept& kept : returns::OfSale(sale.saleNo)) {
        if (kept.state == returns::Refused || kept.state == returns::Cancelled)
            continue;
        c.returns.append(receipt::ReturnSlipOf(sale, kept));
        if (kept.state == returns::Done)
            refunded += kept.refund;
    }
    // A sale of another till brought its refunds made there with it: said, and taken off too.
    if (sale.refunded > refunded)
        c.otherRefunds = money(sale.refunded - refunded);
    if (!c.returns.isEmpty() || !c.otherRefunds.isEmpty())
        c.paidLeft = money(sale.payable - std::max(sale.refunded, refunded));
    return c;
}
