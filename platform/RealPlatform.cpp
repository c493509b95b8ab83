#include "platform/RealPlatform.h"

#include "platform/InputGate.h"
#include "platform/LabelReport.h"
#include "platform/Modal.h"
#include "platform/Platform.h"

#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace platform {

namespace {

// A frameless popup at the bottom right of the screen; new toasts stack above older ones, and
// each fades out after a few seconds.
class ToastPopup final : public QFrame
{
public:
    ToastPopup(const QString& caption, const QString& text)
        : QFrame(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    {
        setObjectName(QStringLiteral("toast"));
        setAttribute(Qt::WA_StyledBackground);
        setAutoFillBackground(true);
        QPalette white = palette();
        white.setColor(QPalette::Window, Qt::white);
        setPalette(white);
        setAttribute(Qt::WA_DeleteOnClose);
        setAttribute(Qt::WA_ShowWithoutActivating);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(16, 12, 16, 14);
        auto* title = new QLabel(caption, this);
        title->setObjectName(QStringLiteral("toastCaption"));
        auto* body = new QLabel(text, this);
        body->setObjectName(QStringLiteral("toastText"));
        body->setWordWrap(true);
        layout->addWidget(title);
        layout->addWidget(body);
        setFixedWidth(300);
        adjustSize();
    }
};

class PopupToaster final : public Toaster
{
public:
    void show(const QString& caption, const QString& text) override
    {
        m_open.removeAll(nullptr);
        auto* popup = new ToastPopup(caption, text);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        int bottom = area.bottom() - 12;
        for (const auto& other : m_open)
            bottom = std::min(bottom, other->geometry().top() - 8);
        popup->move(area.right() - popup->width() - 12, bottom - popup->height());
        popup->show();
        m_open.append(popup);
        auto* effect = new QGraphicsOpacityEffect(popup);
        effect->setOpacity(1.0);
        popup->setGraphicsEffect(effect);
        auto* fade = new QPropertyAnimation(effect, "opacity", popup);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        fade->setDuration(600);
        QObject::connect(fade, &QPropertyAnimation::finished, popup, &QWidget::close);
        QTimer::singleShot(4000, fade, [fade] { fade->start(); });
    }

private:
    QList<QPointer<ToastPopup>> m_open;
};

class DialogMessageBoxes final : public MessageBoxes
{
public:
    void show(const QString& caption, const QString& text) override
    {
        QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, QApplication::activeWindow());
        box.button(QMessageBox::Ok)->setIcon(QIcon());
        box.setMinimumWidth(320);
        box.exec();
    }
};

class SystemClock final : public Clock
{
public:
    SystemClock() { m_uptime.start(); }
    qint64 uptimeMs() override { return m_uptime.elapsed(); }
    QDateTime now() override { return QDateTime::currentDateTime(); }
    void sleepMs(int ms) override { QThread::msleep(ms); }

private:
    QElapsedTimer m_uptime;
};

class DesktopShell final : public Shell
{
public:
    void openUrl(const QString& url) override { QDesktopServices::openUrl(QUrl(url)); }
    bool startCommand(const QString& program, const QStringList& arguments) override
    {
        return QProcess::startDetached(program, arguments);
    }
};

class ApplicationLifecycle final : public Lifecycle
{
public:
    void quit() override
    {
        m_requested = true;
        QCoreApplication::exit(0);
    }
    bool quitRequested() const override { return m_requested; }

private:
    bool m_requested = false;
};

class ExecModalRunner final : public ModalRunner
{
public:
    int run(QDialog* dialog) override { return dialog->exec(); }
};

} // namespace

void installRealPlatform()
{
    static PopupToaster toaster;
    static DialogMessageBoxes messages;
    static SystemClock clock;
    static DesktopShell shell;
    static ApplicationLifecycle lifecycle;
    static ExecModalRunner modal;
    install<Toaster>(&toaster);
    install<MessageBoxes>(&messages);
    install<Clock>(&clock);
    install<Shell>(&shell);
    install<Lifecycle>(&lifecycle);
    install<ModalRunner>(&modal);
    install<LabelPrinter>(&systemLabelPrinter());
    if (QCoreApplication::instance()) {
        static InputGate gate;
        install<InputHold>(&gate);
    }
}

} // namespace platform
