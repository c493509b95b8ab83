#include "app/Session.h"
#include "checkout/Cart.h"
#include "checkout/GoodsMirror.h"
#include "checkout/Journal.h"
#include "checkout/Outbox.h"
#include "checkout/Returns.h"
#include "checkout/UnitPay.h"
#include "services/Json.h"
#include "services/ServerApi.h"
#include "services/ServerLink.h"
#include "tests/checkout/CheckoutTest.h"
#include "tests/e2e/OnlineShopE2E.h"

#include <QLineEdit>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace checkout_test;

namespace {

struct ScaleCase
{
    QString code;
    QString added; // the line added, empty for none
    QString message;
};

// Goods sold by weight against the reference server: stocked in grams through the goods request,
// found from a scale's code by PLU, sold, counted and returned.
class WeighedE2E : public OnlineShopE2E
{
protected:
    WeighedE2E()
    {
        api::Goods apples{u"苹果"_s, typeId, u"8"_s, u"12.8"_s, u"kg"_s, u"5000"_s, kApples, u"9.9"_s};
        EXPECT_EQ(server(api::pcAddGoods(apples, {u"1"_s, u"012345"_s})).text("status"), u"200"_s);
        openCart();
    }
    QString stock(const QString& code) { return server(api::pcBarSearch(code)).value("data").text("stock"); }
    // Scans each code at scanner speed: the cart gains the line the case names (or nothing) and
    // the cashier is told the case's message (or nothing).
    void scanCases(std::initializer_list<ScaleCase> cases)
    {
        QStringList expected = lines();
        for (const ScaleCase& c : cases) {
            const qsizetype before = boxes().size();
            scanAtFocus(pay.get(), c.code);
            if (!c.added.isEmpty())
                expected.append(c.added);
            EXPECT_EQ(lines(), expected) << c.code.toStdString();
            EXPECT_EQ(boxes().size(), before + (c.message.isEmpty() ? 0 : 1)) << c.code.toStdString();
            if (!c.message.isEmpty() && boxes().size() > before) {
                EXPECT_EQ(boxes().last().second, c.message) << c.code.toStdString();
            }
            pay->edt_tiaoma->clear();
            pay->edt_tiaoma->setFocus();
        }
    }
    QStringList lines()
    {
        return column(u"select bianma || ' ' || xiaoji || ' ' || ifnull(w.grams, 0) from pay "
                      "left join pay_weighed w on w.line = pay.rowid"_s);
    }
    static inline const QString kApples = u"6930000000017"_s;
};

TEST_F(WeighedE2E, ScaleCodesAreSoldCountedByWeightAndReturnedWhole)
{
    scanCases({
        {u"201234500532006809"_s, kApples + u" 6.8 532"_s, {}},
        {u"2012345006805"_s, kApples + u" 6.8 531"_s, {}},
        {u"201234500532006808"_s, {}, u"条码校验失败"_s},
        {u"2099999001004"_s, {}, u"商品不存在!"_s},
        {kSoy, kSoy + u" 12.5 0"_s, {}},
    });
    const QString saleNo = sellForCash(u"30"_s);
    EXPECT_TRUE(outbox::Pending(CurrentUser).isEmpty())
        << column(u"select path || ' -> ' || ifnull(last_answer, '') from outbox"_s)
               .join(u'\n')
               .toStdString();
    // Stock in grams; the best sellers give the weighed goods by weight.
    EXPECT_EQ(stock(kApples), u"3937"_s);
    EXPECT_EQ(stock(kSoy), u"19"_s);
    const Json top = server(u"pcTopsale?phone="_s + CurrentUser + u"&shop_id=1&tdsourcetag=s_pctim_aiomsg"_s);
    ASSERT_EQ(top.text("status"), u"200"_s);
    EXPECT_EQ(top.value("top").at(0).text("bar_code"), kApples);
    EXPECT_EQ(top.value("top").at(0).text("num"), u"1063"_s);
    // The second bag is returned whole: the server refunds what it cost and takes its grams back.
    const std::optional<journal::Entry> sale = journal::Find(saleNo);
    ASSERT_TRUE(sale);
    const returns::Made made = returns::Make(*sale, {{2, 1}}, journal::Cash, false, CurrentUser);
    EXPECT_EQ(made.state, returns::Accepted) << made.reason.toStdString();
    EXPECT_EQ(made.refund.toText(), u"6.8"_s);
    EXPECT_EQ(stock(kApples), u"4468"_s);
}

TEST_F(WeighedE2E, WhileTheServerIsAwayTheGoodsCopySellsWeighedGoodsAsOnline)
{
    // The same codes online, then from the copy alone: the same lines, amounts, grams and refusals.
    const std::initializer_list<ScaleCase> cases = {
        {u"201234500532006809"_s, kApples + u" 6.8 532"_s, {}},
        {u"2012345006805"_s, kApples + u" 6.8 531"_s, {}},
        {kApples, {}, u"称重商品请扫描电子秤打印的条码"_s},
        {u"2099999001004"_s, {}, u"商品不存在!"_s},
        {kSoy, kSoy + u" 12.5 0"_s, {}},
    };
    ASSERT_TRUE(mirror::Sync());
    scanCases(cases);
    const QStringList online = lines();
    cart::DeleteAll();
    serverlink::SetAway(true);
    scanCases(cases);
    EXPECT_EQ(lines(), online);
    serverlink::SetAway(false);
}

} // namespace
