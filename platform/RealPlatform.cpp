#include "platform/RealPlatform.h"

#include "platform/InputGate.h"
#include "platform/LabelReport.h"
#include "platform/Modal.h"
#include "platform/Platform.h"
#include "printing/TextPrinter.h"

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
#include <algorithm>

namespace platform {

namespace {

// Text that may break anywhere in a long run without blanks (a file's path, a long code), so a
// word-wrapped label shows all of it: a zero-width space after every separator and every 12th
// character of such a run.
QString breakable(const QString& text)
{
    QString out;
    out.reserve(text.size() + text.size() / 8);
    int run = 0;
    for (const QChar c : text) {
        out += c;
        if (c.isSpace()) {
            run = 0;
            continue;
        }
        ++run;
        if (c == u'/' || c == u'\\' || c == u'_' || c == u'-' || c == u'.' || c == u'=' || c == u'&' ||
            run % 12 == 0)
            out += QChar(0x200B);
    }
    return out;
}

// A frameless popup at the right edge of the screen; new toasts stack below older ones, and each
// fades out after a few seconds. A toast never takes a click or the focus: clicks go through
// to the window below.
class ToastPopup final : public QFrame
{
public:
    ToastPopup(const QString& caption, const QString& text)
        : QFrame(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                              Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput)
    {
        setObjectName(QStringLiteral("toast"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_StyledBackground);
        setAutoFillBackground(true);
        QPalette white = palette();
        white.setColor(QPalette::Window, Qt::white);
        setPalette(white);
        setAttribute(Qt::WA_DeleteOnClose);
        setAttribute(Qt::WA_ShowWithoutActivating);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(16, 12, 16, 14);
        auto* title = new QLabel(this);
        title->setObjectName(QStringLiteral("toastCaption"));
        title->setTextFormat(Qt::PlainText);
        title->setWordWrap(true);
        title->setText(breakable(caption));
        auto* body = new QLabel(this);
        body->setObjectName(QStringLiteral("toastText"));
        body->setTextFormat(Qt::PlainText);
        body->setWordWrap(true);
        body->setText(breakable(text));
        layout->addWidget(title);
        layout->addWidget(body);
        // Wrapped labels need their height for this width: adjustSize alone cuts long texts.
        constexpr int width = 300;
        setFixedSize(width, std::max(layout->totalHeightForWidth(width), sizeHint().height()));
    }
};

class PopupToaster final : public Toaster
{
public:
    void show(const QString& caption, const QString& text) override
    {
        m_open.removeAll(nullptr);
        // A few at most: the newest replaces the oldest.
        while (m_open.size() >= MaxVisibleToasts)
            delete m_open.takeFirst().data();
        auto* popup = new ToastPopup(caption, text);
        m_open.append(popup);
        popup->show();
        place();
        // The ones left close up once a toast has gone.
        QObject::connect(
            popup, &QObject::destroyed, qApp, [this] { place(); }, Qt::QueuedConnection);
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

    QList<QWidget*> visible()
    {
        m_open.removeAll(nullptr);
        QList<QWidget*> out;
        for (const auto& popup : m_open)
            out.append(popup.data());
        return out;
    }

private:
    // Stacks the toasts at the right edge of the screen, centred on its height, newest at the bottom:
    // clear of the corners, where the work area's buttons ("结算", the tool bar) are.
    void place()
    {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const int gap = 8;
        int total = 0;
        for (const auto& popup : m_open)
            if (popup)
                total += popup->height() + (total > 0 ? gap : 0);
        int top = std::max(area.top() + 12, area.center().y() - total / 2);
        for (const auto& popup : m_open) {
            if (!popup)
                continue;
            popup->move(area.right() - popup->width() - 12, top);
            top += popup->height() + gap;
        }
    }

    QList<QPointer<ToastPopup>> m_open;
};

PopupToaster& popupToaster()
{
    static PopupToaster toaster;
    return toaster;
}

class DialogMessageBoxes final : public MessageBoxes
{
public:
    void show(const QString& caption, const QString& text) override
    {
        QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, QApplication::activeWindow());
        box.setTextFormat(Qt::PlainText);
        box.button(QMessageBox::Ok)->setIcon(QIcon());
        box.setMinimumWidth(320);
        box.exec();
    }
    bool ask(const QString& caption, const QString& text) override
    {
        QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No,
                        QApplication::activeWindow());
        box.setTextFormat(Qt::PlainText);
        box.setDefaultButton(QMessageBox::No);
        box.setMinimumWidth(320);
        return box.exec() == QMessageBox::Yes;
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

QList<QWidget*> visibleToasts()
{
    return popupToaster().visible();
}

void installRealPlatform()
{
    PopupToaster& toaster = popupToaster();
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
    install<printing::TextPrinter>(&printing::systemTextPrinter());
    if (QCoreApplication::instance()) {
        static InputGate gate;
        install<InputHold>(&gate);
    }
}

} // namespace platform
