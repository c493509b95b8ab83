#include "platform/InputGate.h"

#include <QCoreApplication>
#include <QEvent>
#include <QInputEvent>
#include <QTimer>

namespace platform {

namespace {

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

} // namespace

InputGate::InputGate()
{
    QCoreApplication::instance()->installEventFilter(this);
}

InputGate::~InputGate()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

void InputGate::begin()
{
    ++m_depth;
}

void InputGate::end()
{
    if (m_depth > 0)
        --m_depth;
    if (m_depth == 0 && !m_held.empty())
        QTimer::singleShot(0, this, &InputGate::deliverHeld);
}

bool InputGate::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (m_depth > 0 && isClick(type))
        return true;
    // Keys are held where they reach a widget: the window forwards each key to its focused widget as
    // an event of its own, so holding at both would take every key twice.
    if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !watched->isWidgetType())
        return false;
    // The event being delivered passes, on its way from the window to the focused field too.
    if (event == m_delivering && m_depth == 0)
        return false;
    // Keys wait while a request runs, and also while earlier keys still wait, so none overtakes.
    if (m_depth == 0 && m_held.empty())
        return false;
    m_held.push_back(Held{watched, std::unique_ptr<QEvent>(event->clone())});
    return true;
}

void InputGate::deliverHeld()
{
    // A held Enter may start another request: delivery stops there and goes on after it.
    while (m_depth == 0 && !m_held.empty()) {
        Held next = std::move(m_held.front());
        m_held.pop_front();
        if (!next.target)
            continue;
        m_delivering = next.event.get();
        QCoreApplication::sendEvent(next.target, next.event.get());
        m_delivering = nullptr;
    }
}

} // namespace platform
