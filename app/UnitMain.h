#pragma once

#include <QMainWindow>

class QLabel;
class QTabBar;
class QTabWidget;
class QTimer;
class QToolButton;
class TFormLogin;
namespace platform {
class ElidedLabel;
}

// The main window: toolbar, tabbed document area and status bar. Its creation runs the sign-in.
class TFormMain final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFormMain)

public:
    explicit TFormMain(QWidget* parent = nullptr);
    ~TFormMain() override;

    // Runs the sign-in and prepares the window for the session. Returns false when the program
    // is to end (the login window did not return OK, or the configuration file is unusable).
    bool FormCreate();

    QLabel* dxBarStatic1;
    QToolButton* dxBarLargeButton3;
    QToolButton* dxBarLargeButton6;
    QToolButton* dxBarLargeButton2;
    QTabWidget* documents;
    QTimer* Timer1;
    // "正在等待服务器应答…" in the status bar while the program waits for the server.
    QLabel* lbl_waiting;

    void Button1Click();
    void dxBarLargeButton3Click();
    void dxBarLargeButton6Click();
    void dxStatusBarPanels2Click();
    void Timer1Timer();

    // Text of status panel 0..3.
    QString panelText(int panel) const;
    // The status bar's offline note: shown while the server is away, with the reports waiting.
    QLabel* lbl_offline = nullptr;
    void showLinkState();
    // The open child window of that name, or nullptr.
    QWidget* findChildWindow(const QString& name) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setPanelText(int panel, const QString& text);
    void buildToolBar();
    void buildStatusBar();
    void buildDocuments();
    void showChild(QWidget* child, const QString& name);
    // The child window shown in tab `index` (inside its scroll area), or nullptr.
    QWidget* childWindowAt(int index) const;
    void placeOnScreen();
    void updateCloseButtons();
    QToolButton* makeTabCloseButton(QTabBar* bar, QWidget* child);
    bool readConfiguration();
    bool signIn();
    // The workbench openings; false when a window of that name is already open.
    bool openCashier();
    bool openStockIn();
    void fetchNotice();
    void applyIdentity();

    platform::ElidedLabel* m_panels[4] = {};
    bool m_destroying = false;
};

// Where the main window goes on a screen's available area: 1024 × 800 in the middle where there is
// room; on a smaller screen inside the area (with room for the window frame) and maximised.
struct MainPlacement
{
    QRect geometry;
    bool maximized = false;
};
MainPlacement MainWindowPlacement(const QRect& available);
