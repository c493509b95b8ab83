/*
 * Checks the sales-ranking window, where the period chosen in ComboBox_type selects one of three
 * server rankings. The choices 日, 月 and 季 lead to pcGetDorder, pcGetMorder and pcGetQorder. The
 * fixture signs in online as a fixed phone before each test. Each test clicks Button_paiming and
 * then compares the lv_old_date rows, the toasts, the message boxes and the server's request log.
 */
#include "app/Session.h"
#include "platform/ReportList.h"
#include "reports/UnitSell.h"
#include "services/uGetDataThread.h"
#include "tests/support/Fixture.h"

#include <QComboBox>
#include <QDialog>
#include <QPushButton>

using testing_support::KovoraTest;
using testing_support::Message;

class SellWindow : public KovoraTest
{
protected:
    SellWindow() { signInOnline(QStringLiteral("13812345678")); }

    // Each row is returned as rank|user_id|allprice. The rank counts from 1.
    QStringList rows() const
    {
        QStringList out;
        for (int r = 0; r < form.lv_old_date->rowCount(); ++r)
            out.append(form.lv_old_date->rowTexts(r).join(u'|'));
        return out;
    }

    TFormSell form;
};

TEST_F(SellWindow, EachPeriodAsksItsRankingAndListsItInReplyOrder)
{
    // The entries are not in price order on purpose. A price-sorted list would have put 120 first.
    const char* reply = R"({"status":"200","data":[{"user_id":"13700000003","allprice":"99.5"},
                                                   {"user_id":"13700000001","allprice":120},
                                                   {"user_id":"13700000002","allprice":null}]})";
    for (const char* path : {"pcGetDorder", "pcGetMorder", "pcGetQorder"})
        server.reply(path, reply);
    for (const QString& period : {QStringLiteral("日"), QStringLiteral("月"), QStringLiteral("季")}) {
        form.ComboBox_type->setCurrentText(period);
        form.Button_paiming->click();
        // Rows keep the reply's order. The quoted "99.5" and the number 120 both show as plain
        // text, and a null allprice gives an empty cell.
        EXPECT_EQ(rows(),
                  (QStringList{QStringLiteral("1|13700000003|99.5"), QStringLiteral("2|13700000001|120"),
                               QStringLiteral("3|13700000002|")}));
    }
    // Only phone and shop id are sent. The period changes the endpoint but never the query string.
    EXPECT_EQ(server.requests(), (QStringList{QStringLiteral("/pcGetDorder?phone=13812345678&shop_id=1"),
                                              QStringLiteral("/pcGetMorder?phone=13812345678&shop_id=1"),
                                              QStringLiteral("/pcGetQorder?phone=13812345678&shop_id=1")}));
    EXPECT_TRUE(toasts().isEmpty());
    // A typed period that is none of the three, or none at all, leaves no earlier list standing.
    for (const QString& typed : {QStringLiteral("年"), QString()}) {
        form.ComboBox_type->setCurrentText(QStringLiteral("日"));
        form.Button_paiming->click();
        // Filling the list first through 日 makes the emptiness check after the unknown period
        // meaningful.
        ASSERT_EQ(rows().size(), 3);
        form.ComboBox_type->setCurrentText(typed);
        form.Button_paiming->click();
        EXPECT_TRUE(rows().isEmpty()) << typed.toStdString();
    }
}

TEST_F(SellWindow, RepliesOtherThanRowsAreReportedAndLeaveTheListEmpty)
{
    struct Case
    {
        std::optional<std::string> reply;
        Message toast;
    };
    // Each reply that is not a list of rows gets its own toast. A status of "401" and a status of
    // 500 give different toasts. A reply with no status key gives another, a 200 with no rows
    // another, and no reply at all another. In every case the list is cleared.
    const QList<Case> cases = {
        {R"({"status":"401"})", {QStringLiteral("记录提示"), QStringLiteral("无相关记录")}},
        {R"({"status":500})", {QStringLiteral("记录提示"), QStringLiteral("无记录")}},
        {R"({"code":"200","data":[]})", {QStringLiteral("连接异常"), QStringLiteral("打卡状态查询失败")}},
        {R"({"status":"200","data":[]})", {QStringLiteral("服务器异常"), QStringLiteral("用户查询为空")}},
        {std::nullopt, {QStringLiteral("连接异常"), QStringLiteral("异常状态")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.value_or("(no reply)"));
        testing_support::TestServer fresh;
        ServerBaseUrl = fresh.baseUrl();
        if (c.reply)
            fresh.reply("pcGetDorder", *c.reply);
        platform.toaster.toasts.clear();
        // A stale row is added before each click, so a zero row count proves the reply cleared the
        // list.
        form.lv_old_date->addRow({QStringLiteral("9"), QStringLiteral("old"), QStringLiteral("old")});
        form.Button_paiming->click();
        // Exactly one request is sent per click, with no retry after a failure.
        EXPECT_EQ(fresh.requests().size(), 1);
        EXPECT_EQ(toasts(), QList<Message>{c.toast});
        EXPECT_EQ(form.lv_old_date->rowCount(), 0);
    }
}

TEST_F(SellWindow, RefusalsSendNothing)
{
    // The roles pay and enter, and an empty role, are each refused with the same permission toast
    // before any request is built.
    for (const QString& role : {QStringLiteral("pay"), QStringLiteral("enter"), QString()}) {
        signInOnline(QStringLiteral("13812345678"), role);
        form.Button_paiming->click();
    }
    signInOnline(QStringLiteral("13812345678"), QStringLiteral("boss"));
    // With the role boss, the empty choice and "年" are both refused locally. Between them they
    // produce the one warning box and the fourth toast.
    form.ComboBox_type->setCurrentText(QString());
    form.Button_paiming->click();
    form.ComboBox_type->setCurrentText(QStringLiteral("年"));
    form.Button_paiming->click();

    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(toasts(), (QList<Message>{{QStringLiteral("权限不足"), QStringLiteral("您当前无法进行此操作!")},
                                        {QStringLiteral("权限不足"), QStringLiteral("您当前无法进行此操作!")},
                                        {QStringLiteral("权限不足"), QStringLiteral("您当前无法进行此操作!")},
                                        {QStringLiteral("记录提示"), QStringLiteral("请选择日、月或季")}}));
    EXPECT_EQ(boxes(),
              (QList<Message>{{QStringLiteral("警告"), QStringLiteral("客官您好,指定的查询号码不能为空!")}}));
}

TEST_F(SellWindow, StandaloneAsksTheServerAsTheStandaloneUser)
{
    signInStandalone();
    server.reply("pcGetDorder", R"({"status":"401"})");
    form.Button_paiming->click();
    // Standalone mode still asks the server. It sends the standalone user's name, percent-encoded,
    // in place of a phone.
    EXPECT_EQ(server.requests(), QStringList{QStringLiteral(
                                     "/pcGetDorder?phone=%E5%8D%95%E6%9C%BA%E7%94%A8%E6%88%B7&shop_id=1")});
}

TEST_F(SellWindow, OpensCentredWithItsCaption)
{
    QString caption;
    QString period;
    // The step runs while the dialog is modal. It records the caption and the period the combo box
    // opens with.
    platform.modal.steps.append([&](QDialog* d) {
        caption = d->windowTitle();
        period = d->findChild<QComboBox*>(QStringLiteral("ComboBox_type"))->currentText();
    });
    QWidget stockIn;
    OpenSellWindow(&stockIn);
    EXPECT_EQ(caption, QStringLiteral("营业分析统计"));
    EXPECT_EQ(period, QStringLiteral("日"));
    // No dialog remains as a child of the widget passed as parent once OpenSellWindow returns.
    EXPECT_TRUE(stockIn.findChildren<QDialog*>().isEmpty());
}
