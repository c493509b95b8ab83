/*
 * Exercises the member window TFormVip against scripted test servers: each case points
 * ServerBaseUrl at a server, scripts replies, fills the form's fields, presses a button, then
 * compares the recorded requests, the captured toasts and message boxes, and the points label. The
 * fixture signs the owner in online with role "boss"; later tests re-sign as staff or standalone
 * to check which operations are refused. Redeem and set both query the points first and may then
 * write. Empty fields, missing rights and unparsable replies stop before any further request.
 */
#include "app/Session.h"
#include "checkout/CheckoutValues.h"
#include "members/MemberPoints.h"
#include "members/UnitVip.h"
#include "services/Errors.h"
#include "services/uGetDataThread.h"
#include "tests/support/Fixture.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <optional>

using testing_support::KovoraTest;
using testing_support::Message;

namespace {

// Both numbers appear in every expected request, as phone and viphone, so target() can predict the
// exact request text.
const QString kOwner = QStringLiteral("13812345678");
const QString kMember = QStringLiteral("13900001111");

// Builds the request path a server should record: the fixed query is always phone, shop_id=1 and
// viphone, and tail is appended unchanged, so target("pcSetIntegral", "&integral=70") ends in
// "&integral=70".
QString target(const QString& endpoint, const QString& tail = {})
{
    return QStringLiteral("/%1?phone=%2&shop_id=1&viphone=%3").arg(endpoint, kOwner, kMember) + tail;
}

// points is inserted unquoted, so callers choose between a JSON string ("\"35.5\"") and a JSON
// number ("12"); the tests expect the form to accept both.
std::string pointsReply(const std::string& points)
{
    return R"({"status":"200","msg":{"inttegral":)" + points + "}}";
}

// Every expected toast or box here uses this caption except the permission refusals, which are
// written out in full.
Message tip(const QString& text)
{
    return {QStringLiteral("提示"), text};
}

} // namespace

// form is a member, so it is built before the constructor body signs in;
// StandaloneRefusesEveryOperation shows that the form's rights follow the session current at click
// time.
class Vip : public KovoraTest
{
protected:
    Vip() { signInOnline(kOwner, QStringLiteral("boss")); }

    TFormVip form;
};

// Points are text in and text out. 10.5 minus 3 gives "7.5" with the decimal kept, an exact
// balance gives "0", overdrawing gives nullopt rather than a negative value, and non-numeric text
// throws ConvertError.
TEST_F(Vip, PointsArithmeticKeepsDecimalsAndRefusesMoreThanHeld)
{
    EXPECT_EQ(memberpoints::PointsAfterRedeem(QStringLiteral("100"), QStringLiteral("30")),
              QStringLiteral("70"));
    EXPECT_EQ(memberpoints::PointsAfterRedeem(QStringLiteral("10.5"), QStringLiteral("3")),
              QStringLiteral("7.5"));
    EXPECT_EQ(memberpoints::PointsAfterRedeem(QStringLiteral("30"), QStringLiteral("30")),
              QStringLiteral("0"));
    EXPECT_EQ(memberpoints::PointsAfterRedeem(QStringLiteral("30"), QStringLiteral("31")), std::nullopt);
    EXPECT_THROW(memberpoints::PointsAfterRedeem(QStringLiteral("很多"), QStringLiteral("3")), ConvertError);
}

// Add, find and delete send one request each; the status decides the toast.
TEST_F(Vip, SingleRequestOperationsReportEachStatus)
{
    // One case is one press of one button against a server scripted only for that button's
    // endpoint.
    struct Case
    {
        const char* endpoint;
        std::optional<std::string> reply; // none = the server does not answer
        QString toast;
        QString label;
    };
    // Add and delete report failures as 服务器连接失败, while query adds "!". A reply with msg but no
    // status counts as a failure. Delete accepts status 200 as a JSON number. Only a successful
    // query changes the label.
    const QList<Case> cases = {
        {"pcSetAddUser", R"({"status":"200"})", QStringLiteral("会员添加成功"), {}},
        {"pcSetAddUser", R"({"status":"401"})", QStringLiteral("会员已存在,添加失败"), {}},
        {"pcSetAddUser", R"({"status":"500"})", QStringLiteral("服务器连接失败"), {}},
        {"pcSetAddUser", std::nullopt, QStringLiteral("服务器连接失败"), {}},
        {"pcIntegralQuery", pointsReply("\"35.5\""), QStringLiteral("当前会员的积分值:35.5"),
         QStringLiteral("当前会员的积分值:35.5")},
        {"pcIntegralQuery", pointsReply("12"), QStringLiteral("当前会员的积分值:12"),
         QStringLiteral("当前会员的积分值:12")},
        {"pcIntegralQuery", R"({"status":"401"})", QStringLiteral("会员查询失败,会员不存在!"), {}},
        {"pcIntegralQuery", R"({"msg":"x"})", QStringLiteral("服务器连接失败!"), {}},
        {"pcIntegralQuery", std::nullopt, QStringLiteral("服务器连接失败!"), {}},
        {"pcSetDelUser", R"({"status":200})", QStringLiteral("会员删除成功"), {}},
        {"pcSetDelUser", R"({"status":"401"})", QStringLiteral("会员删除失败"), {}},
        {"pcSetDelUser", std::nullopt, QStringLiteral("服务器连接失败"), {}},
    };
    // A fresh server and a fresh form for each case keep earlier replies, requests and label text
    // out of the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.endpoint) + " " + c.reply.value_or("(no reply)"));
        testing_support::TestServer fresh;
        ServerBaseUrl = fresh.baseUrl();
        // An endpoint left unscripted gets no answer; these are the nullopt cases.
        if (c.reply)
            fresh.reply(c.endpoint, *c.reply);
        // Toasts collect on the fixture's platform across cases, so they are emptied first.
        platform.toaster.toasts.clear();
        TFormVip vip;
        // All three fields hold the member, so whichever button is pressed passes its empty-field
        // check.
        vip.edt_tianjia->setText(kMember);
        vip.edt_chazhao->setText(kMember);
        vip.edt_shanchu->setText(kMember);
        const QString endpoint = QString::fromLatin1(c.endpoint);
        if (endpoint == u"pcSetAddUser")
            vip.btn_tianjia->click();
        else if (endpoint == u"pcIntegralQuery")
            vip.btn_chazhao->click();
        else
            vip.btn_shanchu->click();
        // Exactly one request, carrying no parameters beyond the fixed query.
        EXPECT_EQ(fresh.requests(), QStringList{target(endpoint)});
        EXPECT_EQ(toasts(), QList<Message>{tip(c.toast)});
        // The label starts at "当前会员的积分值:0" and keeps it unless a query succeeded.
        EXPECT_EQ(vip.lbl_jifen->text(), c.label.isEmpty() ? QStringLiteral("当前会员的积分值:0") : c.label);
    }
}

// Redeem queries the points, subtracts the amount and writes the rest back. For example, with 100
// held, redeeming 30 sends integral=70 and the label shows 70.
TEST_F(Vip, RedeemQueriesThenWritesThePointsLeft)
{
    struct Case
    {
        std::optional<std::string> query;
        QString amount;
        std::optional<std::string> update;
        QString sentIntegral; // empty = no update request
        QList<Message> toasts;
        QString label;
    };
    // Expectations by case: overdrawing 31 from 30 sends no write; query status 401 and 500 give
    // the same "not registered" toast; no query reply is silent. A refused write still sends 15
    // but leaves the label at 0; an unanswered write leaves no toast and ends the label in "?".
    const QList<Case> cases = {
        {pointsReply("\"100\""),
         QStringLiteral("30"),
         R"({"status":"200"})",
         QStringLiteral("70"),
         {tip(QStringLiteral("会员积分兑换成功!"))},
         QStringLiteral("70")},
        {pointsReply("10.5"),
         QStringLiteral("3"),
         R"({"status":"200"})",
         QStringLiteral("7.5"),
         {tip(QStringLiteral("会员积分兑换成功!"))},
         QStringLiteral("7.5")},
        {pointsReply("\"30\""),
         QStringLiteral("30"),
         R"({"status":"200"})",
         QStringLiteral("0"),
         {tip(QStringLiteral("会员积分兑换成功!"))},
         QStringLiteral("0")},
        {pointsReply("\"30\""),
         QStringLiteral("31"),
         R"({"status":"200"})",
         {},
         {tip(QStringLiteral("兑换值 > 剩余积分值!"))},
         QStringLiteral("0")},
        {R"({"status":"401"})",
         QStringLiteral("5"),
         R"({"status":"200"})",
         {},
         {tip(QStringLiteral("会员不存在,请注册后操作!"))},
         QStringLiteral("0")},
        {R"({"status":"500"})",
         QStringLiteral("5"),
         R"({"status":"200"})",
         {},
         {tip(QStringLiteral("会员不存在,请注册后操作!"))},
         QStringLiteral("0")},
        {std::nullopt, QStringLiteral("5"), R"({"status":"200"})", {}, {}, QStringLiteral("0")},
        {pointsReply("\"20\""),
         QStringLiteral("5"),
         R"({"status":"401"})",
         QStringLiteral("15"),
         {tip(QStringLiteral("会员积分兑换失败!"))},
         QStringLiteral("0")},
        {pointsReply("\"20\""),
         QStringLiteral("5"),
         std::nullopt,
         QStringLiteral("15"),
         {},
         QStringLiteral("?")},
    };
    // The case is traced by the query reply and the amount, which together determine every
    // expectation.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.value_or("(no reply)") + " - " + c.amount.toStdString());
        testing_support::TestServer fresh;
        ServerBaseUrl = fresh.baseUrl();
        if (c.query)
            fresh.reply("pcIntegralQuery", *c.query);
        if (c.update)
            fresh.reply("pcSetIntegral", *c.update);
        platform.toaster.toasts.clear();
        TFormVip vip;
        vip.edt_chazhao->setText(kMember);
        vip.edt_duihuan->setText(c.amount);
        // Called directly rather than through click(), so an error it raises would reach the test.
        vip.btn_duihuanClick();
        // The query always comes first; the write is expected only when the case names the
        // integral it should carry.
        QStringList expected{target(QStringLiteral("pcIntegralQuery"))};
        if (!c.sentIntegral.isEmpty())
            expected.append(
                target(QStringLiteral("pcSetIntegral"), QStringLiteral("&integral=") + c.sentIntegral));
        EXPECT_EQ(fresh.requests(), expected);
        EXPECT_EQ(toasts(), c.toasts);
        EXPECT_EQ(vip.lbl_jifen->text(), QStringLiteral("当前会员的积分值:") + c.label);
    }
}

// The wanted value is compared as text with the queried one. Equal "10" and "10" sends nothing and
// toasts 积分已经设置成功, while "10.0" against "10" differs as text and is written.
TEST_F(Vip, SetComparesThePointsAsTextAndSendsOnlyAChange)
{
    struct Case
    {
        std::optional<std::string> query;
        QString wanted;
        std::optional<std::string> update;
        bool sent;
        QList<Message> toasts;
        QList<Message> boxes;
        QString label;
    };
    // Query status 401 is reported in a message box rather than a toast. Query status 500, or no
    // query reply, is silent. A refused write leaves the label at 0; an unanswered one ends it in
    // "?".
    const QList<Case> cases = {
        {pointsReply("\"10\""),
         QStringLiteral("10"),
         R"({"status":"200"})",
         false,
         {tip(QStringLiteral("积分已经设置成功"))},
         {},
         QStringLiteral("10")},
        {pointsReply("\"10.0\""),
         QStringLiteral("10"),
         R"({"status":"200"})",
         true,
         {tip(QStringLiteral("会员积分设置成功!"))},
         {},
         QStringLiteral("10")},
        {pointsReply("\"3\""),
         QStringLiteral("10"),
         R"({"status":"500"})",
         true,
         {tip(QStringLiteral("会员积分设置失败!"))},
         {},
         QStringLiteral("0")},
        {pointsReply("\"3\""), QStringLiteral("10"), std::nullopt, true, {}, {}, QStringLiteral("?")},
        {R"({"status":"401"})",
         QStringLiteral("10"),
         R"({"status":"200"})",
         false,
         {},
         {tip(QStringLiteral("会员不存在,请注册后操作!"))},
         QStringLiteral("0")},
        {R"({"status":"500"})",
         QStringLiteral("10"),
         R"({"status":"200"})",
         false,
         {},
         {},
         QStringLiteral("0")},
        {std::nullopt, QStringLiteral("10"), R"({"status":"200"})", false, {}, {}, QStringLiteral("0")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.value_or("(no reply)") + " - " + c.wanted.toStdString());
        testing_support::TestServer fresh;
        ServerBaseUrl = fresh.baseUrl();
        if (c.query)
            fresh.reply("pcIntegralQuery", *c.query);
        if (c.update)
            fresh.reply("pcSetIntegral", *c.update);
        // Set reports through both toasts and boxes, so both lists are emptied for each case.
        platform.toaster.toasts.clear();
        platform.messages.boxes.clear();
        TFormVip vip;
        vip.edt_chazhao->setText(kMember);
        vip.edt_shezhi->setText(c.wanted);
        vip.btn_shezhiClick();
        QStringList expected{target(QStringLiteral("pcIntegralQuery"))};
        if (c.sent)
            expected.append(target(QStringLiteral("pcSetIntegral"), QStringLiteral("&integral=") + c.wanted));
        EXPECT_EQ(fresh.requests(), expected);
        EXPECT_EQ(toasts(), c.toasts);
        EXPECT_EQ(boxes(), c.boxes);
        EXPECT_EQ(vip.lbl_jifen->text(), QStringLiteral("当前会员的积分值:") + c.label);
    }
}

// Add and delete report an empty field as toasts, while redeem and set use boxes. With no member,
// set shows the same box text as redeem. Once the member is filled, redeem complains about the
// amount and set about the value. Checks are in press order.
TEST_F(Vip, EmptyFieldsAreReportedBeforeAnyRequest)
{
    form.btn_tianjiaClick();
    form.btn_duihuanClick(); // no member
    form.btn_shezhiClick();
    form.btn_shanchuClick();
    form.edt_chazhao->setText(kMember);
    form.btn_duihuanClick(); // no amount
    form.btn_shezhiClick();  // no value
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(toasts(), (QList<Message>{tip(QStringLiteral("填写输入框再次添加!")),
                                        tip(QStringLiteral("填写查找输入框再次删除!"))}));
    EXPECT_EQ(boxes(), (QList<Message>{tip(QStringLiteral("填写查找输入框再次兑换!")),
                                       tip(QStringLiteral("填写查找输入框再次兑换!")),
                                       tip(QStringLiteral("填写兑换输入框")),
                                       tip(QStringLiteral("填写设置积分输入框"))}));
}

// Roles "pay" and "enter" may add, find and redeem, but set and delete are refused with a specific
// toast before any request.
TEST_F(Vip, StaffMayAddFindAndRedeemButNotSetOrDelete)
{
    for (const QString& role : {QStringLiteral("pay"), QStringLiteral("enter")}) {
        SCOPED_TRACE(role.toStdString());
        signInOnline(kOwner, role);
        // The fixture's server keeps requests across roles, so it is emptied per role before
        // counting.
        server.clearRequests();
        platform.toaster.toasts.clear();
        server.reply("pcIntegralQuery", pointsReply("\"8\""));
        server.reply("pcSetIntegral", R"({"status":"200"})");
        server.reply("pcSetAddUser", R"({"status":"200"})");
        TFormVip vip;
        // Amount and value get "2"; the member fields get kMember.
        for (QLineEdit* edit :
             {vip.edt_tianjia, vip.edt_chazhao, vip.edt_duihuan, vip.edt_shezhi, vip.edt_shanchu})
            edit->setText(edit == vip.edt_duihuan || edit == vip.edt_shezhi ? QStringLiteral("2") : kMember);
        vip.btn_shezhiClick();
        vip.btn_shanchuClick();
        EXPECT_TRUE(server.requests().isEmpty());
        EXPECT_EQ(toasts(),
                  (QList<Message>{{QStringLiteral("权限不足"), QStringLiteral("您的权限无法进行积分设置")},
                                  {QStringLiteral("权限不足"), QStringLiteral("您的权限无法进行会员删除")}}));
        vip.btn_tianjiaClick();
        vip.btn_chazhaoClick();
        vip.btn_duihuanClick();
        // Four requests are add, find, and redeem's query plus its write. 8 held minus 2 redeemed
        // leaves 6 on the label.
        EXPECT_EQ(server.requests().size(), 4);
        EXPECT_EQ(vip.lbl_jifen->text(), QStringLiteral("当前会员的积分值:6"));
    }
}

// Standalone sign-in refuses all five buttons with one generic toast each, and nothing is sent.
TEST_F(Vip, StandaloneRefusesEveryOperation)
{
    signInStandalone();
    for (QLineEdit* edit :
         {form.edt_tianjia, form.edt_chazhao, form.edt_duihuan, form.edt_shezhi, form.edt_shanchu})
        edit->setText(QStringLiteral("5"));
    for (QPushButton* button :
         {form.btn_tianjia, form.btn_chazhao, form.btn_duihuan, form.btn_shezhi, form.btn_shanchu})
        button->click();
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(toasts(),
              QList<Message>(5, {QStringLiteral("权限不足"), QStringLiteral("您的权限无法进行此操作")}));
}

// A points value that is not a number makes the direct call throw ConvertError after the query,
// with no write sent. A real mouse click on the shown form instead ends in one message box that
// carries the non-JSON body, and no toast.
TEST_F(Vip, BadRepliesReachTheErrorDisplayAndSendNothingMore)
{
    server.reply("pcIntegralQuery", pointsReply("\"很多\""));
    server.reply("pcSetIntegral", R"({"status":"200"})");
    form.edt_chazhao->setText(kMember);
    form.edt_duihuan->setText(QStringLiteral("3"));
    EXPECT_THROW(form.btn_duihuanClick(), ConvertError);
    EXPECT_EQ(server.requests(), QStringList{target(QStringLiteral("pcIntegralQuery"))});

    server.reply("pcSetAddUser", "<html>502 Bad Gateway</html>");
    form.edt_tianjia->setText(kMember);
    form.show();
    QTest::mouseClick(form.btn_tianjia, Qt::LeftButton);
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_TRUE(boxes()[0].second.contains(QStringLiteral("502 Bad Gateway")));
    EXPECT_TRUE(toasts().isEmpty());
}

// Typing "13a9 .-8" keeps only the digits, giving 1398, and Backspace removes the 8, leaving
// "139". Return and Enter send nothing and leave the form open. Inserting "12ab" over a selection
// is refused whole, so the text stays "139" rather than becoming "12".
TEST_F(Vip, EditsTakeDigitsOnlyAndEnterDoesNothing)
{
    server.reply("pcSetAddUser", R"({"status":"200"})");
    form.show();
    for (QLineEdit* edit :
         {form.edt_tianjia, form.edt_chazhao, form.edt_duihuan, form.edt_shezhi, form.edt_shanchu}) {
        QTest::keyClicks(edit, QStringLiteral("13a9 .-8"));
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClick(edit, Qt::Key_Return);
        QTest::keyClick(edit, Qt::Key_Enter);
        EXPECT_EQ(edit->text(), QStringLiteral("139"));
        edit->selectAll();
        edit->insert(QStringLiteral("12ab")); // pasted text is held to digits too
        EXPECT_EQ(edit->text(), QStringLiteral("139"));
    }
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(toasts().isEmpty());
    EXPECT_TRUE(form.isVisible());
}

// Keys as X11 delivers them: Delete deletes and Tab moves on in every member field.
TEST_F(Vip, DeleteAndTabWorkInEveryField)
{
    form.show();
    const QList<QLineEdit*> edits{form.edt_tianjia, form.edt_chazhao, form.edt_duihuan, form.edt_shezhi,
                                  form.edt_shanchu};
    // Delete at cursor 0 removes the leading 1. Tab must move focus out of the field.
    for (QLineEdit* edit : edits) {
        edit->setText(QStringLiteral("13900001111"));
        edit->setCursorPosition(0);
        // x11Key sends the key with the non-digit text X11 attaches, so the digit filter must not
        // swallow Delete or Tab.
        testing_support::x11Key(edit, Qt::Key_Delete, QStringLiteral("\x7f"));
        EXPECT_EQ(edit->text(), QStringLiteral("3900001111")) << edit->objectName().toStdString();
        edit->setFocus();
        testing_support::x11Key(edit, Qt::Key_Tab, QStringLiteral("\t"));
        EXPECT_NE(form.focusWidget(), edit) << edit->objectName().toStdString();
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

// OpenVipWindow shows the window modally over the cart. While the window is open, the Space
// checkout key is disabled; it is enabled again once the window closes, and the dialog is then
// freed.
TEST_F(Vip, OpensOverTheCartWithSpaceCheckoutHeld)
{
    QWidget cart;
    QString caption, label;
    // Starts at -1 so a step that never ran cannot pass as 0.
    int keyWhileOpen = -1;
    // Steps run while the modal dialog is showing; done() closes it, which is when the key must be
    // given back.
    platform.modal.steps.append([&](QDialog* d) {
        caption = d->windowTitle();
        label = d->findChild<QLabel*>(QStringLiteral("lbl_jifen"))->text();
        keyWhileOpen = CheckoutKeyEnabled;
        d->done(QDialog::Accepted);
        EXPECT_EQ(CheckoutKeyEnabled, 1); // closing gives Space back at once
    });
    OpenVipWindow(&cart);
    EXPECT_EQ(platform.modal.shown, QStringList{QStringLiteral("TFormVip")});
    EXPECT_EQ(caption, QStringLiteral("会员管理"));
    EXPECT_EQ(label, QStringLiteral("当前会员的积分值:0"));
    EXPECT_EQ(keyWhileOpen, 0);
    EXPECT_EQ(CheckoutKeyEnabled, 1);
    EXPECT_TRUE(cart.findChildren<QDialog*>().isEmpty()); // freed
}
