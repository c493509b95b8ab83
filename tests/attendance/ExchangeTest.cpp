/*
 * Tests for the attendance window (TFormExchange), each driving the real window against a local
 * test server and recording what it shows through the fixture's fake platform: modal steps,
 * toasts, message boxes and the program's end request. Each table case makes a fresh TestServer
 * and points the global ServerBaseUrl at it, so `requests()` holds only that case's calls. A case
 * then sets a canned reply or none, clicks a button and checks the request sent, the clock-state
 * label, its colour, the toasts and the boxes.
 */
#include "app/Session.h"
#include "attendance/UnitExchange.h"
#include "platform/ReportList.h"
#include "services/Errors.h"
#include "services/uGetDataThread.h"
#include "tests/support/Fixture.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

using testing_support::KovoraTest;
using testing_support::Message;

namespace {

// Signed-in phone number; it appears as `phone=` in every expected request.
const QString kUser = QStringLiteral("13812345678");
// Toast expected when the server sends no reply at all (the `std::nullopt` cases).
const Message kNoReply{QStringLiteral("连接异常"), QStringLiteral("异常状态")};
// Toast expected when a reply parses but lacks the field the handler reads, e.g.
// `{"status":"200"}` to pcSaleClick (no is_sign) or `{"msg":"x"}` to pcGoClick (no status).
const Message kNoKey{QStringLiteral("连接异常"), QStringLiteral("打卡状态查询失败")};

// Red is detected by searching the label's style sheet text for "color: red"; the cases pair red
// with the clocked-in state.
bool isRed(const QLabel* label)
{
    return label->styleSheet().contains(QStringLiteral("color: red"));
}

} // namespace

// `form` is a member, so it is constructed before this constructor's body signs in; a test that
// signs in as another role calls `prepareForUser` on it.
class Exchange : public KovoraTest
{
protected:
    Exchange() { signInOnline(kUser, QStringLiteral("pay")); }

    // Opens the window as the main window's toolbar does and keeps what the open window showed.
    struct Seen
    {
        QString caption, state;
        bool red = false;
        bool ownerControls = false;
    };
    // The queued modal step runs when OpenAttendance shows the dialog and copies its state into
    // `seen`. The throwaway `main` is the parent, and the check that it has no QDialog children is
    // made after OpenAttendance returns.
    Seen open()
    {
        Seen seen;
        platform.modal.steps.append([&seen](QDialog* d) {
            auto* w = static_cast<TFormExchange*>(d);
            seen.caption = w->windowTitle();
            seen.state = w->Label_daka->text();
            seen.red = isRed(w->Label_daka);
            // True only when all three owner controls are enabled at once.
            seen.ownerControls = w->cbb_chaxun->isEnabled() && w->Button_kaishichaxun->isEnabled() &&
                                 w->Button_mingdan->isEnabled();
        });
        QWidget main;
        OpenAttendance(&main);
        EXPECT_TRUE(main.findChildren<QDialog*>().isEmpty());
        return seen;
    }

    // Each row's cells are joined with '|', so a record gives "1|2026-05-19|08:58:02|18:01:44",
    // and a null logout time gives an empty last field.
    QStringList rows() const
    {
        QStringList out;
        for (int r = 0; r < form.lv_old_date->rowCount(); ++r)
            out.append(form.lv_old_date->rowTexts(r).join(u'|'));
        return out;
    }

    TFormExchange form;
};

TEST_F(Exchange, OpeningShowsTodaysClockStatusAndTheOwnersControls)
{
    struct Case
    {
        const char* role;
        std::optional<std::string> reply;
        QString state;
        bool red;
        QList<Message> toasts;
    };
    // is_sign as the string "1" or the number 1 both mean clocked in. "0" means not clocked in. A
    // reply without is_sign adds kNoKey, and no reply adds kNoReply; in those cases the label
    // stays at not clocked in and is not red.
    const QList<Case> cases = {
        {"boss", R"({"is_sign":"1"})", QStringLiteral("打卡状态:已打卡"), true, {}},
        {"boss", R"({"is_sign":1,"status":"200"})", QStringLiteral("打卡状态:已打卡"), true, {}},
        {"pay", R"({"is_sign":"0"})", QStringLiteral("打卡状态:未打卡"), false, {}},
        {"enter", R"({"status":"200"})", QStringLiteral("打卡状态:未打卡"), false, {kNoKey}},
        {"pay", std::nullopt, QStringLiteral("打卡状态:未打卡"), false, {kNoReply}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.role) + " " + c.reply.value_or("(no reply)"));
        testing_support::TestServer fresh;
        ServerBaseUrl = fresh.baseUrl();
        if (c.reply)
            fresh.reply("pcSaleClick", *c.reply);
        // Signing in again with the case's role decides whether the owner controls come out
        // enabled.
        signInOnline(kUser, QString::fromLatin1(c.role));
        platform.toaster.toasts.clear();
        const Seen seen = open();
        EXPECT_EQ(fresh.requests(), QStringList{QStringLiteral("/pcSaleClick?phone=13812345678&shop_id=1")});
        EXPECT_EQ(seen.caption, QStringLiteral("交换班"));
        EXPECT_EQ(seen.state, c.state);
        EXPECT_EQ(seen.red, c.red);
        EXPECT_EQ(seen.ownerControls, QString::fromLatin1(c.role) == u"boss");
        EXPECT_EQ(toasts(), c.toasts);
    }
}

TEST_F(Exchange, ClockInMarksTheDayOnceDoneOrAlreadyDone)
{
    struct Case
    {
        std::optional<std::string> reply;
        QString state;
        bool red;
        QList<Message> toasts;
    };
    // Both 200 and 401 mark the day as clocked in. 500 shows the error state with a
    // clock-in-failed toast. A reply without status adds kNoKey, and no reply adds kNoReply,
    // leaving the state at not clocked in.
    const QList<Case> cases = {
        {R"({"status":"200"})", QStringLiteral("打卡状态:已打卡"), true, {}},
        {R"({"status":"401"})", QStringLiteral("打卡状态:已打卡"), true, {}},
        {R"({"status":"500"})",
         QStringLiteral("打卡状态:打卡错误"),
         false,
         {{QStringLiteral("连接异常"), QStringLiteral("打卡失败")}}},
        {R"({"msg":"x"})", QStringLiteral("打卡状态:未打卡"), false, {kNoKey}},
        {std::nullopt, QStringLiteral("打卡状态:未打卡"), false, {kNoReply}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.value_or("(no reply)"));
        testing_support::TestServer fresh;
        ServerBaseUrl = fresh.baseUrl();
        if (c.reply)
            fresh.reply("pcGoClick", *c.reply);
        platform.toaster.toasts.clear();
        TFormExchange w;
        w.Button_daka->click();
        EXPECT_EQ(fresh.requests(), QStringList{QStringLiteral("/pcGoClick?phone=13812345678&shop_id=1")});
        EXPECT_EQ(w.Label_daka->text(), c.state);
        EXPECT_EQ(isRed(w.Label_daka), c.red);
        EXPECT_EQ(toasts(), c.toasts);
    }
}

TEST_F(Exchange, ClockOutEndsTheProgramOnlyOnSuccess)
{
    // Toast added after every failed clock-out, after any kNoKey or kNoReply toast.
    const Message failed{QStringLiteral("下班打卡失败"), QStringLiteral("下班次数超出限制或数据连接异常!")};
    struct Case
    {
        std::optional<std::string> reply;
        bool ends;
        QList<Message> toasts;
    };
    const QList<Case> cases = {
        {R"({"status":"200"})", true, {}},
        {R"({"status":"401"})", false, {failed}},
        {R"({"msg":"none"})", false, {kNoKey, failed}},
        {std::nullopt, false, {kNoReply, failed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.value_or("(no reply)"));
        testing_support::TestServer fresh;
        ServerBaseUrl = fresh.baseUrl();
        if (c.reply)
            fresh.reply("pcLoginOut", *c.reply);
        platform.toaster.toasts.clear();
        platform.messages.boxes.clear();
        platform.lifecycle.requested = false;
        // Starts true so the check below fails if no box is ever shown; when the box appears, it
        // records whether the end had already been requested.
        bool endedWhileBoxOpen = true;
        platform.messages.onShow = [&](const QString&, const QString&) {
            endedWhileBoxOpen = platform.lifecycle.requested;
        };
        TFormExchange w;
        w.show();
        w.Button_exit->click();
        EXPECT_EQ(fresh.requests(), QStringList{QStringLiteral("/pcLoginOut?phone=13812345678&shop_id=1")});
        EXPECT_EQ(platform.lifecycle.requested, c.ends);
        EXPECT_EQ(w.isVisible(), !c.ends);
        EXPECT_EQ(toasts(), c.toasts);
        if (c.ends) {
            EXPECT_EQ(boxes(), (QList<Message>{{QStringLiteral("Kovora"), QStringLiteral("下班打卡成功")}}));
            EXPECT_FALSE(endedWhileBoxOpen); // the program ends once the box is closed
        } else {
            EXPECT_TRUE(boxes().isEmpty());
        }
    }
}

TEST_F(Exchange, OwnRecordsAreListedInReplyOrder)
{
    // The four clicks use these replies in order: two records, an empty list, 401, and a reply
    // with no status.
    server.replies(
        "pcQueryLog",
        {R"({"status":"200","phone":[{"date":"2026-05-19","login_time":"08:58:02","login_out_time":"18:01:44"},
                                               {"date":"2026-05-20","login_time":"09:01:10","login_out_time":null}]})",
         R"({"status":"200","phone":[]})", R"({"status":"401"})", R"({"phone":[]})"});
    // A stale row is added first, so the exact two-row result shows that the query clears the
    // table before filling it.
    form.lv_old_date->addRow({QStringLiteral("old")});
    form.Button_chaxun->click();
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("1|2026-05-19|08:58:02|18:01:44"),
                                   QStringLiteral("2|2026-05-20|09:01:10|")}));
    form.Button_chaxun->click();
    form.Button_chaxun->click();
    form.Button_chaxun->click();
    // Each of the three failing replies also leaves the table empty.
    EXPECT_EQ(form.lv_old_date->rowCount(), 0);
    // Toasts for the empty list, the 401 and the missing status, in click order.
    EXPECT_EQ(toasts(), (QList<Message>{{QStringLiteral("服务器异常"), QStringLiteral("用户查询为空")},
                                        {QStringLiteral("打卡记录提示"), QStringLiteral("无打卡记录")},
                                        kNoKey}));
    EXPECT_EQ(server.requests(), QStringList(4, QStringLiteral("/pcQueryLog?phone=13812345678&shop_id=1")));
}

TEST_F(Exchange, OwnerListsStaffAndTheirRecords)
{
    signInOnline(kUser, QStringLiteral("boss"));
    form.prepareForUser();
    // The replies are used in order: two staff phones, then an empty list, 401 and 500 for the
    // loop below.
    server.replies("pcGetSalePhone",
                   {R"({"status":"200","data":[{"phone":"13700000001"},{"phone":"13700000002"}]})",
                    R"({"status":"200","data":[]})", R"({"status":"401"})", R"({"status":"500"})"});
    server.reply("pcQueryLog", R"({"status":"200","phone":[{"date":"2026-05-20","login_time":"09:00:00",
                                                            "login_out_time":"17:00:00"}]})");
    // The typed text is replaced by the fetched list, and the box then shows the first phone.
    form.cbb_chaxun->setEditText(QStringLiteral("typed"));
    form.Button_mingdan->click();
    EXPECT_EQ(form.cbb_chaxun->count(), 2);
    EXPECT_EQ(form.cbb_chaxun->currentText(), QStringLiteral("13700000001"));
    // Choosing the second phone adds `queryphone=13700000002` to the usual query.
    form.cbb_chaxun->setCurrentIndex(1);
    form.Button_kaishichaxun->click();
    EXPECT_EQ(rows(), QStringList{QStringLiteral("1|2026-05-20|09:00:00|17:00:00")});
    EXPECT_EQ(server.requests().last(),
              QStringLiteral("/pcQueryLog?phone=13812345678&shop_id=1&queryphone=13700000002"));

    platform.toaster.toasts.clear();
    // Each failing reply empties the list and its edit text. The empty list, the 401 and the 500
    // give the three toasts below, in that order.
    for (int i = 0; i < 3; ++i) {
        form.cbb_chaxun->setEditText(QStringLiteral("typed"));
        form.Button_mingdan->click();
        EXPECT_EQ(form.cbb_chaxun->count(), 0);
        EXPECT_EQ(form.cbb_chaxun->currentText(), QString());
    }
    EXPECT_EQ(toasts(), (QList<Message>{{QStringLiteral("服务器异常"), QStringLiteral("用户查询为空")},
                                        {QStringLiteral("提示"), QStringLiteral("无记录")},
                                        {QStringLiteral("连接异常"), QStringLiteral("查询失败")}}));

    // Without a staff number nothing is asked.
    server.clearRequests();
    // With the combo box now empty, the query warns in a box, sends nothing and keeps the row from
    // the earlier query.
    form.Button_kaishichaxun->click();
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(boxes(),
              (QList<Message>{{QStringLiteral("警告"), QStringLiteral("客官您好,指定的查询号码不能为空!")}}));
    EXPECT_EQ(form.lv_old_date->rowCount(), 1);
}

// The body contains the word "status" but is not JSON. The handler throws JsonError before
// changing the label or adding any toast.
TEST_F(Exchange, ReplyThatIsNotJsonStopsTheHandler)
{
    server.reply("pcGoClick", "<html>status: down for maintenance</html>");
    EXPECT_THROW(form.Button_dakaClick(), JsonError);
    EXPECT_EQ(form.Label_daka->text(), QStringLiteral("打卡状态:未打卡"));
    EXPECT_TRUE(toasts().isEmpty());
}
