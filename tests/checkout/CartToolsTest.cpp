/*
 * Tests the cart toolbar. Holding a cart with a note and recalling it is checked after reopening
 * the database, at today's prices, and online, where prices come from the server. Also checked are
 * the refusals for an empty cart, a full cart and held rows that cannot be read, and reprints by
 * sale number, by time range or of the last sale, which must leave stock, sales and the journal
 * unchanged. The fixture signs in standalone with two goods, and onModal is always set up before
 * the click that opens its modal. A disabled test saves window images for a person to look at.
 */
#include "tests/checkout/CheckoutTest.h"

#include "app/Application.h"
#include "app/Session.h"
#include "checkout/Cart.h"
#include "checkout/HeldCarts.h"
#include "checkout/Journal.h"
#include "checkout/Receipt.h"
#include "checkout/UnitCartTools.h"
#include "checkout/UnitHeld.h"
#include "checkout/UnitPay.h"
#include "checkout/UnitReprint.h"
#include "checkout/UnitReturn.h"
#include "checkout/UnitShift.h"
#include "checkout/UnitToPay.h"
#include "checkout/UnitToVip.h"
#include "services/Errors.h"
#include "services/UDm.h"

#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

using namespace checkout_test;

namespace {

class CartToolsTest : public CheckoutTest
{
protected:
    CartToolsTest()
    {
        signInStandalone();
        addGoods(QStringLiteral("6901234567892"), QStringLiteral("可口可乐"), QStringLiteral("3"),
                 QStringLiteral("2.5"));
        addGoods(QStringLiteral("6909876543210"), QStringLiteral("薯片"), QStringLiteral("6.5"),
                 QStringLiteral("6"));
    }
    // The toolbar belongs to the open cart form, so it is valid only after openCart and until
    // restart.
    CartTools& tools() { return *pay->cartTools; }
    // Fills in and accepts the note dialog, then clicks hold.
    void hold(const QString& note)
    {
        onModal<QInputDialog>([note](QInputDialog* ask) {
            ask->setTextValue(note);
            ask->accept();
        });
        QTest::mouseClick(tools().btn_hold, Qt::LeftButton);
    }
    // The form is dropped before the data module, and the global DM is null while no module
    // exists; the new module reopens the same database file.
    void restart()
    {
        pay.reset();
        DM = nullptr;
        dataModule.reset();
        dataModule = std::make_unique<TDM>(dbPath);
        DM = dataModule.get();
    }
};

TEST_F(CartToolsTest, AHeldCartSurvivesARestartAndComesBackWhole)
{
    openCart();
    scan(QStringLiteral("6901234567892"));
    scan(QStringLiteral("6901234567892"));
    typeAndEnter(pay->edt_wuma, QStringLiteral("12.5"));
    const QStringList before = cartRows();
    // Two colas at 3 and a no-barcode 12.5 make 18.5, the held total checked after the restart.
    hold(QStringLiteral("王阿姨 去拿钱包"));
    EXPECT_TRUE(cartRows().isEmpty());
    EXPECT_EQ(pay->lv_old_date->topLevelItemCount(), 0);
    // The recall button shows the number of held carts in parentheses.
    EXPECT_EQ(tools().btn_recall->text(), QStringLiteral("取单(1)"));

    // The next customer is served meanwhile.
    scan(QStringLiteral("6909876543210"));
    // A sale made while a cart is held leaves the held cart untouched.
    const QString saleNo = sellForCash(QStringLiteral("10"));
    EXPECT_TRUE(journal::Find(saleNo));

    restart();
    openCart(); // the opening step empties only the live cart
    EXPECT_EQ(tools().btn_recall->text(), QStringLiteral("取单(1)"));
    const QList<held::Cart> heldCarts = held::List();
    ASSERT_EQ(heldCarts.size(), 1);
    EXPECT_EQ(heldCarts[0].note, QStringLiteral("王阿姨 去拿钱包"));
    EXPECT_EQ(heldCarts[0].total.toText(), QStringLiteral("18.5"));

    onModal<TFormHeld>([](TFormHeld* window) {
        ASSERT_EQ(window->lv_held->topLevelItemCount(), 1);
        EXPECT_EQ(window->lv_held->topLevelItem(0)->text(3), QStringLiteral("王阿姨 去拿钱包"));
        QTest::mouseClick(window->btn_recall, Qt::LeftButton);
    });
    QTest::mouseClick(tools().btn_recall, Qt::LeftButton);
    // Rows come back exactly, and no box appears since no price changed.
    EXPECT_EQ(cartRows(), before);
    EXPECT_EQ(pay->lbl_zje->text(), QStringLiteral("总金额:18.5"));
    EXPECT_EQ(tools().btn_recall->text(), QStringLiteral("取单(0)"));
    EXPECT_TRUE(boxes().isEmpty()); // no price changed
}

// Rows of the cart as the program reads them: bianma|mingcheng|shoujia|zhekoujia|shuliang|xiaoji|vipxiaoji
QStringList loadedRows()
{
    QStringList out;
    for (const cart::Row& r : cart::LoadRows())
        out.append(
            QStringList{r.bianma, r.mingcheng, r.shoujia, r.zhekoujia, r.shuliang, r.xiaoji, r.vipxiaoji}
                .join(u'|'));
    return out;
}

TEST_F(CartToolsTest, AHeldCartComesBackAtTodaysPricesAndSaysWhichChangedAndWhichAreGone)
{
    addGoods(QStringLiteral("6900000000035"), QStringLiteral("饼干"), QStringLiteral("4"),
             QStringLiteral("4"));
    addGoods(QStringLiteral("6900000000042"), QStringLiteral("牛奶"), QStringLiteral("5"),
             QStringLiteral("4.5"));
    openCart();
    for (const char* code :
         {"6901234567892", "6901234567892", "6909876543210", "6900000000035", "6900000000042"})
        scan(QString::fromLatin1(code));
    typeAndEnter(pay->edt_wuma, QStringLiteral("12.5"));
    hold(QString());
    // The cola's price rises, the chips' zhekou changes and the biscuits are deleted from stock.
    exec(QStringLiteral("update ruku set shoujia = 3.5 where bianma = '6901234567892'"));
    exec(QStringLiteral("update ruku set zhekou = 5.5 where bianma = '6909876543210'"));
    exec(QStringLiteral("delete from ruku where bianma = '6900000000035'"));

    onModal<TFormHeld>([](TFormHeld* window) { QTest::mouseClick(window->btn_recall, Qt::LeftButton); });
    QTest::mouseClick(tools().btn_recall, Qt::LeftButton);
    // At today's prices the cola gives 2 x 3.5 = 7 and 2 x 2.5 = 5; the total is 7 + 6.5 + 5 +
    // 12.5 = 31, and the deleted biscuits are left out.
    EXPECT_EQ(loadedRows(), (QStringList{QStringLiteral("6901234567892|可口可乐|3.5|2.5|2|7|5"),
                                         QStringLiteral("6909876543210|薯片|6.5|5.5|1|6.5|5.5"),
                                         QStringLiteral("6900000000042|牛奶|5|4.5|1|5|4.5"),
                                         QStringLiteral("0000000000000|无码商品|12.5|12.5|1|12.5|12.5")}));
    EXPECT_EQ(pay->lbl_zje->text(), QStringLiteral("总金额:31"));
    // A recall that drops deleted goods still uses up the held cart.
    EXPECT_EQ(held::Count(), 0);
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_EQ(boxes()[0].first, QStringLiteral("取单"));
    EXPECT_EQ(boxes()[0].second, QStringLiteral("以下商品价格已变动,已按现价取回:\n"
                                                "可口可乐  售价 3 → 3.5\n"
                                                "薯片  会员价 6 → 5.5\n"
                                                "以下商品已不存在,未取回:\n"
                                                "饼干  6900000000035  数量 1"));
}

// Online the prices come from the server as a scan asks for them; a held cart whose prices cannot
// be asked for stays held.
TEST_F(CartToolsTest, OnlineAHeldCartIsPricedByTheServerOrStaysHeld)
{
    signInOnline();
    // Rows written straight into the pay table are then held with held::Hold, which must return a
    // positive number.
    exec(QStringLiteral("insert into pay values('111', '大米', 55, 50, 2, 110, 'vip', 100)"));
    exec(QStringLiteral("insert into pay values('222', '酱油', 12.5, 12.5, 1, 12.5, 'vip', 12.5)"));
    const qint64 number = held::Hold(QString(), CurrentUser);
    ASSERT_GT(number, 0);
    openCart();
    const auto recall = [&] {
        onModal<TFormHeld>([](TFormHeld* window) { QTest::mouseClick(window->btn_recall, Qt::LeftButton); });
        QTest::mouseClick(tools().btn_recall, Qt::LeftButton);
    };

    // A 500 reply stops the recall at the first code, 111; the box names it and the held number,
    // the cart stays empty and the cart stays held.
    server.reply("pcBarSearch", "", 500);
    recall();
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_EQ(boxes()[0].second,
              QStringLiteral("网络异常,查不到商品 111 的现价,挂单 %1 未取回,请稍后再试").arg(number));
    EXPECT_TRUE(cartRows().isEmpty());
    EXPECT_EQ(held::Count(), 1);

    // Only 111 is still sold, at 58 with vip_price "no"; 222 answers 401.
    server.handle("pcBarSearch", [](const std::string& target) {
        if (target.find("bar_code=111") != std::string::npos)
            return testing_support::TestServer::Reply{
                200, R"({"status":"200","data":{"name":"大米 5kg","price":"58","vip_price":"no"}})"};
        return testing_support::TestServer::Reply{200, R"({"status":"401","msg":"商品不存在"})"};
    });
    server.clearRequests();
    recall();
    EXPECT_EQ(requests(),
              (QStringList{QStringLiteral("/pcBarSearch?phone=13812345678&shop_id=1&bar_code=111"),
                           QStringLiteral("/pcBarSearch?phone=13812345678&shop_id=1&bar_code=222")}));
    // 111 comes back at 58 in both price columns: 2 x 58 = 116; 222 is reported as gone with its
    // quantity.
    EXPECT_EQ(loadedRows(), QStringList{QStringLiteral("111|大米 5kg|58|58|2|116|116")});
    EXPECT_EQ(held::Count(), 0);
    ASSERT_EQ(boxes().size(), 2);
    EXPECT_EQ(boxes()[1].second, QStringLiteral("以下商品价格已变动,已按现价取回:\n"
                                                "大米 5kg  售价 55 → 58  会员价 50 → 58\n"
                                                "以下商品已不存在,未取回:\n"
                                                "酱油  222  数量 1"));
}

TEST_F(CartToolsTest, NothingIsHeldFromAnEmptyCartNorRecalledIntoAFullOneOrFromAnUnreadableOne)
{
    openCart();
    // An empty cart is refused with a toast before any note is asked for.
    QTest::mouseClick(tools().btn_hold, Qt::LeftButton);
    EXPECT_EQ(toastTexts().last(), QStringLiteral("挂单/购物车没有商品,不能挂单"));
    EXPECT_EQ(held::Count(), 0);

    scan(QStringLiteral("6901234567892"));
    // A cancelled note holds nothing.
    onModal<QInputDialog>([](QInputDialog* ask) { ask->reject(); });
    QTest::mouseClick(tools().btn_hold, Qt::LeftButton);
    EXPECT_EQ(held::Count(), 0);
    hold(QString());
    scan(QStringLiteral("6909876543210"));
    // Recalling into a non-empty cart is refused at the button with a toast and in held::Recall
    // with CartNotEmpty.
    QTest::mouseClick(tools().btn_recall, Qt::LeftButton);
    EXPECT_EQ(toastTexts().last(), QStringLiteral("取单/购物车不是空的,请先结算或挂起当前购物车"));
    EXPECT_EQ(held::Recall(held::List().constFirst().number, held::CurrentGoods).result,
              held::RecallResult::CartNotEmpty);
    EXPECT_EQ(cartRows().size(), 1);
    EXPECT_EQ(held::Count(), 1);

    // A held cart whose rows cannot be read stays held.
    pay->delete_all();
    // Cuts the held rows' JSON short; Recall throws JsonError and both the held cart and the empty
    // live cart stay as they were.
    exec(QStringLiteral("update held_cart set rows = '[[\"6901234567892\", '"));
    EXPECT_THROW(held::Recall(held::List().constFirst().number, held::CurrentGoods), JsonError);
    EXPECT_EQ(held::Count(), 1);
    EXPECT_TRUE(cartRows().isEmpty());
}

TEST_F(CartToolsTest, AReceiptIsReprintedByNumberByTimeOrAsTheLastOneAndNothingElseHappens)
{
    openCart();
    scan(QStringLiteral("6901234567892"));
    const QString first = sellForCash(QStringLiteral("5"));
    platform.clock.advance(3600 * 1000);
    const qsizetype firstEnd = printer.lines.size();
    scan(QStringLiteral("6909876543210"));
    scan(QStringLiteral("6909876543210"));
    const QString second = sellForCash(QStringLiteral("20"));
    ASSERT_EQ(printer.jobs, 2);
    const QStringList secondReceipt = printer.lines.mid(firstEnd);
    // Snapshots of the stock-out rows and the stock quantities, compared after the reprints.
    const QString chuku =
        column(QStringLiteral("select count(*) || '/' || sum(shuliang) from chuku")).join(u',');
    const QString stock = column(QStringLiteral("select group_concat(shuliang) from ruku")).join(u',');
    const int toastsBefore = int(toasts().size());
    const qsizetype salesEnd = printer.lines.size();
    QStringList reprinted;

    onModal<TFormReprint>([&](TFormReprint* window) {
        typeAndEnter(window->edt_saleno, first);
        ASSERT_EQ(window->lv_sales->topLevelItemCount(), 1);
        QTest::mouseClick(window->btn_print, Qt::LeftButton);
        const qsizetype mark = printer.lines.size();
        QTest::mouseClick(window->btn_last, Qt::LeftButton);
        EXPECT_EQ(window->lv_sales->topLevelItem(0)->text(0), second);
        QTest::mouseClick(window->btn_print, Qt::LeftButton);
        reprinted = printer.lines.mid(mark);
        // By time: only the first sale lies in the hour before the second.
        window->dt_from->setDateTime(platform.clock.now().addSecs(-2 * 3600));
        window->dt_to->setDateTime(platform.clock.now().addSecs(-1800));
        QTest::mouseClick(window->btn_query, Qt::LeftButton);
        ASSERT_EQ(window->lv_sales->topLevelItemCount(), 1);
        EXPECT_EQ(window->lv_sales->topLevelItem(0)->text(0), first);
        typeAndEnter(window->edt_saleno, QStringLiteral("S-NOT-THERE"));
        EXPECT_EQ(window->lv_sales->topLevelItemCount(), 0);
    });
    QTest::mouseClick(tools().btn_reprint, Qt::LeftButton);
    // Two sales and two reprints make four print jobs, and each reprint carries the mark once.
    EXPECT_EQ(printer.jobs, 4);
    EXPECT_EQ(printer.lines.count(receipt::ReprintMark), 2);
    // The first sale's number appears once after the sales, in its reprint.
    EXPECT_EQ(printer.lines.mid(salesEnd).count(QStringLiteral("单号:") + first), 1);
    // The second sale's reprint is its receipt again, with the mark.
    EXPECT_EQ(reprinted.count(receipt::ReprintMark), 1);
    reprinted.removeAll(receipt::ReprintMark);
    EXPECT_EQ(reprinted, secondReceipt);
    EXPECT_TRUE(toastTexts().contains(QStringLiteral("重打小票/找不到销售单 S-NOT-THERE")));
    EXPECT_GT(toasts().size(), toastsBefore);
    // No drawer, no stock, no sale.
    EXPECT_EQ(column(QStringLiteral("select count(*) || '/' || sum(shuliang) from chuku")).join(u','), chuku);
    EXPECT_EQ(column(QStringLiteral("select group_concat(shuliang) from ruku")).join(u','), stock);
    // The journal still holds just the two sales.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from sale_journal")).toInt(), 2);
}

// The new windows for a person to look at: run with --gtest_also_run_disabled_tests and
// KOVORA_SHOTS=<folder>.
TEST_F(CartToolsTest, DISABLED_Screenshots)
{
    // Images go to /tmp unless KOVORA_SHOTS names a folder.
    const QString folder = qEnvironmentVariable("KOVORA_SHOTS", QStringLiteral("/tmp"));
    ApplySkin(*qApp);
    printer.width = 384;
    openCart();
    scan(QStringLiteral("6901234567892"));
    scan(QStringLiteral("6901234567892"));
    scan(QStringLiteral("6909876543210"));
    const QString saleNo = sellForCash(QStringLiteral("20"));
    const auto shoot = [&](QWidget* w, const QString& name) {
        w->show();
        QCoreApplication::processEvents();
        w->grab().save(folder + u'/' + name + QStringLiteral(".png"));
    };
    // Saves the first picture the printer received.
    QImage bars = printer.pictures.value(0);
    bars.save(folder + QStringLiteral("/receipt-barcode.png"));
    scan(QStringLiteral("6909876543210"));
    hold(QStringLiteral("王阿姨 去拿钱包"));
    scan(QStringLiteral("6901234567892"));
    shoot(pay.get(), QStringLiteral("cart-toolbar"));
    onModal<TFormHeld>([&](TFormHeld* w) { shoot(w, QStringLiteral("held-carts")); });
    pay->delete_all();
    QTest::mouseClick(tools().btn_recall, Qt::LeftButton);
    onModal<TFormReprint>([&](TFormReprint* w) {
        QTest::mouseClick(w->btn_last, Qt::LeftButton);
        shoot(w, QStringLiteral("reprint"));
    });
    QTest::mouseClick(tools().btn_reprint, Qt::LeftButton);
    TFormReturn ret;
    typeAndEnter(ret.edt_saleno, saleNo);
    // Returns one of the first line's goods before the form is captured; the cash button then
    // completes the return.
    ret.quantityBox(0)->setValue(1);
    shoot(&ret, QStringLiteral("return"));
    QTest::mouseClick(ret.btn_cash, Qt::LeftButton);
    // The shift summary is computed for the current user up to the clock's current time.
    TFormShift summary(shift::Compute(CurrentUser, true, platform.clock.now().toMSecsSinceEpoch()));
    QTest::keyClicks(summary.edt_counted, QStringLiteral("20"));
    shoot(&summary, QStringLiteral("shift-summary"));

    // A held cart recalled after a price rise, in the message box the cashier gets.
    pay->delete_all();
    scan(QStringLiteral("6901234567892"));
    scan(QStringLiteral("6909876543210"));
    hold(QString());
    exec(QStringLiteral("update ruku set shoujia = 3.5 where bianma = '6901234567892'"));
    exec(QStringLiteral("delete from ruku where bianma = '6909876543210'"));
    onModal<TFormHeld>([](TFormHeld* w) {
        // Selects the bottom row of the held list before recalling.
        w->lv_held->setCurrentItem(w->lv_held->topLevelItem(w->lv_held->topLevelItemCount() - 1));
        QTest::mouseClick(w->btn_recall, Qt::LeftButton);
    });
    QTest::mouseClick(tools().btn_recall, Qt::LeftButton);
    // Rebuilds the recorded title and text in a real message box so it can be captured as the
    // cashier would see it.
    QMessageBox box(QMessageBox::NoIcon, boxes().last().first, boxes().last().second, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setMinimumWidth(320);
    shoot(&box, QStringLiteral("held-recall-message"));
    shoot(pay.get(), QStringLiteral("cart-after-recall"));
}

} // namespace
