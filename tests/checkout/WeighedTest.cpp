#include "tests/checkout/CheckoutTest.h"

#include "app/Session.h"
#include "checkout/Journal.h"
#include "checkout/Returns.h"
#include "checkout/UnitPay.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

using namespace checkout_test;
using namespace Qt::StringLiterals;

namespace {

const QString kCola = u"6901234567892"_s;
const QString kApples = u"6930000000017"_s;  // weighed goods: PLU 012345, 12.8 per kg, members 9.9
const QString kBananas = u"6930000000024"_s; // weighed goods: PLU 000123, 6 per kg, no member price

// Goods sold by weight beside counted goods, in the standalone shop; scale codes of the default
// formats (2 + 6-digit PLU + amount in fen + check digit; 2 + PLU + grams + amount + check digit).
class WeighedTest : public CheckoutTest
{
protected:
    WeighedTest()
    {
        signInStandalone();
        addGoods(kCola, u"可口可乐"_s, u"3"_s, u"2.5"_s);
        addWeighed(kApples, u"苹果"_s, u"012345"_s, u"12.8"_s, u"9.9"_s);
        addWeighed(kBananas, u"香蕉"_s, u"000123"_s, u"6"_s, u"6"_s);
        openCart();
    }
    void addWeighed(const QString& code, const QString& name, const QString& plu, const QString& perKg,
                    const QString& memberPerKg)
    {
        addGoods(code, name, perKg, memberPerKg);
        exec(u"update ruku set shuliang = 5000 where bianma = ?"_s, {code});
        exec(u"insert into ruku_weighed (bianma, plu) values (?, ?)"_s, {code, plu});
    }
    // The cart's lines: code, amount, member amount and grams (0 for counted lines).
    QStringList lines()
    {
        return column(
            u"select bianma || ' ' || xiaoji || ' ' || vipxiaoji || ' ' || ifnull(w.grams, 0) from pay "
            "left join pay_weighed w on w.line = pay.rowid"_s);
    }
};

TEST_F(WeighedTest, ScaleCodesAddALineOfTheirOwnOrNothing)
{
    struct Case
    {
        const char* what;
        QString code;
        QStringList added; // lines added by the scan
        QString message;   // the message shown, empty for none
    };
    const Case cases[] = {
        {"13 digits, amount", u"2012345006805"_s, {kApples + u" 6.8 5.26 531"_s}, {}},
        {"18 digits, weight and amount", u"201234500532006809"_s, {kApples + u" 6.8 5.26 532"_s}, {}},
        {"the same bag again is a line of its own",
         u"201234500532006809"_s,
         {kApples + u" 6.8 5.26 532"_s},
         {}},
        {"13 digits, another PLU", u"2000123004501"_s, {kBananas + u" 4.5 4.5 750"_s}, {}},
        {"bad check digit, 13", u"2012345006806"_s, {}, u"条码校验失败"_s},
        {"bad check digit, 18", u"201234500532006808"_s, {}, u"条码校验失败"_s},
        {"unknown PLU", u"2099999001004"_s, {}, u"商品不存在,请选择无码编辑框 直接输入价格 回车即可"_s},
        {"the weighed goods' own barcode", kApples, {}, u"称重商品请扫描电子秤打印的条码"_s},
        {"a counted barcode still counts", kCola, {kCola + u" 3.0 2.5 0"_s}, {}},
    };
    QStringList expected;
    for (const Case& c : cases) {
        const qsizetype before = boxes().size();
        scanAtFocus(pay.get(), c.code);
        expected += c.added;
        EXPECT_EQ(lines(), expected) << c.what;
        if (c.message.isEmpty()) {
            EXPECT_EQ(boxes().size(), before) << c.what;
        } else {
            ASSERT_EQ(boxes().size(), before + 1) << c.what;
            EXPECT_EQ(boxes().last().second, c.message) << c.what;
        }
        EXPECT_TRUE(pay->edt_tiaoma->text().isEmpty()) << c.what;
    }
    // The list shows the weight and the price per kilogram of a weighed line.
    const QTreeWidgetItem* apples = pay->lv_old_date->topLevelItem(1);
    EXPECT_EQ(apples->text(3), u"12.8元/kg"_s);
    EXPECT_EQ(apples->text(4), u"0.532kg"_s);
    EXPECT_EQ(apples->text(5), u"6.8"_s);
    if (const QByteArray shot = qgetenv("KOVORA_SHOT"); !shot.isEmpty())
        pay->grab().save(QString::fromLocal8Bit(shot));
}

TEST_F(WeighedTest, TheQuantityButtonsLeaveAWeighedLineAndDeleteRemovesThatBagOnly)
{
    scanAtFocus(pay.get(), u"201234500532006809"_s);
    scanAtFocus(pay.get(), u"2012345006805"_s);
    const QStringList both = lines();
    pay->lv_old_date->setCurrentItem(pay->lv_old_date->topLevelItem(0));
    QTest::mouseClick(pay->btn_add, Qt::LeftButton);
    QTest::mouseClick(pay->btn_flow, Qt::LeftButton);
    EXPECT_EQ(lines(), both);
    ASSERT_EQ(boxes().size(), 2);
    EXPECT_EQ(boxes().last().second, u"称重商品不支持添加减少只能删除操作"_s);
    QTest::mouseClick(pay->btn_delete, Qt::LeftButton);
    EXPECT_EQ(lines(), QStringList{kApples + u" 6.8 5.26 531"_s});
    EXPECT_EQ(column(u"select count(*) from pay_weighed"_s), QStringList{u"1"_s});
}

TEST_F(WeighedTest, AMixedSaleIsSettledPrintedAndAWeighedLineReturnedWhole)
{
    scanAtFocus(pay.get(), kCola);
    scanAtFocus(pay.get(), kCola);
    scanAtFocus(pay.get(), u"201234500532006809"_s);
    const QString saleNo = sellForCash(u"20"_s);
    // Sold lines: the weighed one with quantity 1 and its amount.
    EXPECT_EQ(column(u"select bianma || ' ' || shuliang || ' ' || shoujia from chuku order by rowid"_s),
              (QStringList{kCola + u" 2 3.0"_s, kApples + u" 1 6.8"_s}));
    const std::optional<journal::Entry> sale = journal::Find(saleNo);
    ASSERT_TRUE(sale);
    ASSERT_EQ(sale->lines.size(), 2);
    EXPECT_EQ(sale->lines[1].grams, 532);
    EXPECT_EQ(sale->payable.toText(), u"12.8"_s);
    // The receipt prints the weight and the price per kilogram.
    const QString receipt = printer.lines.join(u'\n');
    EXPECT_TRUE(receipt.contains(u"0.532kg"_s)) << receipt.toStdString();
    EXPECT_TRUE(receipt.contains(u"12.8元/kg"_s)) << receipt.toStdString();
    // The weighed line is returned whole, for what was paid for it.
    const returns::Made made = returns::Make(*sale, {{2, 1}}, journal::Cash, true, CurrentUser);
    EXPECT_EQ(made.refund.toText(), u"6.8"_s);
    EXPECT_EQ(journal::Find(saleNo)->lines[1].returned, 1);
}

} // namespace
