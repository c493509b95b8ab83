#include "platform/Modal.h"

#include "app/Session.h"
#include "platform/Platform.h"

#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace platform {

namespace {

const char* const kCentre = "kovoraCentreOnScreen";
const char* const kKept = "kovoraKeptOnScreen";

// Windows open now that keep Space from starting a checkout.
int g_keyHolds = 0;

QRect availableArea(const QWidget* window)
{
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    return screen->availableGeometry();
}

// Keeps a window on screen each time it is shown: by then its layout has given it its final size.
class OnScreen final : public QObject
{
public:
    explicit OnScreen(QWidget* window) : QObject(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched == parent())
            FitOnScreen(static_cast<QWidget*>(watched));
        return false;
    }
};

void keepOnScreen(QWidget* window)
{
    if (window->property(kKept).toBool())
        return;
    window->setProperty(kKept, true);
    new OnScreen(window);
}

} // namespace

void CentreOnScreen(QWidget* window)
{
    window->setProperty(kCentre, true);
    FitOnScreen(window);
    keepOnScreen(window);
}

void FitOnScreen(QWidget* window)
{
    const QRect area = availableArea(window);
    // The window manager's frame, once the window has one: the whole frame must fit.
    const QSize frame = window->frameGeometry().size() - window->geometry().size();
    // Before the first show a window has no size of its own yet: its layout's is the one it gets.
    QSize size =
        window->testAttribute(Qt::WA_Resized) || window->isVisible() ? window->size() : window->sizeHint();
    size = size.expandedTo(window->minimumSize()).boundedTo(area.size() - frame);
    if (size != window->size())
        window->resize(size);
    const bool centre = window->property(kCentre).toBool();
    // A dialog its opener did not place is placed by Qt when shown (over its parent, on screen).
    if (!centre && !window->testAttribute(Qt::WA_Moved))
        return;
    QRect outer(window->pos(), size + frame);
    if (centre)
        outer.moveCenter(area.center());
    outer.moveLeft(
        std::clamp(outer.left(), area.left(), std::max(area.left(), area.right() + 1 - outer.width())));
    outer.moveTop(
        std::clamp(outer.top(), area.top(), std::max(area.top(), area.bottom() + 1 - outer.height())));
    window->move(outer.topLeft());
}

int execModal(QDialog* dialog)
{
    keepOnScreen(dialog);
    return get<ModalRunner>().run(dialog);
}

CheckoutKeyOff::CheckoutKeyOff(QDialog* window)
{
    ++g_keyHolds;
    CheckoutKeyEnabled = 0;
    if (window)
        m_finished = QObject::connect(window, &QDialog::finished, window, [this] { end(); });
}

CheckoutKeyOff::~CheckoutKeyOff()
{
    end();
}

void CheckoutKeyOff::end()
{
    if (!m_on)
        return;
    m_on = false;
    QObject::disconnect(m_finished);
    if (--g_keyHolds == 0)
        CheckoutKeyEnabled = 1;
}

int runModal(QDialog* window, const QString& title)
{
    if (!title.isEmpty())
        window->setWindowTitle(title);
    CentreOnScreen(window);
    const CheckoutKeyOff keyOff(window);
    return execModal(window);
}

} // namespace platform
