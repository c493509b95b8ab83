#include "platform/Modal.h"

#include "platform/Platform.h"

namespace platform {

int execModal(QDialog* dialog)
{
    return get<ModalRunner>().run(dialog);
}

} // namespace platform
