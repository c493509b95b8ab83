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

// Places a window in the middle of its screen's available area, now and each time it is shown
// (when its size is final), no larger than that area.
void CentreOnScreen(QWidget* window);

// Makes a window fit its screen's available area, moving it inside the area (and making it smaller
// when it is larger than the area).
void FitOnScreen(QWidget* window);

// Shows a dialog modally through the installed runner and returns its result; the dialog is kept
// wholly on screen.
int execModal(QDialog* dialog);

} // namespace platform
