#pragma once

class QDialog;

namespace platform {

// Runs a modal window. The real runner calls exec(); the test runner acts on the shown window
// with a scripted step and closes it.
class ModalRunner
{
public:
    static constexpr const char* Name = "ModalRunner";
    virtual ~ModalRunner() = default;
    virtual int run(QDialog* dialog) = 0;
};

// Shows a dialog modally through the installed runner and returns its result.
int execModal(QDialog* dialog);

} // namespace platform
