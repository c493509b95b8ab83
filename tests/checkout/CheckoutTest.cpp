/*
 * Implements the checkout test fixture and a printer double that logs each call it gets as one
 * text operation. The constructor installs the recording printer as the platform's text printer,
 * and the destructor removes it only after the cart window is gone. openCart builds the cart
 * window, and scan, scanAtFocus and typeByHand drive it by keys. sellForCash queues handlers for
 * the modal member step and payment window before the click that opens them. printReceipt and
 * waitForPrinting pump the event loop until printing settles, and cartRows reads the pay table
 * back as text.
 */
#include "tests/checkout/CheckoutTest.h"

#include "app/Session.h"
#include "checkout/Shift.h"

#include "checkout/UnitPay.h"
#include "checkout/UnitToPay.h"
#include "checkout/UnitToVip.h"
#include "services/UDm.h"
#include "tests/support/FakeEscPosPrinter.h"

#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>
#include <optional>

namespace checkout_test {

void RecordingTextPrinter::begin()
{
    // Each job starts at 10 points, so widths are not measured at a size left over from the
    // previous job's setFontSize.
    size = 10;
    ops.append(QStringLiteral("begin"));
}

void RecordingTextPrinter::setFontName(const QString& family)
{
    ops.append(QStringLiteral("font ") + family);
}

void RecordingTextPrinter::setFontSize(int points)
{
    size = points;
    ops.append(QStringLiteral("size %1").arg(points));
}

int RecordingTextPrinter::textWidth(const QString& text)
{
    // Each UTF-16 unit counts on its own: from U+2E80 up it is two units, below it one. A
    // surrogate pair therefore counts four, and "…" counts one. For "商品 ab" at 8 points this gives
    // 2+2+1+1+1 = 7 units, times 8 = 56.
    int units = 0;
    for (const QChar c : text)
        units += c.unicode() >= 0x2E80 ? 2 : 1;
    return units * size;
}

void RecordingTextPrinter::writeLine(const QString& text)
{
    ops.append(QStringLiteral("line \"%1\"").arg(text));
    lines.append(text);
}

void RecordingTextPrinter::drawImage(const QRect& target, const QImage& image)
{
    // Only the target rectangle and the source size are logged; unlike writeImage, the picture
    // itself is not kept.
    ops.append(QStringLiteral("image %1,%2 %3x%4 from %5x%6")
                   .arg(target.x())
                   .arg(target.y())
                   .arg(target.width())
                   .arg(target.height())
                   .arg(image.width())
                   .arg(image.height()));
}

void RecordingTextPrinter::writeImage(const QImage& image)
{
    ops.append(QStringLiteral("picture line %1x%2").arg(image.width()).arg(image.height()));
    pictures.append(image);
}

void RecordingTextPrinter::end()
{
    // A failing end logs "failed" and throws before jobs is incremented, so jobs counts only the
    // jobs that ended well.
    if (!failAtEnd.isEmpty()) {
        ops.append(QStringLiteral("failed"));
        throw printing::PrinterError(failAtEnd);
    }
    ops.append(QStringLiteral("end"));
    ++jobs;
}

void RecordingTextPrinter::abort()
{
    ops.append(QStringLiteral("abort"));
}

CheckoutTest::CheckoutTest()
{
    // The fixture's own member is installed by address, so it stays valid for as long as the
    // fixture lives.
    platform::install<printing::TextPrinter>(&printer);
    // The cashier answers the till's questions with Yes unless a test says otherwise.
    platform.messages.defaultAnswer = true;
    // The till's opening float has been entered: the first sale goes straight to checkout.
    shift::SetOpeningFloat(QString(), Currency(), 0);
}

CheckoutTest::~CheckoutTest()
{
    // The cart window is destroyed while the recording printer is still installed, and only then
    // is the printer uninstalled.
    pay.reset();
    platform::install<printing::TextPrinter>(nullptr);
}

void CheckoutTest::addGoods(const QString& code, const QString& name, const QString& price,
                            const QString& memberPrice)
{
    exec(QStringLiteral(
             "insert into ruku (fenlei, mingcheng, bianma, shuliang, danwei, jinjia, shoujia, zhekou, "
             "riqi) values('饮料', ?, ?, 100, '瓶', 1, ?, ?, '2026/05/01 09:00:00')"),
         {name, code, price.toDouble(), memberPrice.toDouble()});
}

TFormPay* CheckoutTest::openCart()
{
    // The signed-in cashier's shift has its opening float: the first sale goes straight to checkout.
    if (withOpeningFloat && shift::NeedsOpeningFloat(CurrentUser, IsStandalone()))
        shift::SetOpeningFloat(CurrentUser, Currency(), 0);
    pay = std::make_unique<TFormPay>();
    pay->resize(1000, 640);
    pay->show();
    pay->edt_tiaoma->setFocus();
    // Any history rows and cart rows left from earlier are cleared, and the cart is refreshed
    // before the 1000 ms timer starts.
    pay->lv_old_date->clear();
    pay->delete_all();
    pay->Pay_Refresh();
    pay->tmr1->start(1000);
    return pay.get();
}

void CheckoutTest::scan(const QString& code)
{
    // Keys go straight to the barcode field, whatever has the focus.
    QTest::keyClicks(pay->edt_tiaoma, code);
    QTest::keyClick(pay->edt_tiaoma, Qt::Key_Return);
}

void CheckoutTest::scanAtFocus(QWidget* widget, const QString& code)
{
    // Keys are sent to the top-level QWindow, so the focus widget receives them. toLatin1 turns
    // characters outside Latin-1 into 0, so codes should be plain ASCII.
    QWindow* window = widget->window()->windowHandle();
    for (const QChar c : code)
        QTest::keyClick(window, c.toLatin1());
    QTest::keyClick(window, Qt::Key_Return);
}

void CheckoutTest::typeByHand(QWidget* field, const QString& text)
{
    for (const QChar c : text) {
        // The fake clock moves 250 ms before each key and once after the last, so the typing reads
        // as a person's. scan moves no clock at all.
        platform.clock.advance(250);
        QTest::keyClick(field, c.toLatin1());
    }
    platform.clock.advance(250);
}

QString CheckoutTest::sellForCash(const QString& received)
{
    QString saleNo;
    // Both steps are queued before the click because the windows open modally inside it. onModal
    // checks the window class, so the member step has to come first.
    onModal<TFormToVip>([](TFormToVip* step) { QTest::mouseClick(step->scGPButton1, Qt::LeftButton); });
    onModal<TFormToPay>([&](TFormToPay* window) {
        // The sale number is read before paying, while the window still shows it.
        saleNo = window->saleNumber();
        typeAndEnter(window->scGPEdit_shishou, received);
        QTest::mouseClick(window->scGPButton_fukuan, Qt::LeftButton);
        QTest::mouseClick(window->scGPButton_xiaopiao, Qt::LeftButton);
        // Waiting inside the modal step means the receipt job is over before control returns to
        // the click that opened the window.
        waitForPrinting(window);
    });
    QTest::mouseClick(pay->btn1, Qt::LeftButton);
    return saleNo;
}

bool CheckoutTest::printReceipt(TFormToPay* window)
{
    // The optional tells "no signal yet" apart from a false result. If the wait ends without the
    // signal, the function returns false.
    std::optional<bool> printed;
    // The connection's context is a local object, so the lambda that captures locals is
    // disconnected when the function returns.
    QObject scope;
    QObject::connect(window, &TFormToPay::receiptPrinted, &scope, [&](bool done) { printed = done; });
    window->pay_new_print();
    testing_support::RunEventsUntil([&] { return printed.has_value(); });
    return printed.value_or(false);
}

void CheckoutTest::waitForPrinting(TFormToPay* window)
{
    // The window may be deleted while it prints. QPointer lets the wait end on deletion instead of
    // touching a dead object.
    const QPointer<TFormToPay> alive(window);
    testing_support::RunEventsUntil([&] { return !alive || !alive->printing(); });
}

QStringList CheckoutTest::cartRows()
{
    QStringList out;
    QSqlQuery query(DM->con_main);
    ExecSql(query, QStringLiteral(
                       "select bianma, mingcheng, shoujia, zhekoujia, shuliang, xiaoji, vipxiaoji from pay"));
    // Each row becomes its seven columns as text, joined with '|', in the order the query returns
    // them.
    while (query.next()) {
        QStringList cells;
        for (int i = 0; i < 7; ++i)
            cells.append(query.value(i).toString());
        out.append(cells.join(u'|'));
    }
    return out;
}

QStringList CheckoutTest::toastTexts() const
{
    QStringList out;
    // Each toast becomes "first/second".
    for (const auto& toast : toasts())
        out.append(toast.first + u'/' + toast.second);
    return out;
}

void pressEnter(QWidget* field)
{
    QTest::keyClick(field, Qt::Key_Return);
}

void typeAndEnter(QWidget* field, const QString& text)
{
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

} // namespace checkout_test
