/*
 * Drives the cart form through simulated scans, typing, clicks and queued key events, then checks
 * the stored cart rows, the list widget, the total labels, message boxes, toasts and the field
 * holding focus. Standalone tests take goods from the local stock set up by addGoods.
 * OnlineCartTest signs in online in its constructor, scripts the server's pcBarSearch replies and
 * checks the request targets. cartRows() strings hold code, name, price, zhekoujia, quantity, line
 * amount and the line amount at zhekoujia, joined by "|". A free test at the end compares
 * cart::NumberText with FloatText on sample doubles.
 */
#include "tests/checkout/CheckoutTest.h"

#include "checkout/Cart.h"
#include "checkout/CheckoutValues.h"
#include "checkout/UnitPay.h"
#include "services/Errors.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace checkout_test;

namespace {

class CartTest : public CheckoutTest
{
protected:
    // Sets both the current item and the selection, so a line button reading either one finds the
    // row.
    void selectRow(int index)
    {
        pay->lv_old_date->setCurrentItem(pay->lv_old_date->topLevelItem(index));
        pay->lv_old_date->topLevelItem(index)->setSelected(true);
    }
    QStringList listRow(int index)
    {
        QStringList cells;
        QTreeWidgetItem* item = pay->lv_old_date->topLevelItem(index);
        for (int c = 0; c < 6; ++c)
            cells.append(item->text(c));
        return cells;
    }
    QString totals()
    {
        // The three total labels joined by spaces, for example the count of lines, the total
        // quantity and the total amount.
        return pay->lbl_zlsh->text() + u' ' + pay->lbl_gshl->text() + u' ' + pay->lbl_zje->text();
    }
};

TEST_F(CartTest, ScanningAddsGoodsAndRaisesTheQuantityOfARepeatedBarcode)
{
    signInStandalone();
    addGoods(QStringLiteral("6901234567892"), QStringLiteral("可口可乐"), QStringLiteral("2.1"),
             QStringLiteral("1.9"));
    // A name with an apostrophe, an ampersand and double quotes checks that storage and display
    // keep it unchanged.
    addGoods(QStringLiteral("6909876543210"), QStringLiteral("O'Brien & 子 \"大\""), QStringLiteral("10"),
             QStringLiteral("8.5"));
    openCart();
    scan(QStringLiteral("6901234567892"));
    scan(QStringLiteral("6901234567892"));
    // Three scans of one code make a single row of quantity 3: 3 x 2.1 = 6.3 and 3 x 1.9 = 5.7;
    // the totals are 2 lines, quantity 4, amount 6.3 + 10 = 16.3.
    scan(QStringLiteral("6901234567892"));
    scan(QStringLiteral("6909876543210"));

    EXPECT_EQ(cartRows(), (QStringList{QStringLiteral("6901234567892|可口可乐|2.1|1.9|3|6.3|5.7"),
                                       QStringLiteral("6909876543210|O'Brien & 子 \"大\"|10|8.5|1|10|8.5")}));
    EXPECT_EQ(listRow(0),
              (QStringList{QStringLiteral("1"), QStringLiteral("6901234567892"), QStringLiteral("可口可乐"),
                           QStringLiteral("2.1"), QStringLiteral("3"), QStringLiteral("6.3")}));
    EXPECT_EQ(totals(), QStringLiteral("总类数:2 总数量:4 总金额:16.3"));
    EXPECT_TRUE(pay->edt_tiaoma->text().isEmpty());
    EXPECT_EQ(pay->focusWidget(), pay->edt_tiaoma);
    EXPECT_TRUE(boxes().isEmpty());
}

TEST_F(CartTest, KeyFiltersKeepOnlyWhatAFieldTakes)
{
    signInStandalone();
    openCart();
    // The barcode field keeps digits only, so "69a0-1." becomes "6901".
    QTest::keyClicks(pay->edt_tiaoma, QStringLiteral("69a0-1."));
    EXPECT_EQ(pay->edt_tiaoma->text(), QStringLiteral("6901"));
    QTest::keyClick(pay->edt_tiaoma, Qt::Key_Backspace);
    EXPECT_EQ(pay->edt_tiaoma->text(), QStringLiteral("690"));

    // The price field takes digits and a single point, so "1a2.5.x" becomes "12.5" and the second
    // point is dropped.
    QTest::keyClicks(pay->edt_wuma, QStringLiteral("1a2.5.x"));
    EXPECT_EQ(pay->edt_wuma->text(), QStringLiteral("12.5"));
    pressEnter(pay->edt_wuma);
    // A no-barcode line gets a code of thirteen zeros and the typed price in both price columns.
    EXPECT_EQ(cartRows(), QStringList{QStringLiteral("0000000000000|无码商品|12.5|12.5|1|12.5|12.5")});
    EXPECT_TRUE(pay->edt_wuma->text().isEmpty());
    EXPECT_EQ(pay->focusWidget(), pay->edt_tiaoma);
}

TEST_F(CartTest, EnterInAnEmptyFieldMovesToTheOtherField)
{
    signInStandalone();
    openCart();
    // Enter in an empty field only moves the focus, back and forth between the two fields, and
    // adds no row.
    pressEnter(pay->edt_tiaoma);
    EXPECT_EQ(pay->focusWidget(), pay->edt_wuma);
    pressEnter(pay->edt_wuma);
    EXPECT_EQ(pay->focusWidget(), pay->edt_tiaoma);
    EXPECT_TRUE(cartRows().isEmpty());
}

TEST_F(CartTest, PricesThatAreNotNumbersAreRefusedWithAMessage)
{
    signInStandalone();
    openCart();
    // Both texts are refused with a message naming them, and the field keeps the text so the
    // cashier can correct it.
    for (const QString& typed : {QStringLiteral("."), QStringLiteral("99999999999999999")}) {
        pay->edt_wuma->clear();
        typeByHand(pay->edt_wuma, typed);
        pressEnter(pay->edt_wuma);
        ASSERT_FALSE(boxes().isEmpty());
        EXPECT_TRUE(boxes().last().second.contains(typed)) << boxes().last().second.toStdString();
        EXPECT_TRUE(cartRows().isEmpty());
        EXPECT_EQ(pay->edt_wuma->text(), typed);
    }
}

TEST_F(CartTest, UnknownBarcodeInStandaloneModeSendsTheCashierToTheNoBarcodeField)
{
    signInStandalone();
    openCart();
    // An unknown code in standalone mode gives one box, clears the barcode field and moves the
    // focus to the price field.
    scan(QStringLiteral("123"));
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_EQ(boxes()[0].second, QStringLiteral("商品不存在,请选择无码编辑框 直接输入价格 回车即可"));
    EXPECT_TRUE(pay->edt_tiaoma->text().isEmpty());
    EXPECT_EQ(pay->focusWidget(), pay->edt_wuma);
    EXPECT_TRUE(cartRows().isEmpty());
}

TEST_F(CartTest, LineButtonsChangeQuantitiesAndDeleteLines)
{
    signInStandalone();
    addGoods(QStringLiteral("111"), QStringLiteral("面包"), QStringLiteral("2.1"), QStringLiteral("2"));
    openCart();
    scan(QStringLiteral("111"));
    typeAndEnter(pay->edt_wuma, QStringLiteral("5"));
    typeAndEnter(pay->edt_wuma, QStringLiteral("5"));
    // One barcode row and three no-barcode rows (5, 5 and 7) make four rows.
    typeAndEnter(pay->edt_wuma, QStringLiteral("7"));

    // Nothing selected: nothing happens.
    pay->btn_addClick();
    EXPECT_EQ(cartRows().size(), 4);

    selectRow(0);
    QTest::mouseClick(pay->btn_add, Qt::LeftButton);
    QTest::mouseClick(pay->btn_add, Qt::LeftButton);
    EXPECT_EQ(cartRows()[0], QStringLiteral("111|面包|2.1|2|3|6.3|6"));
    EXPECT_EQ(pay->focusWidget(), pay->edt_tiaoma);
    QTest::mouseClick(pay->btn_flow, Qt::LeftButton);
    EXPECT_EQ(cartRows()[0], QStringLiteral("111|面包|2.1|2|2|4.2|4"));

    // No-barcode lines: no quantity changes; deleting one deletes its twins of the same price.
    selectRow(1);
    QTest::mouseClick(pay->btn_add, Qt::LeftButton);
    QTest::mouseClick(pay->btn_flow, Qt::LeftButton);
    // Add and reduce on a no-barcode row each give the same refusal box and change no row.
    ASSERT_EQ(boxes().size(), 2);
    EXPECT_EQ(boxes()[0].second, QStringLiteral("无码商品不支持添加减少只能删除操作"));
    EXPECT_EQ(cartRows().size(), 4);
    // Both no-barcode lines at 5 go, and the one at 7 stays.
    QTest::mouseClick(pay->btn_delete, Qt::LeftButton);
    EXPECT_EQ(cartRows(), (QStringList{QStringLiteral("111|面包|2.1|2|2|4.2|4"),
                                       QStringLiteral("0000000000000|无码商品|7|7|1|7|7")}));

    // Reducing a quantity of 1 deletes the line.
    selectRow(0);
    QTest::mouseClick(pay->btn_flow, Qt::LeftButton);
    // The row is selected again before the second reduce; quantity 2 goes to 1, then the line is
    // deleted.
    selectRow(0);
    QTest::mouseClick(pay->btn_flow, Qt::LeftButton);
    EXPECT_EQ(cartRows(), QStringList{QStringLiteral("0000000000000|无码商品|7|7|1|7|7")});

    // Empties every line, and each total reads 0.
    QTest::mouseClick(pay->btn_quanbu, Qt::LeftButton);
    EXPECT_TRUE(cartRows().isEmpty());
    EXPECT_EQ(totals(), QStringLiteral("总类数:0 总数量:0 总金额:0"));
}

TEST_F(CartTest, TotalsAddUpQuantitiesAndAmounts)
{
    signInStandalone();
    addGoods(QStringLiteral("1"), QStringLiteral("甲"), QStringLiteral("3.5"), QStringLiteral("3"));
    addGoods(QStringLiteral("2"), QStringLiteral("乙"), QStringLiteral("5"), QStringLiteral("5"));
    addGoods(QStringLiteral("3"), QStringLiteral("丙"), QStringLiteral("5"), QStringLiteral("4"));
    openCart();
    // Codes 1, 2, 2, 3, 3 make 3 lines and quantity 5; amount 3.5 + 2 x 5 + 5 = 23.5.
    for (const char* code : {"1", "2", "2", "3", "3"})
        scan(QString::fromLatin1(code));
    EXPECT_EQ(totals(), QStringLiteral("总类数:3 总数量:5 总金额:23.5"));
}

TEST_F(CartTest, AQuantityChangeIsAllOrNothing)
{
    signInStandalone();
    addGoods(QStringLiteral("111"), QStringLiteral("面包"), QStringLiteral("2"), QStringLiteral("2"));
    openCart();
    scan(QStringLiteral("111"));
    // The trigger aborts any update of vipxiaoji on the pay table, so the second scan's update
    // fails partway and the quantity must stay at 1 with the database error shown.
    exec(QStringLiteral("CREATE TRIGGER fail BEFORE UPDATE OF vipxiaoji ON pay BEGIN SELECT RAISE(ABORT, "
                        "'disk full'); END"));
    scan(QStringLiteral("111"));
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_TRUE(boxes()[0].second.contains(QStringLiteral("disk full")));
    EXPECT_EQ(cartRows(), QStringList{QStringLiteral("111|面包|2|2|1|2|2")});
}

TEST_F(CartTest, AScannerBurstLosesNoKey)
{
    signInStandalone();
    addGoods(QStringLiteral("6901234567892"), QStringLiteral("可口可乐"), QStringLiteral("3"),
             QStringLiteral("3"));
    openCart();
    // The whole burst is queued before the first key is handled, as a fast scanner does.
    const QString code = QStringLiteral("6901234567892");
    // Two rounds of the same code, each ending in Return, with every event posted before any is
    // handled; nothing may be lost or merged, so the row ends at quantity 2.
    for (int round = 0; round < 2; ++round) {
        for (const QChar c : code) {
            QCoreApplication::postEvent(
                pay->edt_tiaoma,
                new QKeyEvent(QEvent::KeyPress, Qt::Key_0 + (c.unicode() - '0'), Qt::NoModifier, c));
            QCoreApplication::postEvent(
                pay->edt_tiaoma,
                new QKeyEvent(QEvent::KeyRelease, Qt::Key_0 + (c.unicode() - '0'), Qt::NoModifier, c));
        }
        QCoreApplication::postEvent(pay->edt_tiaoma, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return,
                                                                   Qt::NoModifier, QStringLiteral("\r")));
    }
    // One pass handles the whole queued burst.
    QCoreApplication::processEvents();
    EXPECT_EQ(cartRows(), QStringList{QStringLiteral("6901234567892|可口可乐|3|3|2|6|6")});
    EXPECT_TRUE(boxes().isEmpty());
    EXPECT_EQ(pay->focusWidget(), pay->edt_tiaoma);
}

TEST_F(CartTest, TheFocusComesBackToTheBarcodeFieldAfterEveryAction)
{
    signInStandalone();
    addGoods(QStringLiteral("111"), QStringLiteral("面包"), QStringLiteral("2"), QStringLiteral("2"));
    addGoods(QStringLiteral("6901234567892"), QStringLiteral("可口可乐"), QStringLiteral("3"),
             QStringLiteral("3"));
    openCart();
    // One no-barcode row at 3, so clicking the first row selects a line that add refuses.
    typeAndEnter(pay->edt_wuma, QStringLiteral("3"));
    const std::vector<std::pair<const char*, std::function<void()>>> actions = {
        {"click on a row",
         [&] {
             const QRect row = pay->lv_old_date->visualItemRect(pay->lv_old_date->topLevelItem(0));
             QTest::mouseClick(pay->lv_old_date->viewport(), Qt::LeftButton, {}, row.center());
         }},
        {"no-barcode line refused", [&] { QTest::mouseClick(pay->btn_add, Qt::LeftButton); }},
        {"line button without a row",
         [&] {
             pay->lv_old_date->clearSelection();
             QTest::mouseClick(pay->btn_delete, Qt::LeftButton);
         }},
        {"barcode scanned into the price field",
         [&] { typeAndEnter(pay->edt_wuma, QStringLiteral("6901234567892")); }},
    };
    // Every action must leave the focus on the barcode field.
    for (const auto& [what, action] : actions) {
        action();
        EXPECT_EQ(pay->focusWidget(), pay->edt_tiaoma) << what;
    }
    // The code scanned into the price field was scanned into the barcode field instead.
    EXPECT_EQ(boxes().last().second, QStringLiteral("无码商品不支持添加减少只能删除操作"));
    EXPECT_TRUE(pay->edt_wuma->text().isEmpty());
    scan(QStringLiteral("111"));
    // The no-barcode line, the goods scanned through the price field and the bread make three
    // rows.
    EXPECT_EQ(cartRows().size(), 3);
}

TEST_F(CartTest, TheTimerEmptiesTheCartAfterAPayment)
{
    signInStandalone();
    openCart();
    typeAndEnter(pay->edt_wuma, QStringLiteral("3"));
    // Without the pending flag the timer leaves the cart alone; with it set to 1 the timer empties
    // the cart and list and resets the flag to 0.
    pay->tmr1Timer();
    EXPECT_EQ(cartRows().size(), 1);
    ClearCartPending = 1;
    pay->tmr1Timer();
    EXPECT_TRUE(cartRows().isEmpty());
    EXPECT_EQ(ClearCartPending, 0);
    EXPECT_EQ(pay->lv_old_date->topLevelItemCount(), 0);
}

TEST_F(CartTest, CheckoutOfAnEmptyCartIsRefused)
{
    signInStandalone();
    openCart();
    // The flag is cleared first so the test can see the refusal set it back to 1.
    CheckoutKeyEnabled = 0;
    pay->btn1Click();
    EXPECT_EQ(toastTexts().last(), QStringLiteral("收银提示/您的收银台账号为0,不能进行结算"));
    EXPECT_TRUE(platform.modal.shown.isEmpty());
    EXPECT_EQ(CheckoutKeyEnabled, 1);
}

TEST_F(CartTest, RowsLeftFromAnEarlierRunAreGoneWhenTheWindowOpens)
{
    signInStandalone();
    // A row written straight into the pay table stands for one left from an earlier run; opening
    // the cart removes it.
    exec(QStringLiteral("insert into pay values('1', 'x', 1, 1, 1, 1, 'vip', 1)"));
    openCart();
    EXPECT_TRUE(cartRows().isEmpty());
    EXPECT_EQ(pay->lv_old_date->topLevelItemCount(), 0);
    EXPECT_EQ(toastTexts().first(),
              QStringLiteral("收银提示/收银台空格键快捷方式已经启动,若影响其他界面操作请关闭收银台!"));
}

// Online mode: the goods come from the server.

class OnlineCartTest : public CartTest
{
protected:
    // Every online test starts signed in online; one test signs in again with another account.
    OnlineCartTest() { signInOnline(); }
};

TEST_F(OnlineCartTest, GoodsComeFromTheServerAndARepeatedBarcodeKeepsItsPrices)
{
    // Replies are served in order: the repeated 111 still sends a request, but its row keeps the
    // first reply's name and prices; the third reply gives a numeric price and a real vip_price,
    // which becomes the second price.
    server.replies("pcBarSearch",
                   {R"({"status":"200","data":{"name":"牛奶 & \"鲜\"","price":"4.5","vip_price":"no"}})",
                    R"({"status":"200","data":{"name":"别的名字","price":"9","vip_price":"8"}})",
                    R"({"status":"200","data":{"name":"酸奶","price":3,"vip_price":"2.5"}})"});
    openCart();
    scan(QStringLiteral("111"));
    scan(QStringLiteral("111"));
    scan(QStringLiteral("222"));
    EXPECT_EQ(cartRows(), (QStringList{QStringLiteral("111|牛奶 & \"鲜\"|4.5|4.5|2|9|9"),
                                       QStringLiteral("222|酸奶|3|2.5|1|3|2.5")}));
    EXPECT_EQ(requests(),
              (QStringList{QStringLiteral("/pcBarSearch?phone=13812345678&shop_id=1&bar_code=111"),
                           QStringLiteral("/pcBarSearch?phone=13812345678&shop_id=1&bar_code=111"),
                           QStringLiteral("/pcBarSearch?phone=13812345678&shop_id=1&bar_code=222")}));
}

TEST_F(OnlineCartTest, AnUnknownCodeLeavesTheFieldAndTheNextScanAddsItsGoods)
{
    // A 401 status gives a box and moves the focus to the price field; the scan typed there is
    // still looked up as a barcode.
    server.replies(
        "pcBarSearch",
        {R"({"status":"401"})", R"({"status":"200","data":{"name":"牛奶","price":"4.5","vip_price":"no"}})"});
    openCart();
    scan(QStringLiteral("6900000000001"));
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_EQ(boxes()[0].second, QStringLiteral("商品不存在!"));
    EXPECT_TRUE(pay->edt_tiaoma->text().isEmpty());
    // The focus is in the price field, for goods without a barcode; a scan there is still a scan.
    EXPECT_EQ(pay->focusWidget(), pay->edt_wuma);
    scanAtFocus(pay.get(), QStringLiteral("6901234567892"));
    EXPECT_EQ(cartRows(), QStringList{QStringLiteral("6901234567892|牛奶|4.5|4.5|1|4.5|4.5")});
    EXPECT_EQ(requests().last(),
              QStringLiteral("/pcBarSearch?phone=13812345678&shop_id=1&bar_code=6901234567892"));
    EXPECT_TRUE(pay->edt_wuma->text().isEmpty());
    // The successful scan added no second box.
    EXPECT_EQ(boxes().size(), 1);
}

TEST_F(OnlineCartTest, NoReplyOrABrokenReplyLeavesTheCartAlone)
{
    openCart();
    // An HTTP 500 with an unreadable body raises no box but a toast, and the barcode field is
    // cleared.
    server.reply("pcBarSearch", "boom", 500);
    scan(QStringLiteral("111"));
    EXPECT_TRUE(boxes().isEmpty());
    EXPECT_TRUE(pay->edt_tiaoma->text().isEmpty());
    // The cashier is told, or the goods would leave the shop unpaid.
    EXPECT_EQ(toastTexts().last(), QStringLiteral("网络异常/商品未加入,请重新扫码"));

    // An HTML body and a non-numeric price each give one box with the expected title; the field is
    // cleared between rounds.
    for (const char* body :
         {"<html>bad gateway</html>", R"({"status":"200","data":{"name":"x","price":"abc"}})"}) {
        server.reply("pcBarSearch", body);
        scan(QStringLiteral("111"));
        ASSERT_FALSE(boxes().isEmpty());
        EXPECT_EQ(boxes().last().first, QStringLiteral("Kovora"));
        pay->edt_tiaoma->clear();
    }
    EXPECT_EQ(boxes().size(), 2);
    EXPECT_TRUE(cartRows().isEmpty());
}

TEST_F(OnlineCartTest, PricesBeyondTheirBoundsAreRefused)
{
    openCart();
    server.reply("pcBarSearch",
                 R"({"status":"200","data":{"name":"x","price":"92233720368547","vip_price":"no"}})");
    scan(QStringLiteral("111"));
    ASSERT_EQ(boxes().size(), 1);
    // The refused price is quoted in the message, and no row is stored.
    EXPECT_TRUE(boxes()[0].second.startsWith(QStringLiteral("售价 92233720368547 超出允许的范围")))
        << boxes()[0].second.toStdString();
    EXPECT_TRUE(cartRows().isEmpty());
    // A quantity of 100'001 throws BoundsError even with the cart empty.
    EXPECT_THROW(cart::SetQuantity(QStringLiteral("111"), 100'001), BoundsError);
}

TEST_F(OnlineCartTest, ClicksDuringARequestAreDroppedAndKeysArriveAfterItInOrder)
{
    // The server handler waits about five seconds at most, polling every millisecond for this
    // flag.
    std::atomic<bool> typedMeanwhile{false};
    server.handle("pcBarSearch", [&](const std::string& target) {
        // The reply waits until the cashier has clicked and typed while the request runs.
        for (int i = 0; i < 5000 && !typedMeanwhile; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The reply is chosen from the barcode in the request target: 111 gets the first goods,
        // anything else the second.
        const bool first = target.find("bar_code=111") != std::string::npos;
        return testing_support::TestServer::Reply{
            200, first ? R"({"status":"200","data":{"name":"一","price":"1","vip_price":"no"}})"
                       : R"({"status":"200","data":{"name":"二","price":"2","vip_price":"no"}})"};
    });
    openCart();
    // Queued for the event loop; the server holds its reply until this lambda has clicked, typed
    // and set the flag.
    QTimer::singleShot(0, pay.get(), [&] {
        // The click must be dropped: the checks after it expect no modal and no empty-cart toast.
        QTest::mouseClick(pay->btn1, Qt::LeftButton); // would start a checkout of the old cart
        // Keys come through the window, as X11 delivers them, and on to the focused field.
        QWindow* window = pay->window()->windowHandle();
        for (const char digit : {'2', '2', '2'})
            QTest::keyClick(window, digit);
        QTest::keyClick(window, Qt::Key_Return);
        typedMeanwhile = true;
    });
    scan(QStringLiteral("111"));
    // The two passes let the keys queued during the first request reach the field and finish the
    // second scan.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(cartRows(),
              (QStringList{QStringLiteral("111|一|1|1|1|1|1"), QStringLiteral("222|二|2|2|1|2|2")}));
    EXPECT_TRUE(platform.modal.shown.isEmpty());
    EXPECT_FALSE(toastTexts().contains(QStringLiteral("收银提示/您的收银台账号为0,不能进行结算")));
}

TEST_F(OnlineCartTest, AnAccountThatIsNotAPhoneNumberSendsNothing)
{
    // An account of ten digits is refused with a box before any request is made, and the field is
    // cleared.
    signInOnline(QStringLiteral("1381234567"));
    openCart();
    scan(QStringLiteral("111"));
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_EQ(boxes()[0].second, QStringLiteral("用户不正确!"));
    EXPECT_TRUE(requests().isEmpty());
    EXPECT_TRUE(pay->edt_tiaoma->text().isEmpty());
}

} // namespace

namespace {

TEST(CartNumberText, PrintsStoredNumbersInTheirShortestForm)
{
    // 3 * 2.1 as a double is not exactly 6.3 yet prints 6.3; 0.00005 prints 0.0001, so at most
    // four decimal places are shown; 1e12 prints with no exponent.
    const std::pair<double, const char*> cases[] = {{0, "0"},
                                                    {12.5, "12.5"},
                                                    {30, "30"},
                                                    {0.35, "0.35"},
                                                    {6.3, "6.3"},
                                                    {3 * 2.1, "6.3"},
                                                    {-1.25, "-1.25"},
                                                    {1234.5678, "1234.5678"},
                                                    {0.0001, "0.0001"},
                                                    {0.00005, "0.0001"},
                                                    {123456789.1, "123456789.1"},
                                                    {1e12, "1000000000000"}};
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(cart::NumberText(value), QString::fromLatin1(text)) << value;
        // NumberText must also agree with FloatText for each value.
        EXPECT_EQ(cart::NumberText(value), FloatText(value)) << value;
    }
}

} // namespace
