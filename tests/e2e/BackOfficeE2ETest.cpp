#include "app/Session.h"
#include "attendance/UnitExchange.h"
#include "members/UnitVip.h"
#include "platform/ReportList.h"
#include "reports/UnitData.h"
#include "reports/UnitSell.h"
#include "services/Json.h"
#include "services/ServerApi.h"
#include "tests/e2e/ServerE2E.h"

#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeZone>

using namespace Qt::StringLiterals;

using testing_support::Message;

namespace {

QStringList rows(const ReportList* list)
{
    QStringList out;
    for (int r = 0; r < list->rowCount(); ++r)
        out.append(list->rowTexts(r).join(u'|'));
    return out;
}

Message tip(const QString& text)
{
    return {QStringLiteral("提示"), text};
}

} // namespace

// The owner's and the staff's back-office windows against the reference shop: members, business
// statistics, staff ranking and attendance, each checked against what the server keeps.
class BackOfficeE2E : public ServerE2E
{
protected:
    Json server(const QString& path) { return Json::parseObject(RequestText(path)); }

    QString pointsOnServer(const QString& member)
    {
        const Json reply = server(api::pcIntegralQuery(member));
        return reply.text("status") == u"200" ? reply.value("msg").text("inttegral") : reply.text("status");
    }

    // Puts the server's clock at a local time of the shop (UTC+8, as the reference clock runs).
    void serverTimeIs(const QDate& day, const QTime& time = QTime(12, 0))
    {
        serverClock.setMs(QDateTime(day, time, QTimeZone(8 * 3600)).toMSecsSinceEpoch());
    }

    QString secondLevelCategory()
    {
        const Json first = server(api::pconeList());
        return server(api::pctwoList(first.value("data").at(0).text("id"))).value("data").at(0).text("id");
    }

    // Stock-in through the server as the signed-in account.
    void stockIn(const QString& code, const QString& name, const QString& inPrice, const QString& price,
                 const QString& quantity)
    {
        api::Goods goods{
            name, secondLevelCategory(), inPrice, price, QStringLiteral("件"), quantity, code, QString()};
        ASSERT_EQ(server(api::pcAddGoods(goods)).text("status"), u"200"_s);
    }

    // A sale as the cart reports it, by the signed-in account.
    void sell(const QString& lines, const QString& total)
    {
        ASSERT_EQ(server(api::pcPayOutStock(lines, total, QString())).text("status"), u"200"_s);
    }

    static inline const QDate kToday = QDate(2026, 12, 12); // the reference clock's start
    static inline const QString kCola = QStringLiteral("2000000000015");
    static inline const QString kChips = QStringLiteral("2000000000022");
};

TEST_F(BackOfficeE2E, OwnerManagesAMemberFromAddToDelete)
{
    signInAs("admin", u"boss"_s);
    const QString member = QStringLiteral("13911112222");
    TFormVip vip;
    vip.edt_tianjia->setText(member);
    vip.edt_chazhao->setText(member);
    vip.edt_shanchu->setText(member);

    vip.btn_tianjia->click();
    vip.btn_tianjia->click();
    EXPECT_EQ(toasts(), (QList<Message>{tip(QStringLiteral("会员添加成功")),
                                        tip(QStringLiteral("会员已存在,添加失败"))}));
    EXPECT_EQ(pointsOnServer(member), u"0"_s);

    platform.toaster.toasts.clear();
    vip.edt_shezhi->setText(QStringLiteral("120"));
    vip.btn_shezhi->click();
    EXPECT_EQ(pointsOnServer(member), u"120"_s);
    EXPECT_EQ(vip.lbl_jifen->text(), QStringLiteral("当前会员的积分值:120"));

    vip.edt_duihuan->setText(QStringLiteral("45"));
    vip.btn_duihuan->click();
    EXPECT_EQ(pointsOnServer(member), u"75"_s);
    EXPECT_EQ(vip.lbl_jifen->text(), QStringLiteral("当前会员的积分值:75"));

    // More than the member holds: nothing is written.
    vip.edt_duihuan->setText(QStringLiteral("76"));
    vip.btn_duihuan->click();
    EXPECT_EQ(pointsOnServer(member), u"75"_s);

    // The value the server already holds needs no update.
    vip.edt_shezhi->setText(QStringLiteral("75"));
    vip.btn_shezhi->click();

    vip.lbl_jifen->clear();
    vip.btn_chazhao->click();
    EXPECT_EQ(vip.lbl_jifen->text(), QStringLiteral("当前会员的积分值:75"));
    EXPECT_EQ(
        toasts(),
        (QList<Message>{tip(QStringLiteral("会员积分设置成功!")), tip(QStringLiteral("会员积分兑换成功!")),
                        tip(QStringLiteral("兑换值 > 剩余积分值!")), tip(QStringLiteral("积分已经设置成功")),
                        tip(QStringLiteral("当前会员的积分值:75"))}));

    platform.toaster.toasts.clear();
    vip.btn_shanchu->click();
    EXPECT_EQ(pointsOnServer(member), u"401"_s);
    vip.btn_shanchu->click();
    vip.btn_chazhao->click();
    vip.btn_duihuan->click();
    EXPECT_EQ(toasts(),
              (QList<Message>{tip(QStringLiteral("会员删除成功")), tip(QStringLiteral("会员删除失败")),
                              tip(QStringLiteral("会员查询失败,会员不存在!")),
                              tip(QStringLiteral("会员不存在,请注册后操作!"))}));
    vip.edt_shezhi->setText(QStringLiteral("5"));
    vip.btn_shezhi->click();
    EXPECT_EQ(boxes(), QList<Message>{tip(QStringLiteral("会员不存在,请注册后操作!"))});
    EXPECT_EQ(pointsOnServer(member), u"401"_s);
}

// The cashier may only lower points. The program keeps the role it got at sign-in, so a
// "boss" whose admin right the owner has since withdrawn still reaches the server's own check.
TEST_F(BackOfficeE2E, PointsAreRaisedOnlyByTheOwner)
{
    const QString member = QStringLiteral("13900000003");
    shop.admin().addMember("13911113333", 105000); // 10.5 points
    signInAs("sell", u"pay"_s);
    const QString before = pointsOnServer(member);
    ASSERT_EQ(before, u"111"_s);
    {
        TFormVip vip;
        vip.edt_chazhao->setText(member);
        vip.edt_shezhi->setText(QStringLiteral("500"));
        vip.edt_shanchu->setText(member);
        vip.btn_shezhi->click();
        vip.btn_shanchu->click();
        EXPECT_EQ(toasts(),
                  (QList<Message>{{QStringLiteral("权限不足"), QStringLiteral("您的权限无法进行积分设置")},
                                  {QStringLiteral("权限不足"), QStringLiteral("您的权限无法进行会员删除")}}));
        EXPECT_EQ(pointsOnServer(member), before);

        // A redeem lowers the points and is the cashier's to do, decimals kept.
        platform.toaster.toasts.clear();
        vip.edt_chazhao->setText(QStringLiteral("13911113333"));
        vip.edt_duihuan->setText(QStringLiteral("3"));
        vip.btn_duihuan->click();
        EXPECT_EQ(toasts(), QList<Message>{tip(QStringLiteral("会员积分兑换成功!"))});
        EXPECT_EQ(vip.lbl_jifen->text(), QStringLiteral("当前会员的积分值:7.5"));
        EXPECT_EQ(pointsOnServer(QStringLiteral("13911113333")), u"7.5"_s);
    }

    // The server refuses the raise itself, whatever the program believes.
    EXPECT_EQ(server(api::pcSetIntegral(member, QStringLiteral("500"))).text("status"), u"403"_s);
    // The owner withdraws the admin right of a signed-in "boss": the window lets the raise through,
    // the server refuses it, and the old points stay on both sides.
    signInAs("admin", u"boss"_s);
    const auto& owner = account("admin");
    shop.admin().setAccount(owner.phone, owner.password, {false, false, true}, 1,
                            kovora::server::HashCost::Minimal);
    platform.toaster.toasts.clear();
    TFormVip vip;
    vip.edt_chazhao->setText(member);
    vip.btn_chazhao->click();
    vip.edt_shezhi->setText(QStringLiteral("500"));
    vip.btn_shezhi->click();
    EXPECT_EQ(toasts(), (QList<Message>{tip(QStringLiteral("当前会员的积分值:111")),
                                        tip(QStringLiteral("会员积分设置失败!"))}));
    EXPECT_EQ(vip.lbl_jifen->text(), QStringLiteral("当前会员的积分值:111"));
    EXPECT_EQ(pointsOnServer(member), before);
    vip.edt_shanchu->setText(member);
    vip.btn_shanchu->click();
    EXPECT_EQ(toasts().last(), tip(QStringLiteral("服务器连接失败")));
    EXPECT_EQ(pointsOnServer(member), before);
    // Lowering is still within the cashier's right.
    vip.edt_shezhi->setText(QStringLiteral("100"));
    vip.btn_shezhi->click();
    EXPECT_EQ(toasts().last(), tip(QStringLiteral("会员积分设置成功!")));
    EXPECT_EQ(pointsOnServer(member), u"100"_s);
}

// Six sums and two rankings over a quarter of stock-ins and sales, as the server counts them on
// its own calendar.
TEST_F(BackOfficeE2E, StatisticsShowTheServersFiguresForDayMonthAndQuarter)
{
    signInAs("admin", u"boss"_s);
    TFormData data;
    auto edits = [&data] {
        return QStringList{data.scGPEdit_day_in->text(), data.scGPEdit_day_out->text(),
                           data.scGPEdit_yue_in->text(), data.scGPEdit_yue_out->text(),
                           data.scGPEdit_ji_in->text(),  data.scGPEdit_ji_out->text()};
    };

    // A shop without a sale or stock-in: no best sellers, zero sums, worst sellers still listed.
    data.scGPButton_huoqu->click();
    EXPECT_EQ(toasts(), QList<Message>{tip(QStringLiteral("数据为空"))});
    EXPECT_EQ(edits(), QStringList(6, QStringLiteral("0")));
    EXPECT_TRUE(rows(data.lv_top_date).isEmpty());
    EXPECT_EQ(data.lv_down_date->rowCount(), 5);

    serverTimeIs(QDate(2026, 10, 15)); // this quarter, another month
    stockIn(kCola, QStringLiteral("测试可乐"), QStringLiteral("2"), QStringLiteral("3.5"),
            QStringLiteral("100"));
    sell(kCola + u"x10"_s, QStringLiteral("35"));
    serverTimeIs(QDate(2026, 12, 1)); // this month, another day
    stockIn(kChips, QStringLiteral("测试薯片"), QStringLiteral("4"), QStringLiteral("6"),
            QStringLiteral("10"));
    sell(kChips + u"x3"_s, QStringLiteral("18"));
    serverTimeIs(QDate(2026, 9, 30), QTime(23, 59, 59)); // the quarter before
    stockIn(kCola, QStringLiteral("测试可乐"), QStringLiteral("2"), QStringLiteral("3.5"),
            QStringLiteral("7"));
    sell(kCola + u"x50"_s, QStringLiteral("175"));
    serverTimeIs(kToday, QTime(0, 0)); // today from its first moment
    stockIn(kCola, QStringLiteral("测试可乐"), QStringLiteral("2.25"), QStringLiteral("3.5"),
            QStringLiteral("20"));
    sell(kCola + u"x4*"_s + kChips + u"x1"_s, QStringLiteral("20"));
    serverTimeIs(kToday, QTime(20, 30));
    sell(kCola + u"x2*0000000000000x1"_s, QStringLiteral("7.5")); // and a no-barcode piece at 0.5

    platform.toaster.toasts.clear();
    data.scGPButton_huoqu->click();
    EXPECT_TRUE(toasts().isEmpty());
    // Purchases 45 / 85 / 285, sales 27.5 / 45.5 / 80.5, shown exactly as the server writes them.
    EXPECT_EQ(edits(), (QStringList{u"45"_s, u"27.5"_s, u"85"_s, u"45.5"_s, u"285"_s, u"80.5"_s}));
    const QStringList sums = {server(api::pcDsale()).text("inprice"), server(api::pcDsale()).text("dsale"),
                              server(api::pcMsale()).text("inprice"), server(api::pcMsale()).text("msale"),
                              server(api::pcqsale()).text("inprice"), server(api::pcqsale()).text("qsale")};
    EXPECT_EQ(edits(), sums);
    // Best sellers of this month: pieces summed per goods, the October sale left out.
    EXPECT_EQ(rows(data.lv_top_date),
              (QStringList{u"1|"_s + kCola + u"|测试可乐|6"_s, u"2|"_s + kChips + u"|测试薯片|4"_s}));
    const Json low = server(api::pcLowsale()).value("low");
    QStringList lowRows;
    for (int i = 0; i < low.count(); ++i)
        lowRows.append(
            QStringLiteral("%1|%2|%3|0").arg(i + 1).arg(low.at(i).text("bar_code"), low.at(i).text("name")));
    EXPECT_EQ(rows(data.lv_down_date), lowRows);
    EXPECT_EQ(lowRows.size(), 5);

    data.scGPButton_guanbi->click();
    EXPECT_EQ(edits(), QStringList(6, QString()));
    EXPECT_EQ(data.lv_top_date->rowCount() + data.lv_down_date->rowCount(), 0);
}

TEST_F(BackOfficeE2E, StaffRankingListsEachAccountsSalesPerPeriod)
{
    const QString owner = QString::fromStdString(account("admin").phone);
    const QString cashier = QString::fromStdString(account("sell").phone);
    signInAs("admin", u"boss"_s);
    serverTimeIs(QDate(2026, 10, 2));
    sell(QStringLiteral("0000000000000x1"), QStringLiteral("200"));
    serverTimeIs(kToday, QTime(9, 0));
    sell(QStringLiteral("0000000000000x1"), QStringLiteral("7"));

    signInAs("sell", u"pay"_s);
    serverTimeIs(kToday.addDays(-1), QTime(18, 0));
    sell(QStringLiteral("0000000000000x1"), QStringLiteral("100"));
    serverTimeIs(kToday, QTime(10, 0));
    sell(QStringLiteral("0000000000000x1"), QStringLiteral("12.5"));
    sell(QStringLiteral("0000000000000x2"), QStringLiteral("30"));

    signInAs("admin", u"boss"_s);
    struct Case
    {
        QString period;
        QStringList rows;
    };
    const QList<Case> cases = {
        {QStringLiteral("日"), {u"1|"_s + cashier + u"|42.5"_s, u"2|"_s + owner + u"|7"_s}},
        {QStringLiteral("月"), {u"1|"_s + cashier + u"|142.5"_s, u"2|"_s + owner + u"|7"_s}},
        {QStringLiteral("季"), {u"1|"_s + owner + u"|207"_s, u"2|"_s + cashier + u"|142.5"_s}},
    };
    TFormSell ranking;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.period.toStdString());
        ranking.ComboBox_type->setCurrentText(c.period);
        ranking.Button_paiming->click();
        EXPECT_EQ(rows(ranking.lv_old_date), c.rows);
    }
    EXPECT_TRUE(toasts().isEmpty());

    // The next day nobody has sold yet.
    serverTimeIs(kToday.addDays(1), QTime(8, 0));
    signInAs("admin", u"boss"_s);
    ranking.ComboBox_type->setCurrentText(QStringLiteral("日"));
    ranking.Button_paiming->click();
    EXPECT_TRUE(rows(ranking.lv_old_date).isEmpty());
    EXPECT_EQ(toasts(), (QList<Message>{{QStringLiteral("记录提示"), QStringLiteral("无相关记录")}}));
}

// A cashier's shift: clock in, see the record, clock out, which ends the program and the session;
// the owner then reads the cashier's day from the staff list.
TEST_F(BackOfficeE2E, AttendanceShiftEndsTheProgramAndTheSession)
{
    const QString cashier = QString::fromStdString(account("sell").phone);
    const QString today = kToday.toString(QStringLiteral("yyyy/MM/dd"));
    signInAs("sell", u"pay"_s);
    const QString cashierSession = SessionToken;
    serverTimeIs(kToday, QTime(8, 30));

    QString openedWith, afterClockIn, afterSecondClockIn;
    QStringList records;
    platform.modal.steps.append([&](QDialog* d) {
        auto* w = static_cast<TFormExchange*>(d);
        openedWith = w->Label_daka->text();
        EXPECT_FALSE(w->Button_mingdan->isEnabled());
        w->Button_daka->click();
        afterClockIn = w->Label_daka->text();
        w->Button_daka->click();
        afterSecondClockIn = w->Label_daka->text();
        w->Button_chaxun->click();
        records = rows(w->lv_old_date);
    });
    QWidget mainWindow;
    OpenAttendance(&mainWindow);
    EXPECT_EQ(openedWith, QStringLiteral("打卡状态:未打卡"));
    EXPECT_EQ(afterClockIn, QStringLiteral("打卡状态:已打卡"));
    EXPECT_EQ(afterSecondClockIn, QStringLiteral("打卡状态:已打卡"));
    EXPECT_EQ(records, QStringList{u"1|"_s + today + u"|08:30:00|"_s});
    EXPECT_TRUE(toasts().isEmpty());

    // Reopened later the same day, the window knows the cashier is at work; the clock-out ends it all.
    serverTimeIs(kToday, QTime(17, 45, 10));
    QString reopenedWith;
    bool endedWhileBoxOpen = true;
    platform.messages.onShow = [&](const QString&, const QString&) {
        endedWhileBoxOpen = platform.lifecycle.requested;
    };
    platform.modal.steps.append([&](QDialog* d) {
        auto* w = static_cast<TFormExchange*>(d);
        reopenedWith = w->Label_daka->text();
        w->Button_exit->click();
        EXPECT_FALSE(w->isVisible());
    });
    OpenAttendance(&mainWindow);
    EXPECT_EQ(reopenedWith, QStringLiteral("打卡状态:已打卡"));
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_EQ(boxes()[0].second, QStringLiteral("下班打卡成功"));
    EXPECT_FALSE(endedWhileBoxOpen);
    EXPECT_TRUE(platform.lifecycle.requested);
    EXPECT_TRUE(toasts().isEmpty());

    // The cashier's session ended with the shift.
    for (const QString& path : {api::pcSaleClick(), api::pcQueryLog(), api::pcLoginOut()}) {
        const Json refused = server(path);
        EXPECT_EQ(refused.text("status"), u"403"_s) << path.toStdString();
    }

    // The owner picks the cashier from the staff list and sees the whole day.
    signInAs("admin", u"boss"_s);
    ASSERT_NE(SessionToken, cashierSession);
    TFormExchange owner;
    owner.prepareForUser();
    owner.Button_mingdan->click();
    QStringList staff;
    for (int i = 0; i < owner.cbb_chaxun->count(); ++i)
        staff.append(owner.cbb_chaxun->itemText(i));
    EXPECT_EQ(staff, (QStringList{u"13800000000"_s, u"13800000001"_s, u"13800000002"_s}));
    owner.cbb_chaxun->setCurrentText(cashier);
    owner.Button_kaishichaxun->click();
    EXPECT_EQ(rows(owner.lv_old_date), QStringList{u"1|"_s + today + u"|08:30:00|17:45:10"_s});
    // The owner has not clocked in: no own records.
    owner.Button_chaxun->click();
    EXPECT_TRUE(rows(owner.lv_old_date).isEmpty());
    EXPECT_EQ(toasts().last(), (Message{QStringLiteral("打卡记录提示"), QStringLiteral("无打卡记录")}));
}
