#pragma once

#include "platform/Platform.h"

#include <QObject>
#include <QPointer>
#include <deque>
#include <memory>

class QEvent;

namespace platform {

// The input hold of the real program and of the tests: an application-wide event filter. While
// the program waits for the server, mouse clicks (and wheel and touch input) are dropped, so a
// button clicked during a payment poll is not pressed afterwards, and key events are held back;
// when the wait is over the held keys are delivered in the order they were typed, before any key
// typed later.
class InputGate final : public QObject, public InputHold
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InputGate)

public:
    InputGate();
    ~InputGate() override;

    void begin() override;
    void end() override;

    // Number of key events waiting to be delivered.
    int heldKeys() const { return int(m_held.size()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void deliverHeld();

    struct Held
    {
        QPointer<QObject> target;
        std::unique_ptr<QEvent> event;
    };
    int m_depth = 0;
    std::deque<Held> m_held;
    QEvent* m_delivering = nullptr;
};

} // namespace platform
