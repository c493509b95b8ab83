#include "app/Session.h"
#include "app/UnitBusiness.h"
#include "app/UnitMain.h"
#include "tests/support/Fixture.h"

#include <QMouseEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>

using testing_support::KovoraTest;
using testing_support::Message;

class MainWindow : public KovoraTest
{
protected:
    QStringList tabs() const
    {
        QStringList names;
        for (int i = 0; i < window.documents->count(); ++i)
            names.append(window.documents->tabText(i));
        return names;
    }
    TFormMain window;
};

TEST_F(MainWindow, ToolbarAndStatusBar)
{
    EXPECT_EQ(window.dxBarLargeButton3->text(), " 商      盟  ");
    EXPECT_EQ(window.dxBarLargeButton6->text(), "交 换 班");
    EXPECT_EQ(window.dxBarLargeButton2->text(), "我的工作台");
    EXPECT_EQ(window.panelText(0), "当前版本:2.6.1");
    EXPECT_EQ(window.panelText(1), "当前用户名:");
}

TEST_F(MainWindow, WorkbenchOpensWhatTheRoleAllows)
{
    const struct
    {
        const char* role;
        QStringList tabs;
    } cases[] = {
        {"boss", {"收银台", "入库数据管理"}}, {"pay", {"收银台"}}, {"enter", {"入库数据管理"}}, {"", {}}};
    for (const auto& c : cases) {
        TFormMain main;
        CurrentRole = c.role;
        platform.toaster.toasts.clear();
        main.Button1Click();
        QStringList names;
        for (int i = 0; i < main.documents->count(); ++i)
            names.append(main.documents->tabText(i));
        EXPECT_EQ(names, c.tabs) << c.role;
        ASSERT_FALSE(toasts().isEmpty());
        EXPECT_EQ(toasts()[0], Message("权限提示", QStringLiteral("当前您的权限:") + c.role));
    }
}

TEST_F(MainWindow, AnOpenCashierStopsTheWorkbench)
{
    CurrentRole = "boss";
    window.Button1Click();
    window.findChildWindow("入库数据管理")->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(tabs(), QStringList{"收银台"});
    window.Button1Click();
    EXPECT_EQ(tabs(), QStringList{"收银台"}); // no second cashier, and no stock-in either
    EXPECT_EQ(toasts().last(), Message("权限提示", "当前您的权限:boss"));
}

TEST_F(MainWindow, OnlyTheActiveTabHasACloseButtonAndMiddleClickCloses)
{
    CurrentRole = "boss";
    window.Button1Click();
    window.show();
    QTabBar* bar = window.documents->tabBar();
    const int active = window.documents->currentIndex();
    for (int i = 0; i < bar->count(); ++i)
        EXPECT_EQ(bar->tabButton(i, QTabBar::RightSide) != nullptr, i == active) << i;
    EXPECT_EQ(bar->tabRect(0).height(), 30);
    EXPECT_EQ(bar->tabRect(0).width(), 130);
    QTest::mouseClick(bar, Qt::MiddleButton, {}, bar->tabRect(0).center());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(tabs(), QStringList{"入库数据管理"});
}

TEST_F(MainWindow, BusinessPageOpensOnceWithItsToast)
{
    server.reply("alliance/index.html", "<h1>商盟</h1>");
    window.dxBarLargeButton3Click();
    window.dxBarLargeButton3Click();
    EXPECT_EQ(tabs(), QStringList{"商盟"});
    EXPECT_EQ(toasts(), QList<Message>({{"您好", "商盟已经开启"}}));
    EXPECT_EQ(server.requests(), QStringList{"/alliance/index.html?tdsourcetag=s_pctim_aiomsg"});
    auto* page = static_cast<TFormBusiness*>(window.findChildWindow("商盟"));
    EXPECT_TRUE(page->WebBrowser1->toPlainText().contains("商盟"));
    page->scGPButton_fukuan->click();
    window.dxStatusBarPanels2Click();
    EXPECT_EQ(platform.shell.opened,
              QStringList({server.baseUrl() + "alliance/index.html", server.baseUrl() + "site/xz.html"}));
}

// Links on the alliance page: the site's own pages open in the page, other web addresses in the
// default browser, anything else does nothing.
TEST_F(MainWindow, BusinessPageLinksOpen)
{
    server.reply("alliance/index.html",
                 R"(<a href="shops.html">商户</a> <a href="https://example.com/x">外部</a>)");
    server.reply("alliance/shops.html", "<h1>商户列表</h1>");
    window.dxBarLargeButton3Click();
    auto* page = static_cast<TFormBusiness*>(window.findChildWindow("商盟"));
    const struct
    {
        const char* link;
        const char* request; // nullptr = none
        const char* opened;  // nullptr = none
    } cases[] = {
        {"shops.html", "/alliance/shops.html", nullptr},
        {"https://example.com/x", nullptr, "https://example.com/x"},
        {"javascript:alert(1)", nullptr, nullptr},
        {"file:///etc/passwd", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        server.clearRequests();
        platform.shell.opened.clear();
        Q_EMIT page->WebBrowser1->anchorClicked(QUrl(QString::fromLatin1(c.link)));
        EXPECT_EQ(server.requests(), c.request ? QStringList{c.request} : QStringList{}) << c.link;
        EXPECT_EQ(platform.shell.opened, c.opened ? QStringList{c.opened} : QStringList{}) << c.link;
    }
    EXPECT_TRUE(page->WebBrowser1->toPlainText().contains("商户列表"));
}

TEST_F(MainWindow, NoticeTimerClearsTheNotice)
{
    window.Timer1Timer();
    EXPECT_EQ(window.panelText(3), "");
}
