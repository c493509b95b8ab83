/*
 * Drives the interface settings window against the test server. The tests cover showing the server
 * address and saving it to the config file, refusing text that is not a web address, and the
 * connection test that asks pcNotice at the typed address. They also check that the session token
 * goes only to the signed-in server and that an address which does not answer is saved only after
 * confirmation. The fixture constructor signs in online before each test.
 */
#include "app/Session.h"
#include "services/ConfigFile.h"
#include "services/uGetDataThread.h"
#include "settings/UnitApi.h"
#include "tests/support/Fixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using testing_support::KovoraTest;

class ApiSettings : public KovoraTest
{
protected:
    // Signing in first gives each window a session and a current server address to compare
    // against.
    ApiSettings() { signInOnline(); }
};

TEST_F(ApiSettings, TheServerAddressIsShownAndWritten)
{
    // An unrelated printer key is seeded beside the address so the test can show that saving
    // touches only the url key.
    config::WriteIniValue(ConfigPath, u"url"_s, u"now"_s, u"http://10.0.0.5:8080/"_s);
    config::WriteIniValue(ConfigPath, u"printer"_s, u"label"_s, u"Zebra GK888t"_s);
    TFormAPi window;
    EXPECT_EQ(window.windowTitle(), u"接口设置"_s);
    EXPECT_EQ(window.pages->count(), 1); // printers are chosen where they print
    EXPECT_EQ(window.lbl_current->text(), ServerBaseUrl);
    EXPECT_EQ(window.edt_url->text(), u"http://10.0.0.5:8080/"_s);

    // On save the surrounding spaces are trimmed and a trailing slash is added, as the read-back
    // below expects.
    window.edt_url->setText(u" http://shop.example:9000 "_s);
    platform.messages.answers = {true}; // it does not answer now; saved all the same
    window.btn_saveClick();
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_EQ(config::ReadIniValue(ConfigPath, u"url"_s, u"now"_s), u"http://shop.example:9000/"_s);
    EXPECT_EQ(config::ReadIniValue(ConfigPath, u"printer"_s, u"label"_s), u"Zebra GK888t"_s); // untouched
    // The check is skipped when that environment variable is set, since the resolved address then
    // need not come from the file.
    if (!qEnvironmentVariableIsSet("KOVORA_SERVER_URL")) { // the next start uses the saved address
        EXPECT_EQ(ResolveServerBaseUrl(ConfigPath), u"http://shop.example:9000/"_s);
    }
}

TEST_F(ApiSettings, AnAddressThatIsNoWebAddressIsNotSaved)
{
    TFormAPi window;
    window.edt_url->setText(u"shop.example"_s);
    window.btn_saveClick();
    // Exactly one message box explains the refusal; nothing is written and the dialog is not
    // accepted.
    EXPECT_EQ(boxes().size(), 1);
    EXPECT_EQ(config::ReadIniValue(ConfigPath, u"url"_s, u"now"_s), u""_s);
    EXPECT_NE(window.result(), QDialog::Accepted);
}

TEST_F(ApiSettings, TestConnectionAsksTheTypedAddress)
{
    TFormAPi window;
    window.edt_url->setText(server.baseUrl());
    server.reply("pcNotice", R"({"status":"200","data":[]})");
    window.btn_testClick();
    EXPECT_EQ(server.requests(), QStringList{u"/pcNotice"_s});
    EXPECT_EQ(window.lbl_test->text(), u"连接成功,服务器已应答"_s);

    // A reply that is not the expected JSON counts as no answer, just like a path that does not
    // exist.
    server.reply("pcNotice", "<html>proxy error</html>");
    window.btn_testClick();
    EXPECT_EQ(window.lbl_test->text(), u"连接失败,服务器没有应答"_s);

    window.edt_url->setText(server.baseUrl() + u"nothing-here"_s);
    window.btn_testClick();
    EXPECT_EQ(window.lbl_test->text(), u"连接失败,服务器没有应答"_s);
}

// The session goes only to the server that issued it: testing another address sends no credentials.
TEST_F(ApiSettings, TestingAnotherAddressSendsNoSession)
{
    signInOnline();
    // A known token makes the Authorization header checkable on both servers.
    SessionToken = QStringLiteral("s3cr3t");
    testing_support::TestServer other;
    other.reply("pcNotice", R"({"status":"200","data":[]})");
    server.reply("pcNotice", R"({"status":"200","data":[]})");
    TFormAPi window;
    window.edt_url->setText(other.baseUrl());
    window.btn_testClick();
    EXPECT_EQ(window.lbl_test->text(), u"连接成功,服务器已应答"_s);
    window.edt_url->setText(server.baseUrl());
    window.btn_testClick();
    // The other server received one request with an empty authorization, and the signed-in server
    // received the bearer token.
    EXPECT_EQ(other.authorizations(), QStringList{QString()});
    EXPECT_EQ(server.authorizations(), QStringList{u"Bearer s3cr3t"_s});
}

// A wrong address cannot be saved by mistake: one that does not answer is saved only after a
// "yes", one that answers at once; "恢复默认地址" puts the default back.
TEST_F(ApiSettings, AnAddressIsSavedWhenItAnswersOrTheUserConfirmsAndTheDefaultCanBeRestored)
{
    server.reply("pcNotice", R"({"status":"200","data":[]})");
    const QString dead = u"http://127.0.0.1:1/"_s;
    struct Case
    {
        QString typed;
        bool answer; // to the question, when one is asked
        int questions;
        QString saved;
    };
    // The cases share one config file and run in order. After the second case the unreachable
    // address is saved, so the third case changes it and is tested. The fourth case types the
    // address that is already saved, so nothing is asked.
    const QList<Case> cases{
        {dead, false, 1, u""_s},
        {dead, true, 1, dead},
        {server.baseUrl(), false, 0, server.baseUrl()},
        {server.baseUrl(), false, 0, server.baseUrl()}, // unchanged: no test at all
    };
    for (const Case& c : cases) {
        platform.messages.questions.clear();
        platform.messages.answers = {c.answer};
        TFormAPi window;
        window.edt_url->setText(c.typed);
        window.btn_saveClick();
        ASSERT_EQ(platform.messages.questions.size(), c.questions) << c.typed.toStdString();
        if (c.questions > 0) {
            // The question names the address that was typed.
            EXPECT_TRUE(platform.messages.questions.first().second.contains(c.typed));
        }
        EXPECT_EQ(config::ReadIniValue(ConfigPath, u"url"_s, u"now"_s), c.saved) << c.typed.toStdString();
        // The dialog is accepted exactly when the typed text ended up saved.
        EXPECT_EQ(window.result() == QDialog::Accepted, c.saved == c.typed);
    }

    TFormAPi window;
    EXPECT_EQ(window.edt_url->text(), server.baseUrl());
    // Restoring the default empties the field and shows the built-in default address in the test
    // label; saving afterwards writes an empty value.
    window.btn_defaultClick();
    EXPECT_EQ(window.edt_url->text(), u""_s);
    EXPECT_TRUE(window.lbl_test->text().contains(ResolveServerBaseUrl(QString())));
    window.btn_saveClick();
    EXPECT_EQ(config::ReadIniValue(ConfigPath, u"url"_s, u"now"_s), u""_s);
}
