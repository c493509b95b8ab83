// The till and the reference server compute the same refund: sales reported as the till reports
// them, read back with pcSaleQuery into the till's journal entry, and returned part by part with
// the till's own refund; the server takes a return only when its amount is the one it computes.
#include "app/Session.h"
#include "checkout/CheckoutValues.h"
#include "checkout/Journal.h"
#include "checkout/RemoteSale.h"
#include "checkout/Returns.h"
#include "checkout/Settlement.h"
#include "services/Json.h"
#include "services/ServerApi.h"
#include "services/uGetDataThread.h"
#include "tests/e2e/ServerE2E.h"

#include <random>

using namespace Qt::StringLiterals;

namespace {

struct Product
{
    QString code, name, price, vipPrice; // empty vipPrice: none
};

// Prices that do not share out evenly.
const Product kProducts[] = {
    {u"2000000000015"_s, u"大米 5kg"_s, u"55"_s, u"50"_s},
    {u"2000000000022"_s, u"酱油"_s, u"12.5"_s, {}},
    {u"2000000000039"_s, u"口香糖"_s, u"0.35"_s, u"0.3"_s},
    {u"2000000000046"_s, u"牛奶"_s, u"9.99"_s, u"8.88"_s},
    {u"2000000000053"_s, u"面包"_s, u"7.01"_s, u"6.67"_s},
};
const QString kMember = u"13900000003"_s;
const QString kCoupon = u"10010"_s; // spend 100, 10 off

class RefundAgreementE2E : public ServerE2E
{
protected:
    RefundAgreementE2E()
    {
        signInAs("admin", u"boss"_s);
        const QString typeId = firstSubcategory();
        for (const Product& p : kProducts) {
            const api::Goods goods{p.name, typeId, u"0.1"_s, p.price, u"件"_s, u"1000"_s, p.code, p.vipPrice};
            EXPECT_EQ(Json::parseObject(RequestText(api::pcAddGoods(goods))).text("status"), u"200"_s);
        }
    }

    Json server(const QString& path) { return Json::parseObject(RequestText(path)); }

    // A sale as the till settles it: its rows at the goods' prices, member, coupon when it applies,
    // the amount payable by the till's rule, cash or a WeChat payment of its own.
    settlement::Sale makeSale(const QString& saleNo, const QList<QPair<int, int>>& lines, bool member,
                              bool wechat)
    {
        settlement::Sale sale;
        sale.saleNo = saleNo;
        sale.cashier = CurrentUser;
        Currency regular, memberTotal;
        for (const auto& [product, quantity] : lines) {
            const Product& p = kProducts[product];
            const Currency price = Currency::fromText(p.price);
            const Currency vip = p.vipPrice.isEmpty() ? price : Currency::fromText(p.vipPrice);
            cart::Row row;
            row.bianma = p.code;
            row.mingcheng = p.name;
            row.shoujia = price.toText();
            row.zhekoujia = vip.toText();
            row.shuliang = QString::number(quantity);
            row.quantity = quantity;
            row.xiaoji = (price * quantity).toText();
            row.vipxiaoji = (vip * quantity).toText();
            sale.rows.append(row);
            regular += price * quantity;
            memberTotal += vip * quantity;
        }
        const Currency couponAmount = Currency::fromUnits(10);
        const bool couponApplies = member && CouponApplies(Currency::fromUnits(100), couponAmount, regular);
        if (member)
            sale.memberPhone = kMember;
        if (couponApplies)
            sale.couponCode = kCoupon;
        sale.payable = !member ? regular : couponApplies ? CouponPayable(regular, couponAmount) : memberTotal;
        if (wechat) {
            sale.method = journal::WeChat;
            const QString code = u"1345678901234"_s + QString::number(20001 + m_codes++);
            sale.orderNo = server(api::pcGoPay(sale.payable.toText(), code, saleNo)).text("msg");
            serverClock.advanceMs(3000); // the sandbox pays after its delay
        }
        return sale;
    }

    // The till's journal entry of a sale the server recorded, as the return window gets it.
    std::optional<journal::Entry> remote(const QString& saleNo)
    {
        return remotesale::ReadSaleReply(RequestText(api::pcSaleQuery(saleNo)));
    }

    int m_codes = 0;
};

TEST_F(RefundAgreementE2E, TillAndServerRefundTheSameForEveryReturn)
{
    std::mt19937 random(20261212);
    auto below = [&](int n) { return int(random() % unsigned(n)); };
    int sales = 0, returns = 0, withCoupon = 0, byMember = 0, byWeChat = 0;
    for (int s = 0; s < 40; ++s) {
        QList<QPair<int, int>> lines;
        QList<int> used;
        for (int n = 1 + below(4); n > 0; --n) {
            const int product = below(int(std::size(kProducts)));
            if (used.contains(product))
                continue;
            used.append(product);
            lines.append({product, 1 + below(7)});
        }
        const bool member = below(3) != 0;
        const bool wechat = below(3) == 0;
        const QString saleNo = u"S%1X"_s.arg(s, 4, 10, QChar(u'0'));
        const settlement::Sale sale = makeSale(saleNo, lines, member, wechat);
        for (const QString& report : settlement::Reports(sale, false))
            ASSERT_EQ(server(report).text("status"), u"200"_s) << report.toStdString();
        ++sales;
        withCoupon += sale.couponCode.isEmpty() ? 0 : 1;
        byMember += member ? 1 : 0;
        byWeChat += wechat ? 1 : 0;

        // The entry read back from the server is the sale the till recorded.
        std::optional<journal::Entry> entry = remote(saleNo.toLower());
        ASSERT_TRUE(entry) << saleNo.toStdString();
        EXPECT_EQ(entry->saleNo, saleNo);
        EXPECT_EQ(entry->payable, sale.payable);
        EXPECT_EQ(entry->member, sale.memberPhone);
        EXPECT_EQ(entry->coupon, sale.couponCode);
        EXPECT_EQ(entry->method, sale.method);
        EXPECT_EQ(entry->orderNo, sale.orderNo);
        ASSERT_EQ(entry->lines.size(), sale.rows.size());
        for (qsizetype i = 0; i < sale.rows.size(); ++i) {
            EXPECT_EQ(entry->lines[i].bianma, sale.rows[i].bianma);
            EXPECT_EQ(entry->lines[i].shoujia.toText(), sale.rows[i].shoujia);
            EXPECT_EQ(entry->lines[i].zhekoujia.toText(), sale.rows[i].zhekoujia);
            EXPECT_EQ(entry->lines[i].quantity, sale.rows[i].quantity);
        }

        // Returns of random parts until nothing is left, each refunded as the till computes it.
        bool complete = false;
        for (int r = 0; r < 100 && !complete; ++r) {
            QList<returns::Item> items;
            bool any = false;
            for (const journal::Line& line : entry->lines) {
                const qint64 left = line.quantity - line.returned;
                const qint64 q = left == 0 ? 0 : below(3) == 0 ? left : below(int(left) + 1);
                items.append({line.line, q});
                any = any || q > 0;
            }
            if (!any)
                continue;
            ASSERT_TRUE(returns::Check(*entry, items).isEmpty());
            const Currency refund = returns::Refund(*entry, items);
            const QString method =
                entry->method == journal::WeChat && below(2) == 0 ? journal::WeChat : journal::Cash;
            const QString returnNo = saleNo + u"R"_s + QString::number(r);
            const Json answer =
                server(returns::RequestPath(*entry, returnNo, items, refund, method, CurrentUser));
            ASSERT_EQ(answer.text("status"), u"200"_s)
                << saleNo.toStdString() << " return " << r << ": till " << refund.toText().toStdString()
                << ", server " << answer.text("msg").toStdString();
            ++returns;
            // The server's record of what was returned and refunded is the till's.
            const qint64 refundedBefore = entry->refunded.raw();
            entry = remote(saleNo);
            ASSERT_TRUE(entry);
            EXPECT_EQ(entry->refunded.raw(), refundedBefore + refund.raw());
            complete = true;
            for (const journal::Line& line : entry->lines)
                complete = complete && line.returned == line.quantity;
        }
        ASSERT_TRUE(complete) << saleNo.toStdString();
        EXPECT_EQ(entry->refunded, entry->payable) << saleNo.toStdString();
    }
    RecordProperty("sales", sales);
    RecordProperty("returns", returns);
    // The run covered every kind of sale.
    EXPECT_EQ(sales, 40);
    EXPECT_GT(withCoupon, 0);
    EXPECT_GT(byMember - withCoupon, 0);
    EXPECT_GT(sales - byMember, 0);
    EXPECT_GT(byWeChat, 0);
    EXPECT_GT(returns, 2 * sales);
}

} // namespace
