#include "platform/Modal.h"

#include "platform/Platform.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace platform {

void CentreOnScreen(QWidget* window)
{
    window->move(QGuiApplication::primaryScreen()->availableGeometry().center() - window->rect().center());
}

int execModal(QDialog* dialog)
{
    return get<ModalRunner>().run(dialog);
}

} // namespace platform
