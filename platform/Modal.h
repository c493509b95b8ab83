#pragma once

#include <QMetaObject>
#include <QString>
#include <functional>
#include <memory>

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

// Keeps Space from starting a checkout (CheckoutKeyEnabled) while a window is open: from the
// making of this object until the window finishes, or until the object goes away when that comes
// first (without a window: until then). Space starts a checkout again once no such window is open.
class CheckoutKeyOff final
{
public:
    explicit CheckoutKeyOff(QDialog* window = nullptr);
    ~CheckoutKeyOff();
    CheckoutKeyOff(const CheckoutKeyOff&) = delete;
    CheckoutKeyOff& operator=(const CheckoutKeyOff&) = delete;

    // The window is no longer open (a window that ends without finishing, by its own close).
    void end();

private:
    bool m_on = true;
    QMetaObject::Connection m_finished;
};

// Runs a modal window of the program: titled (an empty title keeps the window's own), centred on
// the screen and run through the installed runner with Space kept from starting a checkout while
// it is open. Returns its result.
int runModal(QDialog* window, const QString& title = {});

// Makes a window of this type over its owner, prepares it (when asked) and runs it as runModal
// does; the window is freed when it ends. Returns its result.
template <typename Window>
int openModal(QWidget* owner, const QString& title, const std::function<void(Window&)>& prepare = {})
{
    const auto window = std::make_unique<Window>(owner);
    if (prepare)
        prepare(*window);
    return runModal(window.get(), title);
}

} // namespace platform
