#include "checkout/ReceiptJob.h"

#include "checkout/Journal.h"
#include "checkout/Returns.h"
#include "checkout/ScaleCode.h"
#include "platform/Platform.h"
#include "printing/Barcode.h"
#include "printing/Picture.h"
#include "printing/TextPrinter.h"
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
    PrinterWriter(printing::TextPrinter& printer, const QImage& picture)
        : m_printer(printer), m_picture(picture)
    {
    }
    void setFontSize(int points) override { m_printer.setFontSize(points); }
    int textWidth(const QString& text) override { return m_printer.textWidth(text); }
    int lineWidth() override { return m_printer.pageWidth(); }
    void writeLine(const QString& text) override { m_printer.writeLine(text); }
    int columns() override { return m_printer.columns(); }
    void writeCentred(const QString& text) override { m_printer.writeCentredLine(text); }
    // The picture in the corner left for it (120 x 115 dots), at a whole number of dots per
    // module so that a QR code still scans.
    void drawPicture() override
    {
        const QImage fitted = printing::FitPicture(m_picture, QSize(120, 115));
        m_printer.drawImage(QRect(QPoint(0, 0), fitted.size()), fitted);
    }
    void drawBarcode(const QString& text) override
    {
        const QImage bars = printing::Code128Image(text, m_printer.pageWidth(), kBarcodeDots);
        if (!bars.isNull())
            m_printer.writeImage(bars);
    }

private:
    printing::TextPrinter& m_printer;
    QImage m_picture;
};

QString money(Currency value)
{
    return value.toText();
}

// One job on the installed text printer, the receipt font chosen first.
void printJob(const std::function<void(receipt::Writer&)>& write, const QImage& picture, QObject* context,
              printing::OutcomeHandler done)
{
    printing::Print(
        [&](printing::TextPrinter& printer) {
            printer.setFontName(QStringLiteral("宋体"));
            PrinterWriter writer(printer, picture);
            write(writer);
        },
        context, std::move(done));
}

} // namespace

void PrintReceiptJob(const receipt::Content& content, const QImage& picture, QObject* context,
                     printing::OutcomeHandler done)
{
    printJob([&](receipt::Writer& writer) { receipt::Write(writer, content); }, picture, context,
             std::move(done));
}

bool TellPrintOutcome(const printing::Outcome& outcome, const QString& hint)
{
    const QString more = hint.isEmpty() ? QString() : u'\n' + hint;
    switch (outcome.state) {
    case printing::Outcome::Done:
        if (!outcome.message.isEmpty())
            platform::get<platform::Toaster>().show(QStringLiteral("小票已保存"), outcome.message);
        return true;
    case printing::Outcome::Unconfirmed:
        platform::get<platform::MessageBoxes>().show(QStringLiteral("打印结果未确认"),
                                                     outcome.message +
                                                         QStringLiteral("\n请查看小票是否打出。") + more);
        return false;
    case printing::Outcome::Failed:
        platform::get<platform::MessageBoxes>().show(QStringLiteral("打印失败"), outcome.message + more);
        return false;
    }
    return false;
}

void TellPrinted(const printing::Outcome& outcome, const QString& text)
{
    if (outcome.state == printing::Outcome::Done && outcome.message.isEmpty())
        platform::get<platform::Toaster>().show(QStringLiteral("打印完成"), text);
}

void TellDrawerOutcome(const printing::Outcome& outcome)
{
    if (outcome.done())
        return;
    platform::get<platform::Toaster>().show(QStringLiteral("钱箱"),
                                            (outcome.state == printing::Outcome::Unconfirmed
                                                 ? QStringLiteral("钱箱未确认打开: ")
                                                 : QStringLiteral("钱箱没有打开: ")) +
                                                outcome.message);
}

void PrintReturnSlip(const journal::Entry& sale, const returns::Kept& kept,
                     std::function<void(SlipOutcome)> done)
{
    const receipt::ReturnSlip slip = receipt::ReturnSlipOf(sale, kept);
    auto printSlip = [slip, done](bool drawerOpened) {
        printJob([&](receipt::Writer& writer) { receipt::WriteReturnSlip(writer, slip); }, QImage(), nullptr,
                 [drawerOpened, done](const printing::Outcome& outcome) {
                     const bool printed = TellPrintOutcome(outcome);
                     if (done)
                         done({printed, drawerOpened});
                 });
    };
    // The cash goes back out of the drawer; a WeChat refund goes back to the payment.
    if (kept.method != journal::Cash) {
        printSlip(false);
        return;
    }
    printing::Deliver(printing::textPrinter().cashDrawer(), nullptr,
                      [printSlip](const printing::Outcome& drawer) {
                          TellDrawerOutcome(drawer);
                          printSlip(drawer.done());
                      });
}

receipt::Content ReprintContent(const journal::Entry& sale, const QString& configPath, QImage* picture)
{
    receipt::Content c;
    const auto setting = [&](const char* key) {
        return configPath.isEmpty()
                   ? QString()
                   : config::ReadIniValue(configPath, QStringLiteral("Receipt"), QString::fromLatin1(key));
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
    // A coupon is taken off the regular prices: the lines show the prices the totals add up.
    const bool memberPrices = c.member && sale.coupon.isEmpty();
    qint64 quantity = 0;
    for (const journal::Line& line : sale.lines) {
        // A weighed line prints its weight and price per kilogram where a counted one prints its
        // quantity and unit price.
        c.lines.append(line.weighed()
                           ? receipt::Line{line.mingcheng, scale::KgText(line.grams),
                                           scale::PerKgText(line.perKg), money(line.amountPaid(memberPrices))}
                           : receipt::Line{line.mingcheng, QString::number(line.quantity),
                                           money(line.unitPaid(memberPrices)),
                                           money(line.amountPaid(memberPrices))});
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
