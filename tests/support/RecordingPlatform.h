#pragma once

#include "platform/InputGate.h"
#include "platform/Modal.h"
#include "tests/support/RecordingServices.h"

#include <QStringList>
#include <functional>
#include <memory>

class QDialog;

namespace testing_support {

// Runs the next scripted step on each modal window, instead of a real modal loop. Without a
// step the window is rejected. The step decides the result by calling done()/accept()/reject();
// a step that leaves the window open rejects it.
class ScriptedModalRunner final : public platform::ModalRunner
{
public:
    int run(QDialog* dialog) override;
    QList<std::function<void(QDialog*)>> steps;
    QStringList shown; // object names of the windows shown
};

// All doubles, the core's and the desktop's, installed for the life of the object.
class RecordingPlatform : public RecordingServices
{
public:
    RecordingPlatform();
    ~RecordingPlatform();

    ScriptedModalRunner modal;
    // The program's own input hold: tests see clicks dropped and keys held as the program does.
    std::unique_ptr<platform::InputGate> inputGate;
};

} // namespace testing_support
