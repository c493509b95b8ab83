/*
 * Tests the main window through the shared fixture, which provides a fake server, toaster, shell
 * and clock. Each TEST_F builds a fresh TFormMain. The tests cover the toolbar and status-bar
 * texts, the workbench opening document tabs by CurrentRole, the tab bar's close buttons and
 * middle-click closing, the alliance page and where its links go, the notice timer, and how the
 * offline badge fits a narrow window. Before closed pages are counted, the tests flush posted
 * deferred deletions, so closed pages have left the tab widget.
 */
#include "app/OfflineResume.h"
#include "app/Session.h"
#include "app/UnitBusiness.h"
#include "app/UnitMain.h"
#include "platform/Widgets.h"
#include "tests/support/Fixture.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>

using namespace Qt::StringLiterals;

using testing_support::KovoraTest;
using testing_support::Message;

class MainWindow : public KovoraTest
{
protected:
    // Collects each tab's text in index order, so a comparison checks both which pages are open
    // and their order.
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
    EXPECT_EQ(window.dxBarLargeButton3->text(), u" 商      盟  "_s);
    EXPECT_EQ(window.dxBarLargeButton6->text(), u"交 换 班"_s);
    EXPECT_EQ(window.dxBarLargeButton2->text(), u"我的工作台"_s);
    EXPECT_EQ(window.panelText(0), u"当前版本:2.6.1"_s);
    EXPECT_EQ(window.panelText(1), u"当前用户名:"_s);
}

TEST_F(MainWindow, WorkbenchOpensWhatTheRoleAllows)
{
    // Each role with the tabs it must open, in order. The empty role opens none but still gets the
    // permission toast.
    const struct
    {
        const char* role;
        QStringList tabs;
    } cases[] = {{"boss", {u"收银台"_s, u"入库数据管理"_s}},
                 {"pay", {u"收银台"_s}},
                 {"enter", {u"入库数据管理"_s}},
                 {"", {}}};
    for (const auto& c : cases) {
        // A fresh window for each case keeps one role's tabs from carrying into the next, and
        // clearing toasts makes toasts()[0] this case's.
        TFormMain main;
        CurrentRole = QString::fromLatin1(c.role);
        platform.toaster.toasts.clear();
        main.Button1Click();
        QStringList names;
        for (int i = 0; i < main.documents->count(); ++i)
            names.append(main.documents->tabText(i));
        EXPECT_EQ(names, c.tabs) << c.role;
        ASSERT_FALSE(toasts().isEmpty());
        EXPECT_EQ(toasts()[0],
                  Message(u"权限提示"_s, QStringLiteral("当前您的权限:") + QString::fromLatin1(c.role)));
    }
}

TEST_F(MainWindow, AnOpenCashierStopsTheWorkbench)
{
    CurrentRole = u"boss"_s;
    window.Button1Click();
    window.findChildWindow(u"入库数据管理"_s)->close();
    // Delivers the deferred deletion so the closed stock-in page is gone before tabs() reads the
    // list.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(tabs(), QStringList{u"收银台"_s});
    // With the cashier still open, a second click must neither add another cashier nor reopen
    // stock-in, though it still toasts the role.
    window.Button1Click();
    EXPECT_EQ(tabs(), QStringList{u"收银台"_s}); // no second cashier, and no stock-in either
    EXPECT_EQ(toasts().last(), Message(u"权限提示"_s, u"当前您的权限:boss"_s));
}

TEST_F(MainWindow, OnlyTheActiveTabHasACloseButtonAndMiddleClickCloses)
{
    CurrentRole = u"boss"_s;
    window.Button1Click();
    window.show();
    QTabBar* bar = window.documents->tabBar();
    const int active = window.documents->currentIndex();
    // Exactly one tab, the current one, carries a right-side button.
    for (int i = 0; i < bar->count(); ++i)
        EXPECT_EQ(bar->tabButton(i, QTabBar::RightSide) != nullptr, i == active) << i;
    EXPECT_EQ(bar->tabRect(0).height(), 30);
    EXPECT_EQ(bar->tabRect(0).width(), 130);
    // A middle click at tab 0's centre closes the cashier, leaving only stock-in once deletions
    // are flushed.
    QTest::mouseClick(bar, Qt::MiddleButton, {}, bar->tabRect(0).center());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(tabs(), QStringList{u"入库数据管理"_s});
}

TEST_F(MainWindow, BusinessPageOpensOnceWithItsToast)
{
    server.reply("alliance/index.html", "<h1>商盟</h1>");
    window.dxBarLargeButton3Click();
    // The second click must not open another tab, request again or toast again.
    window.dxBarLargeButton3Click();
    EXPECT_EQ(tabs(), QStringList{u"商盟"_s});
    EXPECT_EQ(toasts(), QList<Message>({{u"您好"_s, u"商盟已经开启"_s}}));
    // The server request carries a query string, while the addresses handed to the shell below do
    // not.
    EXPECT_EQ(server.requests(), QStringList{u"/alliance/index.html?tdsourcetag=s_pctim_aiomsg"_s});
    auto* page = static_cast<TFormBusiness*>(window.findChildWindow(u"商盟"_s));
    EXPECT_TRUE(page->WebBrowser1->toPlainText().contains(u"商盟"_s));
    // The shell list expects this button's address first, then the status panel's site/xz.html.
    page->scGPButton_fukuan->click();
    window.dxStatusBarPanels2Click();
    EXPECT_EQ(platform.shell.opened, QStringList({server.baseUrl() + u"alliance/index.html"_s,
                                                  server.baseUrl() + u"site/xz.html"_s}));
}

// Links on the alliance page: the site's own pages open in the page, other web addresses in the
// default browser, anything else does nothing.
TEST_F(MainWindow, BusinessPageLinksOpen)
{
    server.reply("alliance/index.html",
                 R"(<a href="shops.html">商户</a> <a href="https://example.com/x">外部</a>)");
    server.reply("alliance/shops.html", "<h1>商户列表</h1>");
    window.dxBarLargeButton3Click();
    auto* page = static_cast<TFormBusiness*>(window.findChildWindow(u"商盟"_s));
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
    // Requests and shell openings are cleared per case, so each case sees only its own effects.
    for (const auto& c : cases) {
        server.clearRequests();
        platform.shell.opened.clear();
        Q_EMIT page->WebBrowser1->anchorClicked(QUrl(QString::fromLatin1(c.link)));
        EXPECT_EQ(server.requests(), c.request ? QStringList{QString::fromUtf8(c.request)} : QStringList{})
            << c.link;
        EXPECT_EQ(platform.shell.opened, c.opened ? QStringList{QString::fromUtf8(c.opened)} : QStringList{})
            << c.link;
    }
    // Only the first case loads a page. The later cases leave the browser showing the shop list.
    EXPECT_TRUE(page->WebBrowser1->toPlainText().contains(u"商户列表"_s));
}

TEST_F(MainWindow, NoticeTimerClearsTheNotice)
{
    // A single tick empties notice panel 3.
    window.Timer1Timer();
    EXPECT_EQ(window.panelText(3), u""_s);
}

// The offline badge's longest text fits a 1024-pixel window in full: the other panels give way,
// the user's name last.
TEST_F(MainWindow, TheOfflineBadgeFitsTheNarrowestWindow)
{
    window.resize(1024, 800);
    window.show();
    window.lbl_offline->setText(resume::ServerBackText(128));
    window.lbl_offline->show();
    // Lets layout run after show and the text change, so the widths below are final.
    QCoreApplication::processEvents();
    // The badge is at least as wide as its size hint and its right edge stays inside the window.
    EXPECT_GE(window.lbl_offline->width(), window.lbl_offline->sizeHint().width());
    EXPECT_LE(window.lbl_offline->mapTo(&window, window.lbl_offline->rect().bottomRight()).x(),
              window.width());
    // The user panel is found by its text prefix and must also keep its full width.
    for (const platform::ElidedLabel* panel : window.findChildren<platform::ElidedLabel*>())
        if (panel->text().startsWith(u"当前用户名"_s)) {
            EXPECT_GE(panel->width(), panel->sizeHint().width());
        }
}
