/*
 * Checks the journal that settlement keeps. A standalone cash sale goes from the cart through the
 * payment window into a journal entry and a printed receipt, and decodeBarcodes reads that
 * receipt's barcode back. A settlement whose sold lines cannot be written must leave no entry, and
 * new sale and return numbers must be digits after the current second. Lookups must ignore case
 * and surrounding blanks, and online the entry's reported flag must follow the outbox. Each test
 * or fixture signs in first, before goods or pay rows are added and settled.
 */
#include "tests/checkout/CheckoutTest.h"

#include "app/Session.h"
#include "checkout/CheckoutValues.h"
#include "checkout/Journal.h"
#include "checkout/Returns.h"
#include "checkout/Settlement.h"
#include "checkout/UnitPay.h"
#include "checkout/UnitReturn.h"
#include "checkout/UnitToPay.h"
#include "checkout/UnitToVip.h"
#include "services/UDm.h"
#include "tests/support/Decode.h"

#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTreeWidget>

using namespace checkout_test;

namespace {

// The picture is doubled and set on a white canvas with 20 pixels of margin on each side: a 384 by
// 100 picture becomes 808 by 240 with its corner at (20, 20). The caller expects each decoded text
// to start with its symbology, as in "CODE-128:" followed by the number.
QStringList decodeBarcodes(const QImage& image)
{
    // Read as a scanner sees the roll: two pixels a printed dot, rows of white above and below.
    QImage framed(image.width() * 2 + 40, image.height() * 2 + 40, QImage::Format_Grayscale8);
    framed.fill(Qt::white);
    // The QPainter is a temporary, so it is destroyed and painting ends at the end of this
    // statement, before decodedTexts reads the canvas.
    QPainter(&framed).drawImage(20, 20, image.scaled(image.size() * 2));
    return testing_support::decodedTexts(framed);
}

class SaleJournalTest : public CheckoutTest
{
protected:
    // One sale through the windows: the cart, the member step, cash received, the receipt.
};

TEST_F(SaleJournalTest, AStandaloneCashSaleIsKeptWholeAndItsReceiptCarriesItsNumber)
{
    signInStandalone();
    addGoods(QStringLiteral("6901234567892"), QStringLiteral("可口可乐"), QStringLiteral("3"),
             QStringLiteral("2.5"));
    addGoods(QStringLiteral("6909876543210"), QStringLiteral("薯片"), QStringLiteral("6.5"),
             QStringLiteral("6"));
    // Bounds the printed picture, which is checked against this width below.
    printer.width = 384; // a 58 mm roll at 203 dpi
    openCart();
    scan(QStringLiteral("6901234567892"));
    scan(QStringLiteral("6901234567892"));
    scan(QStringLiteral("6909876543210"));
    // The cart holds two colas at 3 and one bag of chips at 6.5, so 6 + 6.5 = 12.5 is payable, and
    // 20 received leaves 7.5 change.
    const QString saleNo = sellForCash(QStringLiteral("20"));
    // Digits only: the moment to the second, then random digits.
    const QString second = platform.clock.now().toString(QStringLiteral("yyMMddHHmmss"));
    // Anchored at both ends: twelve digits for the second, then exactly eight, twenty characters
    // in all.
    EXPECT_TRUE(QRegularExpression(u'^' + second + QStringLiteral("\\d{8}$")).match(saleNo).hasMatch())
        << saleNo.toStdString();

    const std::optional<journal::Entry> entry = journal::Find(saleNo);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->cashier, StandaloneUser);
    EXPECT_EQ(entry->method, journal::Cash);
    EXPECT_EQ(entry->payable.toText(), QStringLiteral("12.5"));
    EXPECT_EQ(entry->received.toText(), QStringLiteral("20"));
    EXPECT_EQ(entry->change.toText(), QStringLiteral("7.5"));
    EXPECT_TRUE(entry->standalone);
    EXPECT_TRUE(entry->reported);
    ASSERT_EQ(entry->lines.size(), 2);
    EXPECT_EQ(entry->lines[0].bianma, QStringLiteral("6901234567892"));
    EXPECT_EQ(entry->lines[0].quantity, 2);
    EXPECT_EQ(entry->lines[0].zhekoujia.toText(), QStringLiteral("2.5"));
    // The line subtotal is the regular price times quantity (3 × 2 = 6), while zhekoujia keeps the
    // lower price 2.5.
    EXPECT_EQ(entry->lines[0].xiaoji.toText(), QStringLiteral("6"));
    EXPECT_EQ(entry->lines[1].mingcheng, QStringLiteral("薯片"));
    EXPECT_EQ(journal::Last()->saleNo, saleNo);
    // The tables of the other windows keep their rows as before.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from chuku")).toInt(), 2);
    EXPECT_TRUE(cartRows().isEmpty());

    EXPECT_TRUE(printer.lines.contains(QStringLiteral("单号:") + saleNo));
    ASSERT_EQ(printer.pictures.size(), 1);
    EXPECT_LE(printer.pictures[0].width(), 384);
    // Exactly one readable code is expected, and it carries the sale number.
    EXPECT_EQ(decodeBarcodes(printer.pictures[0]), QStringList{QStringLiteral("CODE-128:") + saleNo});
}

TEST_F(SaleJournalTest, AFailedSettlementKeepsNoJournalEntry)
{
    signInStandalone();
    exec(QStringLiteral("insert into pay values('111', '面包', 2.5, 2, 2, 5, 'vip', 4)"));
    // The sold lines cannot be written: the whole settlement, journal included, is undone.
    exec(QStringLiteral(
        "create trigger refuse before insert on chuku begin select raise(abort, 'disk full'); end"));
    // The trigger aborts the first insert into chuku, so Keep must throw, and S1 must not be found
    // afterwards: the journal entry goes with the failed lines.
    EXPECT_ANY_THROW(settlement::Keep(settlement::CurrentSale(QStringLiteral("S1")), true));
    EXPECT_FALSE(journal::Find(QStringLiteral("S1")));
    exec(QStringLiteral("drop trigger refuse"));
    settlement::Sale sale = settlement::CurrentSale(QStringLiteral("S2"));
    sale.method = journal::WeChat;
    sale.orderNo = QStringLiteral("WX9");
    sale.payable = Currency::fromUnits(5);
    // With the trigger gone the same path succeeds; a WeChat sale is expected to record received
    // equal to payable, 5, and no change.
    settlement::Keep(sale, true);
    const std::optional<journal::Entry> entry = journal::Find(QStringLiteral("S2"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->method, journal::WeChat);
    EXPECT_EQ(entry->orderNo, QStringLiteral("WX9"));
    EXPECT_EQ(entry->received.toText(), QStringLiteral("5"));
    EXPECT_EQ(entry->change.toText(), QStringLiteral("0"));
}

TEST_F(SaleJournalTest, NewNumbersAreDigitsOnlyAndDifferWithinOneSecond)
{
    // The pattern is built once, so every one of the 2000 numbers below must carry this same
    // second.
    const QRegularExpression form(u'^' + platform.clock.now().toString(QStringLiteral("yyMMddHHmmss")) +
                                  QStringLiteral("\\d{8}$"));
    // Both generators take no arguments and return a QString, so one loop checks each.
    for (const auto& next : {settlement::NewSaleNumber, returns::NewReturnNumber}) {
        QSet<QString> seen;
        for (int i = 0; i < 1000; ++i) {
            const QString number = next();
            ASSERT_TRUE(form.match(number).hasMatch()) << number.toStdString();
            seen.insert(number);
        }
        // One duplicate in 1000 is tolerated; a second one fails.
        EXPECT_GE(seen.size(), 999);
    }
}

// Older numbers mix letters of both cases; a number is found whatever the case of its letters and
// whatever blanks a scanner or a cashier put around it. Two older numbers that differ only in case
// are told apart by their exact spelling only.
TEST_F(SaleJournalTest, ASaleIsFoundByItsNumberInAnyCaseAndWithBlanksAround)
{
    signInStandalone();
    exec(QStringLiteral("insert into pay values('111', '面包', 2.5, 2, 2, 5, 'vip', 4)"));
    // Two numbers differ only in the case of their letters, one is mixed case and unique, and one
    // is digits only.
    for (const char* number : {"S20260520100000aBcDeFgHiJkL", "S20260520100000ABCDEFGHIJKL",
                               "S20260520100001QwErTyUiOpAs", "26052010000012345678"})
        settlement::Keep(settlement::CurrentSale(QString::fromLatin1(number)), true);
    const struct
    {
        const char* typed;
        const char* found;
    } cases[] = {{"S20260520100000aBcDeFgHiJkL", "S20260520100000aBcDeFgHiJkL"},
                 {"S20260520100000ABCDEFGHIJKL", "S20260520100000ABCDEFGHIJKL"},
                 {"s20260520100000abcdefghijkl", ""},
                 {"s20260520100001qwertyuiopas", "S20260520100001QwErTyUiOpAs"},
                 {"  S20260520100001QWERTYUIOPAS\r\n", "S20260520100001QwErTyUiOpAs"},
                 {"\t26052010000012345678 ", "26052010000012345678"},
                 {"2605201000001234567", ""},
                 {"  ", ""}};
    for (const auto& c : cases) {
        const std::optional<journal::Entry> sale = journal::Find(QString::fromLatin1(c.typed));
        // A miss becomes an empty QString, which compares equal to fromLatin1 of "".
        EXPECT_EQ(sale ? sale->saleNo : QString(), QString::fromLatin1(c.found)) << c.typed;
    }
    TFormReturn window;
    // The return window applies the same lookup: a lowercase number with blanks loads that sale's
    // single bread line.
    typeAndEnter(window.edt_saleno, QStringLiteral(" s20260520100001qwertyuiopas "));
    EXPECT_EQ(window.lv_lines->topLevelItemCount(), 1);
}

// Online: the journal tells whether the sale report has reached the server.
class OnlineJournalTest : public SaleJournalTest
{
protected:
    OnlineJournalTest() { signInOnline(); }
};

TEST_F(OnlineJournalTest, TheReportFlagFollowsTheOutbox)
{
    exec(QStringLiteral("insert into pay values('111', '面包', 2.5, 2, 2, 5, 'vip', 4)"));
    // An empty reply body to the sale report leaves the report waiting in the outbox.
    server.reply("pcPayOutStock", "");
    const QList<qint64> ids = settlement::Keep(settlement::CurrentSale(QStringLiteral("S7")), false);
    ASSERT_EQ(ids.size(), 1);
    // Keep(..., false) returned one outbox id, and while that row exists the entry reads as not
    // reported.
    EXPECT_FALSE(journal::Find(QStringLiteral("S7"))->reported);
    // Nothing but the outbox row changes here, so the flag is expected to be read from the outbox
    // when the entry is looked up.
    exec(QStringLiteral("delete from outbox"));
    EXPECT_TRUE(journal::Find(QStringLiteral("S7"))->reported);
}

} // namespace
