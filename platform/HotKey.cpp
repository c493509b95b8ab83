#include "platform/HotKey.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace platform {

namespace {

const char* const kSwallowsBlanks = "kovoraSwallowsBlanks";

struct AtomTable
{
    QHash<QString, quint16> ids;
    QHash<quint16, QString> names;
    QHash<quint16, int> counts;
    quint16 next = 0xC000;
};

AtomTable& atoms()
{
    static AtomTable table;
    return table;
}

// Virtual key codes of the keys a hot key can be: digits, letters and Space share their codes
// with Qt's key codes.
int virtualKeyOf(const QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Space || (key >= Qt::Key_0 && key <= Qt::Key_9) ||
        (key >= Qt::Key_A && key <= Qt::Key_Z))
        return key;
    return 0;
}

} // namespace

quint16 findAtom(const QString& name)
{
    return atoms().ids.value(name, 0);
}

quint16 addAtom(const QString& name)
{
    AtomTable& table = atoms();
    quint16 atom = table.ids.value(name, 0);
    if (atom == 0) {
        if (table.next == 0xFFFF)
            return 0;
        atom = table.next++;
        table.ids.insert(name, atom);
        table.names.insert(atom, name);
    }
    ++table.counts[atom];
    return atom;
}

void deleteAtom(quint16 atom)
{
    AtomTable& table = atoms();
    if (!table.counts.contains(atom))
        return;
    if (--table.counts[atom] > 0)
        return;
    table.counts.remove(atom);
    table.ids.remove(table.names.take(atom));
}

HotKeys::HotKeys() = default;

HotKeys::~HotKeys()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

bool HotKeys::registerHotKey(QObject* window, int id, int virtualKey, Handler handler)
{
    std::erase_if(m_registrations, [](const Registration& r) { return r.window.isNull(); });
    if (isRegistered(virtualKey))
        return false;
    if (m_registrations.empty() && qApp)
        qApp->installEventFilter(this);
    m_registrations.push_back(Registration{window, id, virtualKey, std::move(handler)});
    return true;
}

bool HotKeys::unregisterHotKey(QObject* window, int id)
{
    const auto before = m_registrations.size();
    std::erase_if(m_registrations, [&](const Registration& r) {
        return r.window.isNull() || (r.window == window && r.id == id);
    });
    if (m_registrations.empty() && qApp)
        qApp->removeEventFilter(this);
    return m_registrations.size() < before;
}

bool HotKeys::isRegistered(int virtualKey) const
{
    for (const Registration& r : m_registrations)
        if (!r.window.isNull() && r.virtualKey == virtualKey)
            return true;
    return false;
}

bool HotKeys::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const int virtualKey = virtualKeyOf(key);
    if (virtualKey == 0 || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    if (type == QEvent::KeyRelease)
        return swallowsRelease(key, virtualKey);
    const Registration* match = registrationOf(virtualKey);
    if (!match || staysInField(watched, virtualKey))
        return false;
    return take(key, *match, virtualKey);
}

// A Space typed into a field that takes blanks stays there.
bool HotKeys::staysInField(QObject* watched, int virtualKey)
{
    auto* target = qobject_cast<QWidget*>(watched);
    if (!target)
        target = QApplication::focusWidget();
    return acceptsBlanks(target) && virtualKey == Qt::Key_Space;
}

// A registered key pressed: its handler runs (once, not for the key's repeats).
bool HotKeys::take(QKeyEvent* key, const Registration& registration, int virtualKey)
{
    if (key->type() == QEvent::ShortcutOverride) {
        // Keeps shortcuts of the focused window from taking the key first.
        key->accept();
        return true;
    }
    m_swallowRelease = virtualKey == Qt::Key_Space;
    if (!key->isAutoRepeat())
        post(registration, virtualKey);
    return true;
}

// The release of a Space whose press started a hot key's handler is not delivered either.
bool HotKeys::swallowsRelease(const QKeyEvent* key, int virtualKey)
{
    if (!m_swallowRelease || virtualKey != Qt::Key_Space)
        return false;
    if (!key->isAutoRepeat())
        m_swallowRelease = false;
    return true;
}

// The latest live registration of a key, if any.
const HotKeys::Registration* HotKeys::registrationOf(int virtualKey) const
{
    const Registration* match = nullptr;
    for (const Registration& r : m_registrations)
        if (!r.window.isNull() && r.virtualKey == virtualKey)
            match = &r;
    return match;
}

// Delivered like the desktop's hot-key message: posted to the window, handled after the key event
// has ended.
void HotKeys::post(const Registration& registration, int virtualKey)
{
    QPointer<QObject> window = registration.window;
    const int id = registration.id;
    Handler handler = registration.handler;
    QMetaObject::invokeMethod(
        window.data(),
        [window, id, virtualKey, handler] {
            if (window)
                handler(id, virtualKey);
        },
        Qt::QueuedConnection);
}

HotKeys& hotKeys()
{
    static HotKeys instance;
    return instance;
}

void setSwallowsBlanks(QWidget* field)
{
    field->setProperty(kSwallowsBlanks, true);
}

bool acceptsBlanks(const QWidget* widget)
{
    if (!widget || !widget->isEnabled() || widget->property(kSwallowsBlanks).toBool())
        return false;
    if (IsTextField(widget))
        return true;
    // Other text inputs (a web page's field, for one) ask for input methods.
    return widget->testAttribute(Qt::WA_InputMethodEnabled);
}

bool IsTextField(const QWidget* widget)
{
    if (!widget || !widget->isEnabled())
        return false;
    if (auto* edit = qobject_cast<const QLineEdit*>(widget))
        return !edit->isReadOnly();
    if (auto* edit = qobject_cast<const QTextEdit*>(widget))
        return !edit->isReadOnly();
    if (auto* edit = qobject_cast<const QPlainTextEdit*>(widget))
        return !edit->isReadOnly();
    if (auto* combo = qobject_cast<const QComboBox*>(widget))
        return combo->isEditable();
    return qobject_cast<const QAbstractSpinBox*>(widget) != nullptr;
}

} // namespace platform
