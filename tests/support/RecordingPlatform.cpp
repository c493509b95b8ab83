/*
 * Installs a scripted modal runner for the life of a RecordingPlatform, plus an input gate when a
 * Qt application exists. The runner replays one queued step per dialog instead of a modal loop.
 */
#include "tests/support/RecordingPlatform.h"

#include <QCoreApplication>
#include <QDialog>

namespace testing_support {

int ScriptedModalRunner::run(QDialog* dialog)
{
    shown.append(dialog->objectName());
    // Preset so a step that never calls done leaves the result Rejected.
    dialog->setResult(QDialog::Rejected);
    dialog->show();
    if (!steps.isEmpty())
        steps.takeFirst()(dialog);
    const int result = dialog->result();
    dialog->hide();
    return result;
}

RecordingPlatform::RecordingPlatform()
{
    platform::install<platform::ModalRunner>(&modal);
    if (QCoreApplication::instance()) {
        inputGate = std::make_unique<platform::InputGate>();
        platform::install<platform::InputHold>(inputGate.get());
    }
}

RecordingPlatform::~RecordingPlatform()
{
    platform::install<platform::ModalRunner>(nullptr);
    platform::install<platform::InputHold>(nullptr);
}

} // namespace testing_support
