#pragma once

// Installs the desktop's own services (toast popups, message boxes, the system clock, the shell,
// ending the application) as the process's platform services.
namespace platform {
void installRealPlatform();
}
