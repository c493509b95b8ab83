#pragma once

class QDialog;
class QWidget;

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

// Places a window in the middle of the primary screen's available area.
void CentreOnScreen(QWidget* window);

// Shows a dialog modally through the installed runner and returns its result.
int execModal(QDialog* dialog);

} // namespace platform
