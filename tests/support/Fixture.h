#pragma once

#include "tests/support/DatabaseFixture.h"
#include "tests/support/RecordingPlatform.h"

#include <Qt>

class QWidget;

namespace testing_support {

// A test of the windows on a shop's database: the whole recording platform, the desktop's doubles
// included.
using KovoraTest = ShopTest<RecordingPlatform>;

// Presses and releases a key on a widget the way X11 delivers it: Delete carries the text "\x7f",
// Tab "\t", Esc "\x1b", Ctrl+V "\x16".
void x11Key(QWidget* target, Qt::Key key, const QString& text,
            Qt::KeyboardModifiers modifiers = Qt::NoModifier);

} // namespace testing_support
