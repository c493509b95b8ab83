/*
 * Runs the frameless login dialog: a QR code for the phone app, a standalone button, and an
 * offline-resume button while the till keeps a cashier for today. Timer_denglu polls every 3
 * seconds. pollToken asks whether LoginToken is bound or confirmed and renews it when dead; on
 * confirmation pollRights reads the rights flags into the session globals, then Timer_dengluTimer
 * accepts, or waitEnded rejects once SignInWaitMs has passed. tmr1 turns the slides every 1.5
 * seconds. finish sets m_finished, stops polling and cancels the request, and handlers test
 * m_finished after calls that may wait.
 */
#include "app/UnitLogin.h"

#include "app/OfflineResume.h"
#include "app/Session.h"
#include "app/UnitOfflinePin.h"
#include "platform/Artwork.h"
#include "platform/Guard.h"
#include "platform/InputGate.h"
#include "platform/Modal.h"
#include "platform/Platform.h"
#include "platform/Skin.h"
#include "platform/Widgets.h"
#include "services/Currency.h"
#include "services/Json.h"
#include "services/ServerApi.h"
#include "services/ServerReplies.h"
#include "services/UDm.h"
#include "services/uGetDataThread.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

// Used for an unreadable answer to the token poll and for refused or malformed rights.
const QString RightsRefusalText = QStringLiteral("客官您好,您的账号权限不允许登录本软件,请联系店主设置权限!");
const QString TokenRefreshText = QStringLiteral("二维码已失效,正在刷新");
const QString ConnectingText = QStringLiteral("正在连接服务器…");
// Shown in the QR area while polls get no reply; the standalone button keeps working meanwhile.
const QString NoAnswerText = QStringLiteral("服务器没有应答,正在重试…\n单机版请点击下方按钮");

namespace {

QString invitationText()
{
    return QStringLiteral("账号用户请使用手机App扫码登录");
}

// Rights flag from its text; a value that is not a whole number refuses the sign-in.
std::optional<int> rightsFlag(const QString& text)
{
    // The parsed value is kept only when it fits an int: "1" gives 1, while text or an
    // out-of-range number gives nothing and the caller refuses the sign-in.
    const auto value = ParseInteger(text);
    if (!value || *value < INT_MIN || *value > INT_MAX)
        return std::nullopt;
    return int(*value);
}

} // namespace

TFormLogin::TFormLogin(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("TFormLogin"));
    setWindowTitle(QStringLiteral("Kovora 登录"));
    // Fixed at 753×490: the slider takes the left 313 px, the sign-in column the rest, and the
    // glyph buttons are placed from the right edge at 753.
    setFixedSize(753, 490);

    scgpnlP_Bk = new QFrame(this);
    scgpnlP_Bk->setObjectName(QStringLiteral("scgpnlP_Bk"));
    scgpnlP_Bk->setStyleSheet(platform::skin::WhitePanel(scgpnlP_Bk->objectName()));
    scgpnlP_Bk->setGeometry(rect());
    // Presses on either frame start a window drag, since the frameless dialog has no title bar.
    scgpnlP_Bk->installEventFilter(this);

    img_lunbo = new platform::PictureSlider(scgpnlP_Bk);
    img_lunbo->setGeometry(0, 0, 313, 490);
    img_lunbo->setPictures(artwork::loginSlides(QSize(313, 490)));

    scgpnlP_Bk1 = new QFrame(scgpnlP_Bk);
    scgpnlP_Bk1->setObjectName(QStringLiteral("scgpnlP_Bk1"));
    scgpnlP_Bk1->setStyleSheet(platform::skin::WhitePanel(scgpnlP_Bk1->objectName()));
    scgpnlP_Bk1->setGeometry(313, 40, 440, 430);
    scgpnlP_Bk1->installEventFilter(this);
    auto* column = new QVBoxLayout(scgpnlP_Bk1);
    column->setContentsMargins(40, 10, 40, 10);
    column->setSpacing(14);

    scgplbl1 = new QLabel(invitationText(), scgpnlP_Bk1);
    scgplbl1->setAlignment(Qt::AlignCenter);
    scgplbl1->setStyleSheet(platform::skin::TitleLabel());
    dxBarCode = new platform::QrView(scgpnlP_Bk1);
    dxBarCode->setFixedSize(177, 169);
    dxBarCode->setPlaceholder(ConnectingText);
    scGPLabel1 = new QLabel(QStringLiteral("没有账号?点击下方按钮进入单机版"), scgpnlP_Bk1);
    scGPLabel1->setAlignment(Qt::AlignCenter);
    scGPLabel1->setStyleSheet(platform::skin::NoteLabel());
    btn1 = new QPushButton(QStringLiteral("登陆"), scgpnlP_Bk1);
    btn1->setFixedSize(220, 44);
    btn1->setStyleSheet(platform::skin::PillButton());
    column->addStretch(1);
    column->addWidget(scgplbl1);
    column->addWidget(dxBarCode, 0, Qt::AlignHCenter);
    column->addWidget(scGPLabel1);
    column->addSpacing(6);
    column->addWidget(btn1, 0, Qt::AlignHCenter);
    btn_offline = new QPushButton(resume::ButtonText, scgpnlP_Bk1);
    btn_offline->setObjectName(QStringLiteral("btn_offline"));
    btn_offline->setFixedSize(220, 44);
    btn_offline->setStyleSheet(platform::skin::PillButton());
    // Hidden until offerResume finds a cashier who may resume.
    btn_offline->hide();
    column->addWidget(btn_offline, 0, Qt::AlignHCenter);
    column->addStretch(1);

    const QString glyphStyle = platform::skin::GlyphButton();
    btn_closewindow = new QPushButton(QStringLiteral("✕"), scgpnlP_Bk);
    btn_closewindow->setToolTip(QStringLiteral("关闭"));
    btn_closewindow->setGeometry(753 - 40, 6, 32, 28);
    btn_closewindow->setStyleSheet(glyphStyle);
    btn_home = new QPushButton(QStringLiteral("⌂"), scgpnlP_Bk);
    btn_home->setToolTip(QStringLiteral("官方网站"));
    btn_home->setGeometry(753 - 76, 6, 32, 28);
    btn_home->setStyleSheet(glyphStyle);

    // No button is default or auto-default, so Return never clicks one; keyPressEvent also
    // swallows Return, Enter and Escape, which QDialog would take as accept or reject.
    for (QPushButton* button : {btn1, btn_offline, btn_closewindow, btn_home}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    tmr1 = new QTimer(this);
    Timer_denglu = new QTimer(this);
    connect(btn1, &QPushButton::clicked, this, platform::Guarded(this, &TFormLogin::btn1Click));
    connect(btn_offline, &QPushButton::clicked, this, platform::Guarded(this, &TFormLogin::btn_offlineClick));
    connect(btn_closewindow, &QPushButton::clicked, this,
            platform::Guarded(this, &TFormLogin::btn_closewindowClick));
    connect(btn_home, &QPushButton::clicked, this, platform::Guarded(this, &TFormLogin::btn_homeClick));
    connect(tmr1, &QTimer::timeout, this, platform::Guarded(this, &TFormLogin::tmr1Timer));
    connect(Timer_denglu, &QTimer::timeout, this, platform::Guarded(this, &TFormLogin::Timer_dengluTimer));
    // The buttons work while a poll waits for the server: standalone mode needs no server.
    platform::keepLiveDuringWaits(this);
    FormCreate();
    // Centred over the main window, which is not on screen yet: in practice on the screen.
    platform::CentreOnScreen(this);
}

void TFormLogin::FormCreate()
{
    // Start of the sign-in wait; it is set again when the server first reports the token waiting.
    m_startTime = double(platform::clock().uptimeMs());
    platform::applyRoundedRegion(this, 20, 20);
    platform::applyRoundedRegion(scgpnlP_Bk, 10, 10);
    tmr1->start(1500);
    Timer_denglu->start(3000);
    m_timedOut = 0;
    // The first poll runs as soon as the event loop turns, not after the first 3-second tick.
    QTimer::singleShot(0, this, platform::Guarded(this, &TFormLogin::bindToken));
}

void TFormLogin::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    scgpnlP_Bk->setGeometry(rect());
}

void TFormLogin::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

bool TFormLogin::eventFilter(QObject* watched, QEvent* event)
{
    // Only presses on the two frames themselves; presses on their buttons and labels go to those
    // widgets.
    if ((watched == scgpnlP_Bk || watched == scgpnlP_Bk1) && event->type() == QEvent::MouseButtonPress) {
        scgpnlP_BkMouseDown();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TFormLogin::btn1Click()
{
    if (QWidget* main = parentWidget()) {
        platform::CentreOnScreen(main);
    }
    // The standalone user is always the owner.
    CurrentRole = QStringLiteral("boss");
    CurrentUser = StandaloneUser;
    // A sign-in the server confirmed while the button was pressed leaves no session behind.
    SessionToken.clear();
    ReportKey.clear();
    finish(QDialog::Accepted);
}

void TFormLogin::btn_offlineClick()
{
    // The connection lives for this click and is closed when it returns, after the PIN dialog too.
    const resume::FileConnection file(resume::DatabaseFile);
    const QList<resume::Cashier> cashiers = resume::Resumable(file.db(), platform::clock().now());
    // Nobody is resumable any more (another day, or the tries ran out), so the button goes away.
    if (cashiers.isEmpty()) {
        btn_offline->hide();
        return;
    }
    const std::optional<resume::Cashier> cashier = askPin(cashiers, file.db());
    // The dialog may have been finished while the PIN dialog ran; it is then left as it is.
    if (m_finished)
        return;
    if (cashier) {
        resumeSelling(*cashier);
    } else {
        // Cancelled or refused: the button is shown again only if someone is still resumable, and
        // polling starts again.
        offerResume(false);
        Timer_denglu->start(3000);
    }
}

// The cashier who typed his offline PIN, if one did. The polls wait meanwhile: a sign-in confirmed
// on the phone is still taken afterwards.
std::optional<resume::Cashier> TFormLogin::askPin(const QList<resume::Cashier>& cashiers,
                                                  const QSqlDatabase& db)
{
    Timer_denglu->stop();
    TFormResumePin ask(cashiers, db, this);
    if (platform::runModal(&ask) != QDialog::Accepted)
        return std::nullopt;
    return ask.cashier();
}

void TFormLogin::resumeSelling(const resume::Cashier& cashier)
{
    if (QWidget* main = parentWidget())
        platform::CentreOnScreen(main);
    resume::Begin(cashier);
    finish(QDialog::Accepted);
}

void TFormLogin::offerResume(bool serverAnswered)
{
    bool show = false;
    // A server that answered allows an online sign-in, so the button is hidden; so is it once
    // finished. The file is reopened each time, once per poll result.
    if (!serverAnswered && !m_finished) {
        const resume::FileConnection file(resume::DatabaseFile);
        show = !resume::Resumable(file.db(), platform::clock().now()).isEmpty();
    }
    btn_offline->setVisible(show);
}

void TFormLogin::btn_closewindowClick()
{
    finish(QDialog::Rejected);
}

void TFormLogin::finish(int result)
{
    m_finished = true;
    Timer_denglu->stop();
    // m_finished tells handlers still on the stack, such as a poll waiting in RequestText, that
    // the dialog is over.
    CancelRequest();
    done(result);
}

void TFormLogin::btn_homeClick()
{
    platform::get<platform::Shell>().openUrl(ServerBaseUrl + QStringLiteral("site/xz.html"));
}

void TFormLogin::scgpnlP_BkMouseDown()
{
    platform::startWindowDrag(this);
}

void TFormLogin::tmr1Timer()
{
    // After the last slide the slider starts again from the first.
    if (img_lunbo->canGoNext())
        img_lunbo->goNext();
    else
        img_lunbo->setIndex(0);
}

void TFormLogin::refuse(const QString& caption, const QString& text)
{
    Timer_denglu->stop();
    platform::get<platform::MessageBoxes>().show(caption, text);
}

bool TFormLogin::pollToken()
{
    // A new RandomToken(32) secret is made for each new LoginToken and sent in the header of every
    // poll for that token.
    if (m_tillSecret.isEmpty() || m_secretForToken != LoginToken) {
        m_tillSecret = RandomToken(32);
        m_secretForToken = LoginToken;
    }
    const QString reply = RequestText(api::pcIsLogin(LoginToken), 1,
                                      QByteArrayLiteral("X-Till-Secret: ") + m_tillSecret.toLatin1());
    // No reply: the QR area says the server is silent (unless the dialog finished meanwhile) and
    // the offline button may appear.
    if (reply.isEmpty()) {
        if (!m_finished)
            dxBarCode->setPlaceholder(NoAnswerText);
        offerResume(false);
        return false;
    }
    dxBarCode->setPlaceholder(ConnectingText);
    offerResume(true);
    const replies::Answer answer = replies::Check(reply);
    // An answer that states nothing readable counts as a refusal, and refuse stops the polling.
    if (!answer.stated()) {
        refuse(QStringLiteral("权限不足"), RightsRefusalText);
        return false;
    }
    if (!answer.confirms()) {
        switch (replies::ReadTokenState(answer)) {
        case replies::TokenState::Dead:
            renewToken();
            break;
        case replies::TokenState::Waiting:
            // The code is drawn once per token, when the server first reports it waiting;
            // renewToken clears m_bound for the next token.
            if (!m_bound) {
                m_bound = true;
                // The code is valid from now on for as long as the window waits.
                m_startTime = double(platform::clock().uptimeMs());
                dxBarCode->setText(api::LoginQrText(ServerBaseUrl, LoginToken));
            }
            break;
        case replies::TokenState::NotBound:
            break;
        }
    } else {
        // When the server gives no report key the session token serves as one, so both empty
        // leaves ReportKey empty.
        const replies::SignIn signIn = replies::ReadSignIn(answer.json);
        CurrentUser = signIn.phone;
        // A server that keeps sessions hands one out here; every later request carries it.
        if (!signIn.session.isEmpty())
            SessionToken = signIn.session;
        // Sales kept for later go out with the credential of the cashier who made them.
        ReportKey = signIn.report.isEmpty() ? signIn.session : signIn.report;
    }
    // Only a confirming answer counts as a sign-in; the Dead, Waiting and NotBound states all
    // return false.
    return answer.confirms();
}

void TFormLogin::bindToken()
{
    // The queued call from FormCreate or renewToken polls at once only while the token is not yet
    // bound.
    if (!m_bound)
        Timer_dengluTimer();
}

void TFormLogin::renewToken()
{
    // An 11-character token. Clearing the code and m_bound makes the next Waiting reply draw the
    // new one, and m_refreshNotice keeps the refresh text up until then.
    LoginToken = RandomToken(11);
    m_bound = false;
    dxBarCode->setText(QString());
    scgplbl1->setText(TokenRefreshText);
    m_refreshNotice = true;
    QTimer::singleShot(0, this, platform::Guarded(this, &TFormLogin::bindToken));
}

void TFormLogin::pollRights()
{
    // No reply leaves the rights flags as they were, yet pollSignIn still reports the sign-in as
    // confirmed.
    const QString reply = RequestText(api::pcGetAccess());
    if (reply.isEmpty())
        return;
    const replies::Answer answer = replies::Check(reply);
    if (!answer.stated()) {
        refuse(QStringLiteral("等级不足"), QStringLiteral("客官您好,您的等级不能进入软件,请设置好权限!"));
        return;
    }
    if (!answer.confirms()) {
        refuse(QStringLiteral("权限不足"), RightsRefusalText);
        return;
    }
    const replies::Rights rights = replies::ReadRights(answer.json);
    const auto admin = rightsFlag(rights.admin);
    const auto inPrice = rightsFlag(rights.purchase);
    const auto sell = rightsFlag(rights.sell);
    // All three flags are parsed before any is stored, so a refusal leaves the earlier values in
    // place.
    if (!admin || !inPrice || !sell) {
        refuse(QStringLiteral("权限不足"), RightsRefusalText);
        return;
    }
    PermAdmin = *admin;
    PermInPrice = *inPrice;
    PermSell = *sell;
}

void TFormLogin::Timer_dengluTimer()
{
    // One request at a time: a tick that arrives while a reply is awaited waits for the next.
    if (RequestInFlight())
        return;
    // m_timedOut is set to 1 only in waitEnded; after that no tick accepts and none times out
    // again.
    refreshInvitation();
    const bool signedIn = pollSignIn();
    if (m_finished)
        return;
    m_currentTime = double(platform::clock().uptimeMs());
    // A sign-in the phone confirmed is never turned into a time-out: the phone already said "登录成功".
    if (m_timedOut != 1 && waitEnded(signedIn))
        return;
    if (signedIn && m_timedOut != 1)
        done(QDialog::Accepted);
}

// The invitation under the code, once the server has bound the token and asked for it anew.
void TFormLogin::refreshInvitation()
{
    if (m_refreshNotice && m_bound) {
        m_refreshNotice = false;
        scgplbl1->setText(invitationText());
    }
}

// Whether the phone confirmed the sign-in (its rights then read) on this tick.
bool TFormLogin::pollSignIn()
{
    // The rights are read only after the phone confirmed and while the dialog is still open.
    if (!pollToken() || m_finished)
        return false;
    pollRights();
    return true;
}

// Ends the wait that timed out, or whose timer was stopped (the program then ends): true when ended.
bool TFormLogin::waitEnded(bool signedIn)
{
    // Both times are uptime milliseconds: a wait that started at uptime T times out on the first
    // unconfirmed tick after T + SignInWaitMs.
    if (!signedIn && m_currentTime - m_startTime > SignInWaitMs) {
        m_timedOut = 1;
        platform::get<platform::MessageBoxes>().show(QStringLiteral("登陆超时"),
                                                     QStringLiteral("客官您好,您的登陆已经超时,请重新登陆!"));
        done(QDialog::Rejected);
        return true;
    }
    // refuse stops this timer, so a refused rights check after a confirmed sign-in ends here: the
    // program quits and the dialog is rejected.
    if (!Timer_denglu->isActive()) {
        platform::get<platform::Lifecycle>().quit();
        done(QDialog::Rejected);
        return true;
    }
    return false;
}
