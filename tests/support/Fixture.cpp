/*
 * Sends a key press and then its release, with the same key, text and modifiers, straight to one
 * widget.
 */
#include "tests/support/Fixture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace testing_support {

void x11Key(QWidget* target, Qt::Key key, const QString& text, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    // sendEvent delivers at once, so the press is handled before the release is built.
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &release);
}

} // namespace testing_support
