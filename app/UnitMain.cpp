/*
 * Builds the main window and runs start-up. The constructor lays out the toolbar, the tabbed
 * document area and the status bar. FormCreate then reads the configuration, runs the login window
 * modally, places and shows the window, fetches the server notice and applies the signed-in
 * identity; it returns false when the program should stop. Each child window (cashier, stock-in,
 * alliance page) sits in a scroll area inside one tab. Children are found by object name, so each
 * opens once, and a closed child takes its tab with it. The status bar holds four text panels, an
 * offline badge refreshed every second and on link changes, and a waiting label that follows the
 * input gate.
 */
#include "app/UnitMain.h"

#include "app/OfflineResume.h"
#include "app/Session.h"
#include "app/UnitBusiness.h"
#include "app/UnitLogin.h"
#include "attendance/UnitExchange.h"
#include "checkout/Outbox.h"
#include "checkout/UnitPay.h"
#include "goods/UnitEnter.h"
#include "platform/Artwork.h"
#include "platform/Guard.h"
#include "platform/InputGate.h"
#include "platform/Modal.h"
#include "platform/Platform.h"
#include "platform/Skin.h"
#include "platform/Widgets.h"
#include "services/ConfigFile.h"
#include "services/Errors.h"
#include "services/ServerApi.h"
#include "services/ServerLink.h"
#include "services/ServerReplies.h"
#include "services/UDm.h"
#include "services/uGetDataThread.h"

#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <memory>

TFormMain::TFormMain(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("TFormMain"));
    setWindowTitle(QStringLiteral("Kovora"));
    setContextMenuPolicy(Qt::NoContextMenu);
    buildToolBar();
    buildDocuments();
    buildStatusBar();
    // Created idle. FormCreate starts it with an hour's interval once the window is up, and each
    // tick clears the notice panel.
    Timer1 = new QTimer(this);
    connect(Timer1, &QTimer::timeout, this, platform::Guarded(this, &TFormMain::Timer1Timer));
}

TFormMain::~TFormMain()
{
    // Set first, so the handlers connected in showChild, which fire as child windows are destroyed
    // along with the main window, leave the tab widget alone.
    m_destroying = true;
}

void TFormMain::buildToolBar()
{
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("mainToolBar"));
    bar->setMovable(false);
    bar->setFloatable(false);
    // With the window's context menu turned off, this leaves the user no way to hide the toolbar.
    bar->toggleViewAction()->setEnabled(false);
    bar->setIconSize(QSize(32, 32));
    addToolBar(Qt::TopToolBarArea, bar);

    dxBarStatic1 = new QLabel(bar);
    dxBarStatic1->setFixedSize(200, 70);
    dxBarStatic1->setPixmap(artwork::logo(QSize(200, 70)));
    bar->addWidget(dxBarStatic1);
    // A fixed 400-pixel gap between the logo and the first large button.
    auto* dxBarStatic2 = new QWidget(bar);
    dxBarStatic2->setFixedWidth(400);
    dxBarStatic2->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    bar->addWidget(dxBarStatic2);

    QFont font(QStringLiteral("微软雅黑"));
    // Qt uses the first family it finds, so systems without 微软雅黑 fall back to Noto Sans CJK SC.
    font.setFamilies({QStringLiteral("微软雅黑"), QStringLiteral("Noto Sans CJK SC")});
    font.setBold(true);
    // Captures the font and the bar by reference. Each button is 120 × 70, with its white icon
    // above its caption.
    const auto largeButton = [&](const QString& caption, artwork::Glyph glyph) {
        auto* button = new QToolButton(bar);
        button->setText(caption);
        button->setIcon(artwork::icon(glyph, Qt::white));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setFixedSize(120, 70);
        button->setFont(font);
        return button;
    };
    dxBarLargeButton3 = largeButton(QStringLiteral(" 商      盟  "), artwork::Glyph::Alliance);
    dxBarLargeButton6 = largeButton(QStringLiteral("交 换 班"), artwork::Glyph::Shift);
    dxBarLargeButton2 = largeButton(QStringLiteral("我的工作台"), artwork::Glyph::Workbench);
    bar->addWidget(dxBarLargeButton3);
    bar->addWidget(dxBarLargeButton6);
    // The expanding spacer pushes the workbench button to the right edge of the bar.
    auto* stretch = new QWidget(bar);
    stretch->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(stretch);
    bar->addWidget(dxBarLargeButton2);

    connect(dxBarLargeButton3, &QToolButton::clicked, this,
            platform::Guarded(this, &TFormMain::dxBarLargeButton3Click));
    connect(dxBarLargeButton6, &QToolButton::clicked, this,
            platform::Guarded(this, &TFormMain::dxBarLargeButton6Click));
    connect(dxBarLargeButton2, &QToolButton::clicked, this,
            platform::Guarded(this, &TFormMain::Button1Click));
}

void TFormMain::buildStatusBar()
{
    // The panels share the bar (a status bar gives a panel without stretch only its least width),
    // each up to its width, the notice taking what is left; when the offline badge needs the room
    // they give way down to their least width, the user's name last.
    const int widths[4] = {200, 230, 230, QWIDGETSIZE_MAX};
    const int narrowest[4] = {150, 230, 120, 60};
    const artwork::Glyph icons[4] = {artwork::Glyph::Version, artwork::Glyph::User, artwork::Glyph::Site,
                                     artwork::Glyph::Notice};
    // With the Ignored policy, the layout gives each panel any width between its minimum and its
    // maximum, whatever the label's own size hint. Panel 0 can shrink from 200 to 150, panel 2
    // from 230 to 120 and the notice down to 60. Panel 1 has both limits at 230, so its width
    // stays fixed.
    for (int i = 0; i < 4; ++i) {
        auto* panel = new QWidget(statusBar());
        auto* row = new QHBoxLayout(panel);
        row->setContentsMargins(4, 0, 4, 0);
        row->setSpacing(4);
        auto* icon = new QLabel(panel);
        icon->setPixmap(artwork::icon(icons[i], platform::skin::TextSecondary).pixmap(16, 16));
        m_panels[i] = new platform::ElidedLabel(panel);
        row->addWidget(icon);
        row->addWidget(m_panels[i], 1);
        panel->setMinimumWidth(narrowest[i]);
        panel->setMaximumWidth(widths[i]);
        panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        statusBar()->addWidget(panel, 1);
    }
    setPanelText(0, QStringLiteral("当前版本:2.6.1"));
    setPanelText(1, QStringLiteral("当前用户名:"));
    // Panel 2 shows the site address; the event filter turns a click on it into opening the site.
    m_panels[2]->setCursor(Qt::PointingHandCursor);
    m_panels[2]->installEventFilter(this);
    setPanelText(3, QStringLiteral("Kovora —— 小超市的好帮手"));

    lbl_offline = new QLabel(statusBar());
    lbl_offline->setObjectName(QStringLiteral("lbl_offline"));
    lbl_offline->setStyleSheet(platform::skin::OfflineBadge());
    lbl_offline->setTextFormat(Qt::PlainText);
    lbl_offline->hide();
    statusBar()->addPermanentWidget(lbl_offline);
    connect(&serverlink::notifier(), &serverlink::Notifier::changed, this,
            platform::Guarded(this, &TFormMain::showLinkState));
    // The number of waiting reports grows with every sale while the server is away.
    auto* linkTimer = new QTimer(this);
    linkTimer->setInterval(1000);
    connect(linkTimer, &QTimer::timeout, this, platform::Guarded(this, &TFormMain::showLinkState));
    linkTimer->start();
    lbl_waiting = new QLabel(QStringLiteral("正在等待服务器应答…"), statusBar());
    lbl_waiting->setObjectName(QStringLiteral("lbl_waiting"));
    lbl_waiting->setStyleSheet(platform::skin::HintLabel());
    lbl_waiting->hide();
    statusBar()->addPermanentWidget(lbl_waiting);
    // The waiting label follows the gate only when the installed InputHold is an InputGate. It
    // copies the current state, then tracks waitingChanged. With any other hold it stays hidden.
    if (auto* gate = dynamic_cast<platform::InputGate*>(platform::slot<platform::InputHold>())) {
        lbl_waiting->setVisible(gate->waiting());
        connect(gate, &platform::InputGate::waitingChanged, lbl_waiting, &QWidget::setVisible);
    }
}

void TFormMain::showLinkState()
{
    // The badge shows only in network mode, with a connected DM, while the link is away.
    const bool away = serverlink::Away() && !IsStandalone() && DM && DM->connected();
    // Once a held session finds the server reachable again, the text changes to the server-back
    // message. Both texts carry the count of waiting reports. While the badge is hidden, its text
    // is left as it was.
    if (away)
        lbl_offline->setText(serverlink::Held() && serverlink::Reachable()
                                 ? resume::ServerBackText(outbox::WaitingCount())
                                 : outbox::OfflineStatusText(outbox::WaitingCount()));
    lbl_offline->setVisible(away);
}

namespace {

// Document tabs of one fixed size.
class DocumentTabBar final : public QTabBar
{
public:
    using QTabBar::QTabBar;

protected:
    // Every tab is 130 × 30 whatever its title; the minimum hint matches, so tabs never shrink
    // below that.
    QSize tabSizeHint(int) const override { return {130, 30}; }
    QSize minimumTabSizeHint(int) const override { return {130, 30}; }
};

class DocumentTabs final : public QTabWidget
{
public:
    // setTabBar is protected in QTabWidget, hence this subclass. It runs in the constructor,
    // before any tab is added.
    explicit DocumentTabs(QWidget* parent) : QTabWidget(parent) { setTabBar(new DocumentTabBar(this)); }
};

} // namespace

void TFormMain::buildDocuments()
{
    documents = new DocumentTabs(this);
    documents->setObjectName(QStringLiteral("documents"));
    documents->setDocumentMode(false);
    // Watched for middle-button releases, which close the tab's child window.
    documents->tabBar()->installEventFilter(this);
    setCentralWidget(documents);
    // Each change of tab moves the single close button to the new current tab.
    connect(documents, &QTabWidget::currentChanged, this,
            platform::Guarded(this, &TFormMain::updateCloseButtons));
}

QString TFormMain::panelText(int panel) const
{
    // Indexes 0 to 3 only; m_panels holds four labels and nothing checks the index.
    return m_panels[panel]->text();
}

void TFormMain::setPanelText(int panel, const QString& text)
{
    m_panels[panel]->setText(text);
}

bool TFormMain::eventFilter(QObject* watched, QEvent* event)
{
    // The release is consumed, so the label itself never sees it.
    if (watched == m_panels[2] && event->type() == QEvent::MouseButtonRelease) {
        dxStatusBarPanels2Click();
        return true;
    }
    if (watched == documents->tabBar() && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::MiddleButton) {
            // Off any tab, tabAt gives -1. widget(-1) is nullptr, so childWindowAt returns nullptr
            // and nothing closes; the middle release is still consumed. Other mouse buttons fall
            // through to the base class.
            const int index = documents->tabBar()->tabAt(mouse->position().toPoint());
            // With WA_DeleteOnClose set in showChild, closing deletes the child, and its destroyed
            // handler removes the tab.
            if (QWidget* child = childWindowAt(index))
                child->close();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// Only the active tab carries a close button.
void TFormMain::updateCloseButtons()
{
    QTabBar* bar = documents->tabBar();
    for (int i = 0; i < bar->count(); ++i) {
        if (QWidget* old = bar->tabButton(i, QTabBar::RightSide)) {
            bar->setTabButton(i, QTabBar::RightSide, nullptr);
            // deleteLater rather than delete, so no button is freed while Qt may still be
            // delivering one of its events.
            old->deleteLater();
        }
    }
    // With no tabs, currentIndex is -1 and childWindowAt returns nullptr, so no button is added.
    if (QWidget* child = childWindowAt(documents->currentIndex()))
        bar->setTabButton(documents->currentIndex(), QTabBar::RightSide, makeTabCloseButton(bar, child));
}

// The small "✕" on a tab that closes its child window.
QToolButton* TFormMain::makeTabCloseButton(QTabBar* bar, QWidget* child)
{
    auto* close = new QToolButton(bar);
    close->setObjectName(QStringLiteral("tabClose"));
    close->setText(QStringLiteral("✕"));
    close->setAutoRaise(true);
    close->setFixedSize(18, 18);
    close->setToolTip(QStringLiteral("关闭"));
    // Connected to the child window, not the tab. The child's destroyed handler from showChild
    // then removes the tab and its scroll area.
    connect(close, &QToolButton::clicked, child, &QWidget::close);
    return close;
}

QWidget* TFormMain::childWindowAt(int index) const
{
    // Tabs made by showChild hold a scroll area, so the child is its inner widget. Any other page
    // is returned as it is, and an index out of range gives nullptr.
    auto* scroll = qobject_cast<QScrollArea*>(documents->widget(index));
    return scroll ? scroll->widget() : documents->widget(index);
}

QWidget* TFormMain::findChildWindow(const QString& name) const
{
    // A linear search over the tabs. showChild set the object name to the tab's title, and the
    // first match wins.
    for (int i = 0; i < documents->count(); ++i)
        if (QWidget* child = childWindowAt(i); child && child->objectName() == name)
            return child;
    return nullptr;
}

void TFormMain::showChild(QWidget* child, const QString& name)
{
    // One name serves as the object name (which findChildWindow matches), the window title and the
    // tab text.
    child->setObjectName(name);
    child->setAttribute(Qt::WA_DeleteOnClose);
    child->setWindowTitle(name);
    // On a small screen a tab scrolls instead of making the main window taller than the screen.
    auto* scroll = new QScrollArea(documents);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(child);
    // A child closed by the user takes its tab with it; when the main window itself goes, its
    // tabs go with it anyway.
    connect(child, &QObject::destroyed, this, [this, scroll = QPointer<QScrollArea>(scroll)] {
        if (m_destroying || !scroll)
            return;
        // indexOf gives -1 when the scroll area is no longer a tab, and removeTab(-1) does
        // nothing.
        documents->removeTab(documents->indexOf(scroll));
        scroll->deleteLater();
    });
    documents->addTab(scroll, name);
    documents->setCurrentWidget(scroll);
    updateCloseButtons();
}

// Example: an area of 1920 × 1040 at the origin has room for 1040 × 840. Its centre is (959, 519),
// giving a 1024 × 800 window at (448, 120), not maximised. For 1366 × 728 the height 840 does not
// fit, so the size becomes 1024 × 688 at the area's top-left corner, maximised.
MainPlacement MainWindowPlacement(const QRect& available)
{
    const QSize preferred(1024, 800);
    // Room for the window manager's frame and title bar, which are not known before showing.
    const QSize frame(16, 40);
    if (available.width() >= preferred.width() + frame.width() &&
        available.height() >= preferred.height() + frame.height()) {
        QRect geometry(QPoint(), preferred);
        geometry.moveCenter(available.center());
        return {geometry, false};
    }
    const QSize size = preferred.boundedTo(available.size() - frame);
    // The window's position is its frame's, so the frame starts at the area's corner.
    return {QRect(available.topLeft(), size), true};
}

void TFormMain::placeOnScreen()
{
    // Falls back to the primary screen when the window has no screen yet.
    const QRect area = (screen() ? screen() : QGuiApplication::primaryScreen())->availableGeometry();
    const MainPlacement placement = MainWindowPlacement(area);
    // Size and position are set before maximising, so un-maximising returns to this geometry.
    resize(placement.geometry.size());
    move(placement.geometry.topLeft());
    if (placement.maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
}

bool TFormMain::FormCreate()
{
    // The configuration comes first: it sets ServerBaseUrl and the site panel before the login
    // window runs.
    if (!readConfiguration() || !signIn())
        return false;
    placeOnScreen();
    // On screen before the notice is asked for, so a slow server shows the window waiting.
    show();
    // A repeating hourly tick; Timer1Timer clears the notice, and nothing here fetches it again.
    Timer1->start(3600000);
    // Start-up runs outside the event loop's error display, so a broken notice reply is shown here.
    try {
        // Only KovoraError is caught; any other exception leaves FormCreate.
        fetchNotice();
    } catch (const KovoraError& error) {
        platform::showError(error.text());
    }
    // Last, so standalone mode's message box stands over the window that is already shown.
    applyIdentity();
    return true;
}

// The configuration file beside the program (made when missing) and the server it names.
bool TFormMain::readConfiguration()
{
    // The path is derived from the working directory.
    ConfigPath = ConfigPathFor(QDir::currentPath());
    try {
        // When the file cannot be made, the error is shown and start-up stops with false.
        config::EnsureFileExists(ConfigPath);
    } catch (const KovoraError& error) {
        platform::get<platform::MessageBoxes>().show(QStringLiteral("Kovora"), error.text());
        return false;
    }
    ServerBaseUrl = ResolveServerBaseUrl(ConfigPath);
    setPanelText(2, QStringLiteral("官方网站 :") + api::MakerSiteUrl(QStringLiteral("xz.html")));
    return true;
}

// The login window, run to its end: true when someone signed in and the program goes on.
bool TFormMain::signIn()
{
    // The unique_ptr frees the login window right after its modal run, before the main window is
    // placed and shown.
    auto login = std::make_unique<TFormLogin>(this);
    // The login window shows the code once the server has bound the token to it.
    LoginToken = RandomToken(11);
    const int result = platform::execModal(login.get());
    login.reset();
    // An accepted login still ends the program if a quit was requested meanwhile.
    return result == QDialog::Accepted && !platform::get<platform::Lifecycle>().quitRequested();
}

void TFormMain::fetchNotice()
{
    // While the server is away, no request is made and the default slogan stays.
    if (serverlink::Away())
        return;
    const replies::Answer answer = replies::Check(RequestText(api::pcNotice()));
    if (!answer.confirms())
        return;
    // An answer that confirms but carries no notice also leaves the slogan.
    if (const auto notice = replies::ReadNotice(answer.json))
        setPanelText(3, *notice);
}

void TFormMain::applyIdentity()
{
    // Standalone users get the boss role. Phone users get a role derived from their permission
    // flags. Anyone else leaves the panel, title and role as they were.
    if (IsStandalone()) {
        setPanelText(1, UserPanelText(CurrentUser));
        setWindowTitle(QStringLiteral("Kovora - 单机版"));
        CurrentRole = QStringLiteral("boss");
        platform::get<platform::MessageBoxes>().show(
            QStringLiteral("版本提示"),
            QStringLiteral("当前为单机版本:商品、购物车和销售记录保存在本机数据库中。"));
    } else if (IsPhoneUser()) {
        setPanelText(1, UserPanelText(CurrentUser));
        // The title marks a session held from an offline resume.
        setWindowTitle(serverlink::Held() ? QStringLiteral("Kovora - 网络版 (离线继续收银)")
                                          : QStringLiteral("Kovora - 网络版"));
        CurrentRole = RoleFromPermissions(PermAdmin, PermSell, PermInPrice);
    }
}

void TFormMain::Button1Click()
{
    // The role is shown before any window opens, even when none matches.
    DM->Tip(QStringLiteral("权限提示"), QStringLiteral("当前您的权限:") + CurrentRole);
    if (IsOwner()) {
        // For an owner, stock-in opens only when the cashier tab was newly opened. If the cashier
        // tab is already open, a click opens nothing.
        if (openCashier())
            openStockIn();
    } else if (IsCashier()) {
        openCashier();
    } else if (IsStockClerk()) {
        openStockIn();
    }
}

bool TFormMain::openCashier()
{
    const QString name = QStringLiteral("收银台");
    // An open window of that name is not brought forward; the click does nothing.
    if (findChildWindow(name))
        return false;
    auto* pay = new TFormPay(this);
    // Shown in its tab first, so the window already sits in its scroll area when these preparation
    // calls run and when it takes focus.
    showChild(pay, name);
    pay->edt_tiaoma->setFocus();
    pay->lv_old_date->clear();
    pay->FormResize();
    pay->delete_all();
    pay->Pay_Refresh();
    pay->tmr1->start(1000);
    return true;
}

bool TFormMain::openStockIn()
{
    const QString name = QStringLiteral("入库数据管理");
    if (findChildWindow(name))
        return false;
    auto* enter = new TFormEnter(this);
    showChild(enter, name);
    // Prepared after it is shown, as with the cashier.
    enter->PrepareForUser();
    return true;
}

void TFormMain::dxBarLargeButton3Click()
{
    const QString name = QStringLiteral("商盟");
    if (findChildWindow(name))
        return;
    auto* page = new TFormBusiness(this);
    // The page is pointed at the alliance site before it gets its tab.
    page->navigate(api::AllianceSiteUrl(QStringLiteral("index.html?tdsourcetag=s_pctim_aiomsg")));
    showChild(page, name);
    DM->Tip(QStringLiteral("您好"), QStringLiteral("商盟已经开启"));
}

void TFormMain::dxBarLargeButton6Click()
{
    OpenAttendance(this);
}

void TFormMain::dxStatusBarPanels2Click()
{
    // The same address that panel 2 shows.
    platform::get<platform::Shell>().openUrl(api::MakerSiteUrl(QStringLiteral("xz.html")));
}

void TFormMain::Timer1Timer()
{
    // The notice panel is emptied, not reset to the slogan.
    setPanelText(3, QString());
}
