#pragma once

#include <QDialog>
#include <QList>
#include <optional>

class QSqlDatabase;

class QFrame;
class QLabel;
class QPushButton;
class QTimer;
namespace platform {
class PictureSlider;
class QrView;
} // namespace platform
namespace resume {
struct Cashier;
}

// The login window: standalone sign-in with "登陆", or QR sign-in polled from the server.
class TFormLogin final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFormLogin)

public:
    explicit TFormLogin(QWidget* parent = nullptr);

    // How long the window waits for a QR sign-in, counted from when the code on screen was bound:
    // as long as the server's sign-in page says the code is valid, so the phone and the till never
    // disagree.
    static constexpr int SignInWaitMs = 2 * 60 * 1000;

    QFrame* scgpnlP_Bk;
    platform::PictureSlider* img_lunbo;
    QFrame* scgpnlP_Bk1;
    QLabel* scgplbl1;
    platform::QrView* dxBarCode;
    QLabel* scGPLabel1;
    QPushButton* btn1;
    // "离线继续收银": shown while the server does not answer and a cashier may resume on this till.
    QPushButton* btn_offline;
    QPushButton* btn_closewindow;
    QPushButton* btn_home;
    QTimer* tmr1;
    QTimer* Timer_denglu;

    void btn1Click();
    void btn_offlineClick();
    void btn_closewindowClick();
    void btn_homeClick();
    void scgpnlP_BkMouseDown();
    void tmr1Timer();
    void Timer_dengluTimer();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Enter and Esc do nothing here: only the buttons, the time-out and a refusal end the window.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormCreate();
    // Stage 1: has an account signed in with this window's token (the reply confirms it)? The
    // first poll of a token binds it to this window's secret; the code is shown only then, so
    // nobody can read it before it is bound. A token that dies is replaced by a new one.
    bool pollToken();
    // Binds the token as soon as the window is up, instead of at the first polling tick.
    void bindToken();
    void renewToken();
    // Stage 2: the signed-in account's rights.
    void pollRights();
    void refuse(const QString& caption, const QString& text);
    // Shows "离线继续收银" when the server did not answer and someone may resume today.
    void offerResume(bool serverAnswered);
    std::optional<resume::Cashier> askPin(const QList<resume::Cashier>& cashiers, const QSqlDatabase& db);
    void resumeSelling(const resume::Cashier& cashier);
    void refreshInvitation();
    bool pollSignIn();
    bool waitEnded(bool signedIn);
    // Ends the window with its result, also while a poll waits for the server: the poll is given up.
    void finish(int result);

    double m_startTime = 0;
    double m_currentTime = 0;
    int m_timedOut = 0;
    // This till's secret for the current login token: sent with every pcIsLogin poll (never shown
    // in the QR code), so the server hands the session only to this window.
    QString m_tillSecret;
    QString m_secretForToken;
    // The server has bound LoginToken to m_tillSecret and the code is on screen.
    bool m_bound = false;
    // "二维码已失效,正在刷新" stands over the code until the tick after the new one is shown.
    bool m_refreshNotice = false;
    // A button has ended the window (perhaps during a poll, which then stops where it is).
    bool m_finished = false;
};

// The sign-in refusal text shown under the caption "权限不足".
extern const QString RightsRefusalText;
// Shown over the code while a dead token is replaced.
extern const QString TokenRefreshText;
// Shown in place of the code while the server is asked for it, and when it did not answer.
extern const QString ConnectingText;
extern const QString NoAnswerText;
