/*
 * Checks the data-analysis window's "获取" button in its online and standalone modes, and checks
 * that closing the window clears it. Online, one click sends up to five requests in a fixed order:
 * best sellers, worst sellers, then the day, month and quarter sums. Standalone, the click sends
 * no request and reads the local stock-in and sales tables instead. Each test signs in first,
 * clicks the button on a fixture-owned TFormData, and then compares the list rows, the six edit
 * texts, the toasts and the server's request log.
 */
#include "app/Session.h"
#include "platform/ReportList.h"
#include "reports/UnitData.h"
#include "services/UDm.h"
#include "services/uGetDataThread.h"
#include "tests/support/Fixture.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

using testing_support::KovoraTest;
using testing_support::Message;

namespace {

const QString kOwner = QStringLiteral("13812345678");

const char* const kTop = R"({"status":"200","top":[{"bar_code":"111","name":"可乐","num":30},
                                                   {"bar_code":"222","name":null,"num":"12"}]})";
const char* const kLow = R"({"status":"200","low":[{"bar_code":"333","name":"口香糖","num":1}]})";

// Flattens a report list into one string per row, with the cells joined by '|'. The first cell is
// the rank, counted from 1, so a row reads like "1|111|可乐|30".
QStringList rows(const ReportList* list)
{
    QStringList out;
    for (int r = 0; r < list->rowCount(); ++r)
        out.append(list->rowTexts(r).join(u'|'));
    return out;
}

} // namespace

class DataWindow : public KovoraTest
{
protected:
    // The order is fixed as day in/out, month in/out and quarter in/out. The "_in" fields show the
    // reply's inprice and the "_out" fields show the sale sum, so every expected list follows this
    // layout.
    QStringList edits() const
    {
        return {form.scGPEdit_day_in->text(),  form.scGPEdit_day_out->text(), form.scGPEdit_yue_in->text(),
                form.scGPEdit_yue_out->text(), form.scGPEdit_ji_in->text(),   form.scGPEdit_ji_out->text()};
    }
    // Setting all six edits to a marker such as "old" lets a test tell a field the fetch left
    // alone from one it rewrote.
    void fillEdits(const QString& text)
    {
        for (QLineEdit* e : {form.scGPEdit_day_in, form.scGPEdit_day_out, form.scGPEdit_yue_in,
                             form.scGPEdit_yue_out, form.scGPEdit_ji_in, form.scGPEdit_ji_out})
            e->setText(text);
    }

    TFormData form;
};

TEST_F(DataWindow, OnlineFetchAsksFiveTimesAndFillsEverything)
{
    signInOnline(kOwner);
    server.reply("pcTopsale", kTop);
    server.reply("pcLowsale", kLow);
    server.reply("pcDsale", R"({"status":"200","dsale":"no","inprice":"no"})");
    server.reply("pcMsale", R"({"status":"200","msale":120.5,"inprice":"80"})");
    server.reply("pcqsale", R"({"status":"200","qsale":"900","inprice":"no"})");
    form.scGPButton_huoqu->click();

    // Every endpoint gets the same query string, which carries the owner's phone, shop id 1 and a
    // fixed tdsourcetag.
    const QString tail = QStringLiteral("?phone=13812345678&shop_id=1&tdsourcetag=s_pctim_aiomsg");
    EXPECT_EQ(server.requests(),
              (QStringList{u"/pcTopsale"_s + tail, u"/pcLowsale"_s + tail, u"/pcDsale"_s + tail,
                           u"/pcMsale"_s + tail, u"/pcqsale"_s + tail}));
    // Rows follow the reply's order. A null name becomes an empty cell, and the quoted count "12"
    // shows as 12.
    EXPECT_EQ(rows(form.lv_top_date), (QStringList{u"1|111|可乐|30"_s, u"2|222||12"_s}));
    EXPECT_EQ(rows(form.lv_down_date), QStringList{u"1|333|口香糖|1"_s});
    // A "no" value is shown as 0, and numbers appear in their shortest form. The month line traces
    // as inprice "80" to 80 and msale 120.5 to 120.5. The quarter line traces as inprice "no" to 0
    // and qsale "900" to 900.
    EXPECT_EQ(edits(), (QStringList{u"0"_s, u"0"_s, u"80"_s, u"120.5"_s, u"0"_s, u"900"_s}));
    EXPECT_TRUE(toasts().isEmpty());

    // A second fetch replaces the lists rather than adding to them.
    form.scGPButton_huoqu->click();
    // Two rows rather than four show that the second fetch replaced the lists instead of appending
    // to them.
    EXPECT_EQ(form.lv_top_date->rowCount(), 2);
}

TEST_F(DataWindow, OnlineStopRules)
{
    signInOnline(kOwner);
    struct Case
    {
        const char* name;
        std::optional<std::string> top, low, sums;
        QStringList endpoints;
        QList<Message> toasts;
        QStringList edits;
    };
    const QStringList all{u"pcTopsale"_s, u"pcLowsale"_s, u"pcDsale"_s, u"pcMsale"_s, u"pcqsale"_s};
    // All six edits are filled with "old" before each click. Expecting `old` therefore means the
    // fetch stopped before writing any figure.
    const QStringList old(6, QStringLiteral("old"));
    // An empty or missing ranking list stops the chain right after that request. A refused ranking
    // status produces a "数据为空" toast and the chain goes on. A refused sums reply produces one
    // toast for each of the three sums requests and keeps the old figures. No replies at all
    // produce no toast.
    const QList<Case> cases = {
        {"empty best sellers stop the fetch",
         R"({"status":"200","top":[]})",
         kLow,
         R"({"status":"200","dsale":"1","msale":"1","qsale":"1","inprice":"1"})",
         {u"pcTopsale"_s},
         {{QStringLiteral("服务器连接异常"), QStringLiteral("数据采集不到")}},
         old},
        {"empty worst sellers stop the fetch",
         kTop,
         R"({"status":"200"})",
         R"({"status":"200","dsale":"1","msale":"1","qsale":"1","inprice":"1"})",
         {u"pcTopsale"_s, u"pcLowsale"_s},
         {{QStringLiteral("服务器连接异常"), QStringLiteral("数据采集不到")}},
         old},
        {"a refused ranking goes on",
         R"({"status":"401"})",
         R"({"status":"500"})",
         R"({"status":"200","dsale":"5","msale":"6","qsale":"7","inprice":"2"})",
         all,
         {{QStringLiteral("提示"), QStringLiteral("数据为空")},
          {QStringLiteral("提示"), QStringLiteral("数据为空")}},
         {u"2"_s, u"5"_s, u"2"_s, u"6"_s, u"2"_s, u"7"_s}},
        {"no replies at all are silent", std::nullopt, std::nullopt, std::nullopt, all, {}, old},
        {"refused sums keep the old figures", kTop, kLow, R"({"status":"401","dsale":"9"})", all,
         QList<Message>(3, {QStringLiteral("服务器连接异常"), QStringLiteral("数据采集不到")}), old},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own server, so the request log and the set of replies start empty and
        // nothing carries over from the previous case.
        testing_support::TestServer fresh;
        ServerBaseUrl = fresh.baseUrl();
        if (c.top)
            fresh.reply("pcTopsale", *c.top);
        if (c.low)
            fresh.reply("pcLowsale", *c.low);
        if (c.sums)
            for (const char* path : {"pcDsale", "pcMsale", "pcqsale"})
                fresh.reply(path, *c.sums);
        platform.toaster.toasts.clear();
        fillEdits(QStringLiteral("old"));
        form.scGPButton_huoqu->click();
        QStringList sent;
        for (const QString& target : fresh.requests())
            sent.append(target.section(u'?', 0, 0).mid(1));
        EXPECT_EQ(sent, c.endpoints);
        EXPECT_EQ(toasts(), c.toasts);
        EXPECT_EQ(edits(), c.edits);
        // When there is no worst-seller reply, the lower list must end up empty, even though this
        // same form may have held rows from an earlier case.
        if (!c.low) {
            EXPECT_EQ(form.lv_down_date->rowCount(), 0);
        }
    }
}

TEST_F(DataWindow, StandaloneShowsLocalFiguresAndRankings)
{
    signInStandalone();
    // The clock is set to 2026-05-20 10:00. This puts today's rows inside the day, all three sales
    // before 20 May 2026 inside the month or the quarter, and the 2025 sale outside every period.
    platform.clock.local = QDateTime(QDate(2026, 5, 20), QTime(10, 0));
    exec(QStringLiteral("INSERT INTO ruku (bianma, mingcheng, shuliang, jinjia, riqi) VALUES"
                        " ('111', '可乐', 10, 1.5, '2026/05/20 09:00:00')"));
    exec(QStringLiteral("INSERT INTO chuku (bianma, mingcheng, huiyuan, shuliang, shoujia, riqi) VALUES"
                        " ('111', '可乐', '', 9, 2.5, '2026/05/20 09:30:00'),"
                        " ('222', '面包', '', 10, 4, '2026/05/02 09:30:00'),"
                        " ('111', '可乐', '', 7, 2.5, '2025/12/30 09:30:00')"));
    form.scGPButton_huoqu->click();
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(toasts().isEmpty());
    // Day: stock-in 10×1.5=15, sales 9×2.5=22.5. Month and quarter: stock-in 15, sales
    // 22.5+10×4=62.5. The December sale is outside the quarter and so is left out.
    EXPECT_EQ(edits(), (QStringList{u"15"_s, u"22.5"_s, u"15"_s, u"62.5"_s, u"15"_s, u"62.5"_s}));
    // The rankings ignore dates. Item 111 totals 9+7=16, which includes the December sale, and
    // ranks above 222 with 10. The lower list shows the same totals in ascending order.
    EXPECT_EQ(rows(form.lv_top_date), (QStringList{u"1|111|可乐|16"_s, u"2|222|面包|10"_s}));
    EXPECT_EQ(rows(form.lv_down_date), (QStringList{u"1|222|面包|10"_s, u"2|111|可乐|16"_s}));

    // A day later the day's figures are empty, the month's stay.
    platform.clock.advance(24 * 3600 * 1000);
    form.scGPButton_huoqu->click();
    // A day with no records leaves its fields empty rather than showing 0. 21 May still falls in
    // the same month and quarter, so those figures stay.
    EXPECT_EQ(edits(), (QStringList{u""_s, u""_s, u"15"_s, u"62.5"_s, u"15"_s, u"62.5"_s}));
}

// "获取" leaves no read open: after another program has written to the file, the cart and the
// stock-in still write, and the next "获取" sees the other program's rows.
TEST_F(DataWindow, StandaloneFetchLeavesTheFileFreeForWriters)
{
    signInStandalone();
    platform.clock.local = QDateTime(QDate(2026, 5, 20), QTime(10, 0));
    exec(QStringLiteral("INSERT INTO ruku (bianma, mingcheng, shuliang, jinjia, riqi) VALUES"
                        " ('111', '可乐', 10, 1.5, '2026/05/20 09:00:00')"));
    exec(QStringLiteral("INSERT INTO chuku (bianma, mingcheng, huiyuan, shuliang, shoujia, riqi) VALUES"
                        " ('111', '可乐', '', 9, 2.5, '2026/05/20 09:30:00')"));
    form.scGPButton_huoqu->click();
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        other.setDatabaseName(dbPath);
        ASSERT_TRUE(other.open());
        QSqlQuery q(other);
        ASSERT_TRUE(
            q.exec(QStringLiteral("INSERT INTO chuku (bianma, mingcheng, huiyuan, shuliang, shoujia,"
                                  " riqi) VALUES ('222', '面包', '', 20, 4, '2026/05/20 09:40:00')")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    // These statements write through the application's own query objects, as the cart and the
    // stock-in do. They succeed only if the earlier fetch released the file.
    EXPECT_NO_THROW(
        ExecSql(DM->qry_pay, QStringLiteral("INSERT INTO pay (bianma, huiyuan) VALUES ('1', 'vip')")));
    EXPECT_NO_THROW(
        ExecSql(DM->qry_ruku, QStringLiteral("UPDATE ruku SET shuliang = 11 WHERE bianma = '111'")));
    EXPECT_TRUE(boxes().isEmpty());
    form.scGPButton_huoqu->click();
    // The row written by the other connection now leads with 20 sales. This shows the fetch
    // re-reads the file instead of reusing earlier results.
    EXPECT_EQ(rows(form.lv_top_date), (QStringList{u"1|222|面包|20"_s, u"2|111|可乐|9"_s}));
}

TEST_F(DataWindow, StandaloneEmptyTablesAreReported)
{
    signInStandalone();
    fillEdits(QStringLiteral("old"));
    form.scGPButton_huoqu->click();
    // One toast is raised for each empty table, and the six edits keep their earlier text.
    EXPECT_EQ(toasts(), (QList<Message>{{QStringLiteral("提示"), QStringLiteral("入库数据库没有数据")},
                                        {QStringLiteral("提示"), QStringLiteral("销售数据库没有数据")}}));
    EXPECT_EQ(edits(), QStringList(6, QStringLiteral("old")));

    // Sales without stock-in records still show the sales part.
    platform.toaster.toasts.clear();
    exec(QStringLiteral("INSERT INTO chuku (bianma, mingcheng, huiyuan, shuliang, shoujia, riqi) VALUES"
                        " ('111', '可乐', '', 2, 3, '2026/05/20 09:30:00')"));
    form.scGPButton_huoqu->click();
    EXPECT_EQ(toasts(), (QList<Message>{{QStringLiteral("提示"), QStringLiteral("入库数据库没有数据")}}));
    // Only the sales side is written: 2×3=6 for the day, month and quarter. The stock-in fields
    // keep "old".
    EXPECT_EQ(edits(), (QStringList{u"old"_s, u"6"_s, u"old"_s, u"6"_s, u"old"_s, u"6"_s}));
    EXPECT_EQ(form.lv_top_date->rowCount(), 1);
}

TEST_F(DataWindow, ClosingClearsEverythingHoweverItCloses)
{
    signInOnline(kOwner);
    server.reply("pcTopsale", kTop);
    server.reply("pcLowsale", kLow);
    server.reply("pcDsale", R"({"status":"200","dsale":"3","inprice":"4"})");
    bool cleared = false;
    // The modal stub runs this step while the dialog is shown. It fills the dialog, rejects it the
    // way Esc would, and records whether rejecting emptied the lists and the day fields.
    platform.modal.steps.append([&](QDialog* d) {
        auto* data = static_cast<TFormData*>(d);
        EXPECT_EQ(d->windowTitle(), QStringLiteral("数据分析"));
        data->scGPButton_huoqu->click();
        EXPECT_EQ(data->lv_top_date->rowCount(), 2);
        d->reject(); // Esc or the title bar's close button
        cleared = data->lv_top_date->rowCount() == 0 && data->lv_down_date->rowCount() == 0 &&
                  data->scGPEdit_day_in->text().isEmpty() && data->scGPEdit_day_out->text().isEmpty();
    });
    QWidget stockIn;
    OpenDataWindow(&stockIn);
    EXPECT_EQ(platform.modal.shown, QStringList{QStringLiteral("TFormData")});
    EXPECT_TRUE(cleared);
    // No dialog is left behind as a child of the widget passed as parent.
    EXPECT_TRUE(stockIn.findChildren<QDialog*>().isEmpty());

    // The second way to close is the window's own close button: it hides the form and leaves every
    // edit and the list empty.
    form.show();
    form.scGPButton_huoqu->click();
    form.scGPButton_guanbi->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.lv_top_date->rowCount(), 0);
    EXPECT_EQ(edits(), QStringList(6, QString()));
}
