#include "tests/checkout/CheckoutTest.h"

#include "checkout/UnitCartTools.h"
#include "checkout/UnitPay.h"
#include "checkout/UnitToPay.h"
#include "checkout/UnitToVip.h"

#include <QAbstractButton>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <functional>

using namespace checkout_test;

namespace {

const QString kCola = QStringLiteral("6901234567892");
const QString kChips = QStringLiteral("6909876543210");

// A cart line of one piece, as lines() gives it.
QString one(const QString& code)
{
    return code + QStringLiteral("x1");
}

// Scans as a cashier makes them: into whatever has the focus, at scanner speed, in between clicks
// and dialogs of the till.
class ScanTest : public CheckoutTest
{
protected:
    ScanTest()
    {
        signInStandalone();
        addGoods(kCola, QStringLiteral("可口可乐"), QStringLiteral("3"), QStringLiteral("2.5"));
        addGoods(kChips, QStringLiteral("薯片"), QStringLiteral("6.5"), QStringLiteral("6"));
    }
    ~ScanTest() override
    {
        if (area)
            area->takeWidget();
    }
    // The cart window as the main window shows it: in the scroll area of its tab.
    void openCartInItsTab()
    {
        openCart();
        area = std::make_unique<QScrollArea>();
        area->setWidgetResizable(true);
        area->setWidget(pay.get());
        area->resize(1000, 640);
        area->show();
        pay->edt_tiaoma->setFocus();
    }
    // The cart's lines, as code x quantity.
    QStringList lines() { return column(QStringLiteral("select bianma || 'x' || shuliang from pay")); }
    QLineEdit* fieldOf(QInputDialog* ask) { return ask->findChild<QLineEdit*>(); }

    std::unique_ptr<QScrollArea> area;
};

TEST_F(ScanTest, AfterAClickAnywhereInTheCartTheNextScanIsACartLine)
{
    openCartInItsTab();
    scan(kCola);
    QTreeWidget* list = pay->lv_old_date;
    const struct
    {
        const char* what;
        std::function<void()> click;
    } clicks[] = {
        {"a row",
         [&] {
             QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                               list->visualItemRect(list->topLevelItem(0)).center());
         }},
        {"the empty list below the rows",
         [&] {
             QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                               QPoint(40, list->viewport()->height() - 5));
         }},
        {"the footer's total", [&] { QTest::mouseClick(pay->lbl_zje, Qt::LeftButton); }},
        {"the hint below the barcode field", [&] { QTest::mouseClick(pay->lbl2, Qt::LeftButton); }},
    };
    int quantity = 1;
    for (const auto& c : clicks) {
        c.click();
        EXPECT_EQ(area->focusWidget(), pay->edt_tiaoma) << c.what;
        scanAtFocus(pay.get(), kCola);
        EXPECT_EQ(lines(), QStringList{kCola + QStringLiteral("x%1").arg(++quantity)}) << c.what;
    }
    // A click into the price field keeps the focus there, for a price typed by hand.
    QTest::mouseClick(pay->edt_wuma, Qt::LeftButton);
    EXPECT_EQ(area->focusWidget(), pay->edt_wuma);
    EXPECT_TRUE(boxes().isEmpty());
}

TEST_F(ScanTest, AScanWhileTheHoldNoteBoxOpensIsACartLineNeverTheNote)
{
    openCart();
    const struct
    {
        const char* what;
        int typedBefore;  // digits that reached the barcode field before the box opened
        const char* note; // then typed by hand and confirmed; nullptr: the box is cancelled
        QStringList held; // note/lines of the held carts
        QStringList cart;
    } cases[] = {
        {"scanned into the open box, then cancelled", 0, nullptr, {}, {one(kCola), one(kChips)}},
        {"the box opened in the middle of the scan", 5, nullptr, {}, {one(kCola), one(kChips)}},
        {"the note typed after the scan", 0, "A3", {QStringLiteral("A3/1")}, {one(kChips)}},
    };
    for (const auto& c : cases) {
        exec(QStringLiteral("delete from held_cart"));
        pay->delete_all();
        scan(kCola);
        QTest::keyClicks(pay->edt_tiaoma, kChips.left(c.typedBefore));
        onModal<QInputDialog>([&](QInputDialog* ask) {
            QLineEdit* note = fieldOf(ask);
            note->setFocus();
            scanAtFocus(ask, kChips.mid(c.typedBefore));
            EXPECT_TRUE(note->text().isEmpty()) << c.what;
            EXPECT_NE(ask->result(), QDialog::Accepted) << c.what;
            if (c.note) {
                typeByHand(note, QString::fromLatin1(c.note));
                ask->accept();
            }
        });
        QTest::mouseClick(pay->cartTools->btn_hold, Qt::LeftButton);
        QCoreApplication::processEvents();
        EXPECT_EQ(column(QStringLiteral("select note || '/' || lines from held_cart")), c.held) << c.what;
        EXPECT_EQ(lines(), c.cart) << c.what;
        EXPECT_TRUE(pay->edt_tiaoma->text().isEmpty()) << c.what;
        EXPECT_EQ(pay->focusWidget(), pay->edt_tiaoma) << c.what;
    }
    EXPECT_TRUE(boxes().isEmpty());
}

TEST_F(ScanTest, TheOpeningFloatIsTypedByHandAndALargeOneIsConfirmed)
{
    openCart();
    const struct
    {
        const char* what;
        QStringList typed;   // one entry per time the float box opens; "scan:" = scanned into it
        QList<bool> answers; // to "is it right?"
        const char* stored;
        int questions;
        QStringList cart;
    } cases[] = {
        {"typed by hand", {QStringLiteral("500")}, {}, "500", 0, {one(kCola)}},
        {"at the plausible limit", {QStringLiteral("10000")}, {}, "10000", 0, {one(kCola)}},
        {"large and confirmed", {QStringLiteral("20000")}, {true}, "20000", 1, {one(kCola)}},
        {"large, denied, then typed again",
         {QStringLiteral("20000"), QStringLiteral("300")},
         {false},
         "300",
         1,
         {one(kCola)}},
        {"a code scanned into the box",
         {QStringLiteral("scan:") + kChips},
         {},
         "0",
         0,
         {one(kCola), one(kChips)}},
    };
    for (const auto& c : cases) {
        exec(QStringLiteral("delete from shift_float"));
        pay->delete_all();
        scan(kCola);
        platform.messages.questions.clear();
        platform.messages.answers = c.answers;
        for (const QString& typed : c.typed)
            onModal<QInputDialog>([&, typed](QInputDialog* ask) {
                QLineEdit* amount = fieldOf(ask);
                amount->setFocus();
                amount->selectAll();
                if (typed.startsWith(QStringLiteral("scan:"))) {
                    scanAtFocus(ask, typed.mid(5));
                    EXPECT_EQ(amount->text(), QStringLiteral("0")) << c.what;
                    return; // the box stays open until the cashier closes it
                }
                typeByHand(amount, typed);
                ask->accept();
            });
        QTest::mouseClick(pay->btn1, Qt::LeftButton); // then the member step, closed
        QCoreApplication::processEvents();
        EXPECT_EQ(column(QStringLiteral("select amount from shift_float")),
                  QStringList{QString::fromLatin1(c.stored)})
            << c.what;
        ASSERT_EQ(platform.messages.questions.size(), c.questions) << c.what;
        if (c.questions > 0) {
            EXPECT_EQ(platform.messages.questions[0].second,
                      QStringLiteral("备用金 20000 元,金额较大,确认钱箱中确有这么多现金吗?"));
        }
        EXPECT_EQ(lines(), c.cart) << c.what;
    }
}

TEST_F(ScanTest, AScanWhileAWeChatPaymentPollsIsACartLineOfTheNextSale)
{
    signInOnline();
    server.replies("pcBarSearch",
                   {R"({"status":"200","data":{"name":"可口可乐","price":"3","vip_price":"no"}})",
                    R"({"status":"200","data":{"name":"薯片","price":"6.5","vip_price":"no"}})"});
    server.reply("pcGoPay", R"({"status":"200","msg":"WX20260520001"})");
    server.replies("pcQueryOrder", {R"({"status":"401"})", R"({"status":"200"})"});
    server.reply("pcPayOutStock", R"({"status":"200","msg":"ok"})");
    openCart();
    scan(kCola);
    onModal<TFormToVip>([](TFormToVip* step) { QTest::mouseClick(step->scGPButton1, Qt::LeftButton); });
    onModal<TFormToPay>([&](TFormToPay* window) {
        // The next customer's goods are scanned while the payment polls, into the payment code
        // field that still has the focus.
        platform.clock.onAdvance = [&, window](qint64) {
            platform.clock.onAdvance = nullptr;
            scanAtFocus(window, kChips);
        };
        typeAndEnter(window->scGPEdit_weixin, QStringLiteral("134567890123456789"));
        EXPECT_TRUE(window->settled());
    });
    QTest::mouseClick(pay->btn1, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(requests().last(),
              QStringLiteral("/pcBarSearch?phone=13812345678&shop_id=1&bar_code=") + kChips);
    EXPECT_EQ(lines(), QStringList{one(kChips)});
}

// A message box runs its own modal loop: a scan made while it is open neither closes it with its
// Enter nor gets lost; it is scanned once the box is closed.
TEST_F(ScanTest, AScanWhileAMessageBoxIsOpenIsScannedAfterIt)
{
    signInOnline();
    server.replies(
        "pcBarSearch",
        {R"({"status":"401"})", R"({"status":"200","data":{"name":"薯片","price":"6.5","vip_price":"no"}})"});
    openCart();
    bool stillOpen = false;
    // The box as the program shows it: modal, owned by the main window rather than the cart.
    platform.messages.onShow = [&](const QString& caption, const QString& text) {
        QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok);
        QTimer::singleShot(0, &box, [&] {
            scanAtFocus(&box, kChips);
            stillOpen = box.isVisible();
            box.button(QMessageBox::Ok)->click();
        });
        box.exec();
    };
    scan(QStringLiteral("6900000000001"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(lines(), QStringList{one(kChips)});
}

} // namespace
