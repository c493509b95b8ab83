#include "platform/InputGate.h"

#include "platform/Guard.h"
#include "platform/HotKey.h"
#include "platform/KeyPress.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QInputEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace platform {

namespace {

const char* const kScanField = "kovoraScanField";
const char* const kLiveDuringWaits = "kovoraLiveDuringWaits";

// A click reaches the window's QWindow first, then the widget under it.
bool liveDuringWaits(const QObject* watched)
{
    const QWidget* window = nullptr;
    if (watched->isWidgetType()) {
        window = static_cast<const QWidget*>(watched)->window();
    } else if (watched->isWindowType()) {
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (const QWidget* w : windows)
            if (static_cast<const QObject*>(w->windowHandle()) == watched)
                window = w;
    }
    return window && window->property(kLiveDuringWaits).toBool();
}

bool isClick(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::ContextMenu:
        return true;
    default:
        return false;
    }
}

struct Home
{
    QPointer<QWidget> till;
    QPointer<QLineEdit> field;
};

Home& home()
{
    static Home instance;
    return instance;
}

// A widget of the till's own window: the till or one of its controls.
bool inTill(const QWidget* widget)
{
    const QWidget* till = home().till;
    return till && widget && (widget == till || till->isAncestorOf(widget));
}

// A widget of a window the till opened (its parents lead to the till), or of a modal message box
// over the till while the till is on screen (message boxes belong to the active window).
bool isTillDialog(const QWidget* widget)
{
    const QWidget* till = home().till;
    if (!till || !widget || widget->window() == till->window())
        return false;
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (w == till)
            return true;
    const QWidget* window = widget->window();
    return till->isVisible() && window->isModal() && qobject_cast<const QMessageBox*>(window);
}

// Where a key reaches the till: one of its controls, its dialogs, or, while it is on screen, a
// widget around it (the scroll area it sits in, which a click may have given the focus).
bool atTill(const QWidget* widget)
{
    const QWidget* till = home().till;
    return inTill(widget) || isTillDialog(widget) ||
           (till && till->isVisible() && widget && widget->isAncestorOf(till));
}

qint64 nowMs(const QKeyEvent* key)
{
    if (Clock* clock = slot<Clock>())
        return clock->uptimeMs();
    return qint64(key->timestamp());
}

bool isEnter(const QKeyEvent* key)
{
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

} // namespace

void markScanField(QWidget* field)
{
    field->setProperty(kScanField, true);
}

bool isScanField(const QWidget* widget)
{
    return widget && (widget->property(kScanField).toBool() || widget == home().field);
}

void keepLiveDuringWaits(QWidget* window)
{
    window->setProperty(kLiveDuringWaits, true);
}

void setScanHome(QWidget* till, QLineEdit* field)
{
    home() = Home{till, field};
}

InputGate::InputGate()
{
    QCoreApplication::instance()->installEventFilter(this);
}

InputGate::~InputGate()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    if (m_depth > 0 && qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::restoreOverrideCursor();
}

void InputGate::begin()
{
    if (m_depth++ > 0)
        return;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    Q_EMIT waitingChanged(true);
}

void InputGate::end()
{
    if (m_depth > 0 && --m_depth == 0) {
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            QGuiApplication::restoreOverrideCursor();
        Q_EMIT waitingChanged(false);
    }
    if (m_depth > 0)
        return;
    if (!m_held.empty())
        QTimer::singleShot(0, this, &InputGate::deliverHeld);
    else if (!m_waiting.isEmpty())
        settleLater();
}

bool InputGate::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (m_depth > 0 && isClick(type) && !liveDuringWaits(watched))
        return true;
    if (!watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (routes() && notedForRouting(widget, type))
        return false;
    // Keys are held where they reach a widget: the window forwards each key to its focused widget as
    // an event of its own, so holding at both would take every key twice. The event being delivered
    // passes, on its way from the window to the focused field too.
    const bool isKey = type == QEvent::KeyPress || type == QEvent::KeyRelease;
    if (!isKey || (event == m_delivering && m_depth == 0))
        return false;
    return filterKey(widget, static_cast<QKeyEvent*>(event), routes());
}

// A click released and a dialog hidden move the focus the scans are routed by: true for either.
bool InputGate::notedForRouting(QWidget* widget, QEvent::Type type)
{
    if (type == QEvent::MouseButtonRelease) {
        clicked(widget);
        return true;
    }
    if (type == QEvent::Hide && widget->isWindow() && qobject_cast<QDialog*>(widget)) {
        settleLater();
        return true;
    }
    return false;
}

// A key reaching a widget: routed (a scan), swallowed (the release of an Enter that ended one),
// held (while a request runs, or earlier keys still wait, so none overtakes), or let through.
bool InputGate::filterKey(QWidget* widget, QKeyEvent* key, bool routes)
{
    const bool hold = m_depth > 0 || !m_held.empty();
    if (key->type() == QEvent::KeyPress) {
        if (routes && routedOnArrival(widget, key, hold))
            return true;
    } else if (m_swallowEnterRelease && isEnter(key)) {
        m_swallowEnterRelease = false;
        return true;
    }
    if (!hold)
        return false;
    const bool ofRun = key->type() == QEvent::KeyPress && m_burst.running();
    m_held.push_back(Held{widget, std::unique_ptr<QEvent>(key->clone()), ofRun ? m_run.id : 0});
    return true;
}

// A key press is routed where it first arrives; one its widget left unused goes on to the parents
// as it is.
bool InputGate::routedOnArrival(QWidget* widget, QKeyEvent* key, bool held)
{
    const bool onItsWayUp = key == m_lastKey && m_lastKeyTarget && widget != m_lastKeyTarget &&
                            widget->isAncestorOf(m_lastKeyTarget);
    if (onItsWayUp)
        return false;
    m_lastKey = key;
    m_lastKeyTarget = widget;
    return routeKey(widget, key, held);
}

bool InputGate::routeKey(QWidget* target, QKeyEvent* key, bool held)
{
    const QChar typed = keypress::CharOf(key);
    switch (m_burst.key(typed, nowMs(key))) {
    case ScanBurst::Step::Started:
        m_run = Run{};
        m_run.id = ++m_runs;
        [[fallthrough]];
    case ScanBurst::Step::Continued:
        touch(target, held);
        return false;
    case ScanBurst::Step::Scanned: {
        touch(target, held);
        // A code scanned into a field that takes scans stays there, unless a dialog was waiting
        // for the server: then it cannot be meant for that dialog. Anywhere else in the till (a
        // price, a note, an amount, a button) it goes to the barcode field.
        const bool oneScanField = !m_run.several && isScanField(m_run.field) && !m_run.whileWaiting;
        if (m_run.atTill && !oneScanField) {
            takeScan();
            return true;
        }
        m_run = Run{};
        return false;
    }
    case ScanBurst::Step::Ended:
        m_run = Run{};
        return false;
    }
    return false;
}

void InputGate::touch(QWidget* target, bool held)
{
    if (!home().till)
        return;
    if (m_run.keys++ == 0)
        m_run.field = target;
    else if (m_run.field != target)
        m_run.several = true;
    if (atTill(target))
        m_run.atTill = true;
    if (held && m_depth > 0 && !inTill(target) && home().till->isVisible())
        m_run.whileWaiting = true;
    if (!held)
        remember(target);
}

void InputGate::remember(QObject* target)
{
    auto* edit = qobject_cast<QLineEdit*>(target);
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(target))
        edit = spin->findChild<QLineEdit*>();
    if (!edit)
        return;
    for (const auto& [field, text] : m_run.before)
        if (field == edit)
            return;
    m_run.before.emplace_back(edit, edit->text());
}

void InputGate::takeScan()
{
    for (const auto& [field, text] : m_run.before)
        if (field)
            field->setText(text);
    const quint64 run = m_run.id;
    std::erase_if(m_held, [run](const Held& held) { return held.run == run; });
    m_waiting.append(m_burst.code());
    m_burst.reset();
    m_run = Run{};
    m_swallowEnterRelease = true;
    // With no dialog open it is scanned at once; otherwise when the dialog has closed.
    if (tillIsFree())
        settle();
    else
        settleLater();
}

void InputGate::send(QObject* target, QEvent* event)
{
    QEvent* outer = std::exchange(m_delivering, event);
    QCoreApplication::sendEvent(target, event);
    m_delivering = outer;
}

void InputGate::deliverHeld()
{
    // A held Enter may start another request: delivery stops there and goes on after it.
    while (m_depth == 0 && !m_held.empty()) {
        Held next = std::move(m_held.front());
        m_held.pop_front();
        if (!next.target)
            continue;
        // A run of digits still going on: its field's text is kept before the key changes it.
        if (next.run != 0 && next.run == m_run.id)
            remember(next.target);
        send(next.target, next.event.get());
    }
    if (m_depth == 0 && m_held.empty())
        settle();
}

void InputGate::clicked(QWidget* widget)
{
    const QWidget* till = home().till;
    if (m_depth > 0 || !till || !(inTill(widget) || widget->isAncestorOf(till)) || !tillIsFree())
        return;
    // The click has moved the focus already (to the list's scroll area, for one): a click anywhere
    // in the till but into one of its text fields leaves the focus in the barcode field.
    focusHome();
}

void InputGate::settleLater()
{
    if (m_settleQueued)
        return;
    m_settleQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_settleQueued = false;
        Guard([this] { settle(); });
    });
}

bool InputGate::tillIsFree() const
{
    if (m_depth > 0 || !m_held.empty())
        return false;
    if (!home().till)
        return true;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (const QWidget* window : windows)
        if (window->isVisible() && qobject_cast<const QDialog*>(window) && isTillDialog(window))
            return false;
    return true;
}

void InputGate::settle()
{
    if (!tillIsFree())
        return; // again when the dialog has closed or the wait is over
    focusHome();
    while (!m_waiting.isEmpty() && tillIsFree())
        deliverScan(m_waiting.takeFirst());
}

void InputGate::focusHome()
{
    const QWidget* till = home().till;
    QLineEdit* field = home().field;
    if (!till || !field || !till->isVisible() || !field->isEnabled())
        return;
    const QWidget* focus = till->window()->focusWidget();
    if (focus && focus != field && inTill(focus) && IsTextField(focus))
        return; // one of the till's own fields the cashier is typing into
    if (focus != field)
        field->setFocus(Qt::OtherFocusReason);
}

void InputGate::deliverScan(const QString& code)
{
    QPointer<QLineEdit> field = home().field;
    if (!field || !field->isVisible() || !field->isEnabled() || !field->text().isEmpty()) {
        get<Toaster>().show(QStringLiteral("扫码未加入"),
                            QStringLiteral("条码 %1 未加入购物车,请重新扫码").arg(code));
        return;
    }
    field->setFocus(Qt::OtherFocusReason);
    // Typed into the field as the scanner would have: its own key handling adds the goods.
    for (const QChar c : code + QChar(u'\r')) {
        const bool enter = c == u'\r';
        const auto qtKey = enter ? int(Qt::Key_Return) : int(Qt::Key_0) + (c.unicode() - u'0');
        QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier, QString(c));
        send(field, &press);
        QKeyEvent release(QEvent::KeyRelease, qtKey, Qt::NoModifier, QString(c));
        send(field, &release);
        if (!field)
            return;
    }
}

} // namespace platform
