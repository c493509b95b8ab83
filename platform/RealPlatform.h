#pragma once

// Installs the desktop's own services (toast popups, message boxes, the system clock, the shell,
// ending the application) as the process's platform services.
#include <QList>

class QWidget;

namespace platform {
void installRealPlatform();

// Toasts of the real toaster on screen at most at once; a new one replaces the oldest.
constexpr int MaxVisibleToasts = 3;
// The real toaster's popups now on screen, oldest first.
QList<QWidget*> visibleToasts();
} // namespace platform
