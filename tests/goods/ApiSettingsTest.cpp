#include "app/Session.h"
#include "services/UDm.h"
#include "services/uGetDataThread.h"
#include "settings/UnitApi.h"
#include "tests/support/Fixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <gtest/gtest.h>

using testing_support::KovoraTest;

class ApiSettings : public KovoraTest
{
protected:
    ApiSettings() { signInOnline(); }
};

TEST_F(ApiSettings, TheServerAddressIsShownAndWritten)
{
    WriteIniValue(ConfigPath, "url", "now", "http://10.0.0.5:8080/");
    WriteIniValue(ConfigPath, "printer", "label", "Zebra GK888t");
    TFormAPi window;
    EXPECT_EQ(window.windowTitle(), "接口设置");
    EXPECT_EQ(window.pages->count(), 1); // printers are chosen where they print
    EXPECT_EQ(window.lbl_current->text(), ServerBaseUrl);
    EXPECT_EQ(window.edt_url->text(), "http://10.0.0.5:8080/");

    window.edt_url->setText(" http://shop.example:9000 ");
    window.btn_saveClick();
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_EQ(ReadIniValue(ConfigPath, "url", "now"), "http://shop.example:9000/");
    EXPECT_EQ(ReadIniValue(ConfigPath, "printer", "label"), "Zebra GK888t"); // untouched
    if (!qEnvironmentVariableIsSet("KOVORA_SERVER_URL")) { // the next start uses the saved address
        EXPECT_EQ(ResolveServerBaseUrl(ConfigPath), "http://shop.example:9000/");
    }
}

TEST_F(ApiSettings, AnAddressThatIsNoWebAddressIsNotSaved)
{
    TFormAPi window;
    window.edt_url->setText("shop.example");
    window.btn_saveClick();
    EXPECT_EQ(boxes().size(), 1);
    EXPECT_EQ(ReadIniValue(ConfigPath, "url", "now"), "");
    EXPECT_NE(window.result(), QDialog::Accepted);
}

TEST_F(ApiSettings, TestConnectionAsksTheTypedAddress)
{
    TFormAPi window;
    window.edt_url->setText(server.baseUrl());
    server.reply("pcNotice", R"({"status":"200","data":[]})");
    window.btn_testClick();
    EXPECT_EQ(server.requests(), QStringList{"/pcNotice"});
    EXPECT_EQ(window.lbl_test->text(), "连接成功,服务器已应答");

    server.reply("pcNotice", "<html>proxy error</html>");
    window.btn_testClick();
    EXPECT_EQ(window.lbl_test->text(), "连接失败,服务器没有应答");

    window.edt_url->setText(server.baseUrl() + "nothing-here");
    window.btn_testClick();
    EXPECT_EQ(window.lbl_test->text(), "连接失败,服务器没有应答");
}

// The session goes only to the server that issued it: testing another address sends no credentials.
TEST_F(ApiSettings, TestingAnotherAddressSendsNoSession)
{
    signInOnline();
    SessionToken = QStringLiteral("s3cr3t");
    testing_support::TestServer other;
    other.reply("pcNotice", R"({"status":"200","data":[]})");
    server.reply("pcNotice", R"({"status":"200","data":[]})");
    TFormAPi window;
    window.edt_url->setText(other.baseUrl());
    window.btn_testClick();
    EXPECT_EQ(window.lbl_test->text(), "连接成功,服务器已应答");
    window.edt_url->setText(server.baseUrl());
    window.btn_testClick();
    EXPECT_EQ(other.authorizations(), QStringList{QString()});
    EXPECT_EQ(server.authorizations(), QStringList{"Bearer s3cr3t"});
}
