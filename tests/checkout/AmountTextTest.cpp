/*
 * Checks, in standalone and online sign-in modes, that prices and line amounts up to their bounds
 * come back as the exact same decimal text wherever they appear. The places checked are the stored
 * cart row, the cart list, the total label, the printed receipt, the sale journal, a reprint, and
 * then either the standalone day figures or the amount sent to the server. Each table case gets
 * its own barcode, is scanned twice and raised to its quantity. Sold cases are paid in cash.
 * Unsold cases are cleared, so every case starts from an empty cart, which the single-row
 * assertions rely on.
 */
#include "tests/checkout/CheckoutTest.h"

#include "checkout/Cart.h"
#include "checkout/Journal.h"
#include "checkout/ReceiptJob.h"
#include "checkout/UnitPay.h"
#include "reports/StandaloneStatistics.h"
#include "services/UDm.h"

#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>

using namespace checkout_test;

namespace {

// A price scanned twice (the second scan raises the quantity from the stored row), then brought
// to the quantity, and the line amount that gives.
struct AmountCase
{
    // Price and amount are expected texts, compared character for character with every place they
    // show up, so a trailing zero or an exponent anywhere fails the case.
    const char* price;
    qint64 quantity;
    const char* amount;
    bool sold; // within a sale's bounds: paid in cash, printed and kept in the journal
};

// Worked example: 999999.9999 x 100 gives 99999999.99, since the four-place price times 100 leaves
// two places; 1000000 x 100000 gives 100000000000 with no exponent.
const AmountCase kCases[] = {
    {"99999.99", 2, "199999.98", true},
    {"100000", 2, "200000", true},
    {"50000", 2, "100000", true},
    {"1000000", 2, "2000000", true},
    {"999999.9999", 100, "99999999.99", true},
    {"1000000", 100, "100000000", true},               // the most one sale may come to
    {"999999.9999", 99999, "99998999990.0001", false}, // beyond a sale: the cart shows it in full
    {"1000000", 100000, "100000000000", false},        // the largest quantity at the largest price
};

// The whole units at or above an amount: cash typed into the payment window.
QString cashFor(const QString& amount)
{
    // Integer ceiling of raw / Scale for a non-negative amount: 199999.98 becomes 200000, and
    // 200000 stays 200000, so the cash typed always covers the amount.
    const Currency value = Currency::fromText(amount);
    return QString::number((value.raw() + Currency::Scale - 1) / Currency::Scale);
}

class AmountTextTest : public CheckoutTest, public ::testing::WithParamInterface<bool>
{
protected:
    bool standalone() const { return GetParam(); }

    // Goods at a price where a scan finds them: the stock table's REAL column, or the server.
    void offer(const QString& code, const QString& price)
    {
        // Standalone stores the goods with the same text in both price columns; online queues a
        // pcBarSearch reply carrying the price as a JSON string, with vip_price "no".
        if (standalone())
            addGoods(code, QStringLiteral("金条"), price, price);
        else
            server.reply(
                "pcBarSearch",
                QStringLiteral(R"({"status":"200","data":{"name":"金条","price":"%1","vip_price":"no"}})")
                    .arg(price)
                    .toStdString());
    }
};

TEST_P(AmountTextTest, PricesAndLineAmountsUpToTheirBoundsReadBackInFullEverywhere)
{
    if (standalone()) {
        signInStandalone();
    } else {
        signInOnline();
        // An online cash sale sends pcPayOutStock, so a success reply is readied before any sale.
        server.reply("pcPayOutStock", R"({"status":"200"})");
    }
    printer.width = 384;
    openCart();
    Currency soldToday;
    int n = 0;
    for (const AmountCase& c : kCases) {
        const QString price = QString::fromLatin1(c.price);
        const QString amount = QString::fromLatin1(c.amount);
        // n counts from 1 and is padded to two digits, so the first code is 6900000000001 and each
        // case gets a distinct 13-digit barcode.
        const QString code = QStringLiteral("69000000000%1").arg(++n, 2, 10, QLatin1Char('0'));
        SCOPED_TRACE(code.toStdString() + ' ' + c.price + " x " + std::to_string(c.quantity));
        offer(code, price);
        scan(code);
        // The second scan raises the stored row to quantity 2, so cases with quantity 2 need no
        // SetQuantity call.
        scan(code);
        ASSERT_TRUE(boxes().isEmpty()) << boxes().last().second.toStdString();
        if (c.quantity > 2)
            cart::SetQuantity(code, c.quantity);
        pay->Pay_Refresh();

        const QList<cart::Row> rows = cart::LoadRows();
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].shoujia, price);
        EXPECT_EQ(rows[0].zhekoujia, price);
        EXPECT_EQ(rows[0].xiaoji, amount);
        EXPECT_EQ(rows[0].vipxiaoji, amount);
        EXPECT_EQ(rows[0].amount.toText(), amount);
        const QTreeWidgetItem* item = pay->lv_old_date->topLevelItem(0);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(3), price);
        EXPECT_EQ(item->text(5), amount);
        EXPECT_EQ(pay->lbl_zje->text(), QStringLiteral("总金额:") + amount);
        // Unsold amounts only have to show in the cart; emptying it keeps the next case's
        // single-row check valid.
        if (!c.sold) {
            pay->delete_all();
            continue;
        }

        // Lines printed before this point belong to earlier sales; only the slice after it is this
        // sale's receipt.
        const qsizetype mark = printer.lines.size();
        const QString saleNo = sellForCash(cashFor(amount));
        const QStringList receipt = printer.lines.mid(mark);
        ASSERT_FALSE(receipt.isEmpty());
        EXPECT_TRUE(std::any_of(receipt.begin(), receipt.end(), [&](const QString& line) {
            // The item line must hold the price followed by a space and end with the line amount.
            return line.endsWith(amount) && line.contains(price + u' ');
        })) << receipt.join(u'\n').toStdString();
        EXPECT_TRUE(receipt.contains(QStringLiteral("原价总金额:") + amount + QStringLiteral("元")));
        EXPECT_TRUE(receipt.contains(QStringLiteral("应付款:") + amount + QStringLiteral("元")));
        // No receipt line may carry exponent notation.
        for (const QString& line : receipt)
            EXPECT_FALSE(line.contains(QStringLiteral("e+"))) << line.toStdString();

        const std::optional<journal::Entry> sale = journal::Find(saleNo);
        ASSERT_TRUE(sale);
        ASSERT_EQ(sale->lines.size(), 1);
        EXPECT_EQ(sale->lines[0].shoujia.toText(), price);
        EXPECT_EQ(sale->lines[0].xiaoji.toText(), amount);
        EXPECT_EQ(sale->payable.toText(), amount);
        // The reprint is rebuilt from the journal entry alone, so its price and amount prove the
        // journal kept the full text.
        const receipt::Content reprint = ReprintContent(*sale, QString(), nullptr);
        ASSERT_EQ(reprint.lines.size(), 1);
        EXPECT_EQ(reprint.lines[0].price, price);
        EXPECT_EQ(reprint.lines[0].amount, amount);

        if (standalone()) {
            soldToday += Currency::fromText(amount);
            const standalonestats::StandaloneFigures figures =
                standalonestats::FetchStandaloneFigures(DM->qry_ruku, DM->qry_chuku, platform.clock.now());
            EXPECT_EQ(figures.dayOut, soldToday.toText());
        } else {
            // The amount is bounded by "=" and "&", so a longer or rounded number in the request
            // does not match.
            EXPECT_TRUE(requests().last().contains(QStringLiteral("&allprice=") + amount + u'&'))
                << requests().last().toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, AmountTextTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Standalone" : "Online"; });

} // namespace
