/*
 * Sends error texts to the installed message box service under a fixed caption.
 */
#include "platform/Platform.h"

namespace platform {

void showError(const QString& text)
{
    get<MessageBoxes>().show(QStringLiteral("Kovora"), text);
}

} // namespace platform
