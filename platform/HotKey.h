#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <vector>

class QKeyEvent;
class QWidget;

namespace platform {

// A process-wide table of named 16-bit atoms, counted like the desktop's global atoms: add
// raises the count of an existing name, delete lowers it and frees the name at zero.
// Atoms of names are numbered from 0xC000; 0 means "no atom".
quint16 findAtom(const QString& name);
quint16 addAtom(const QString& name);
void deleteAtom(quint16 atom);

// Hot keys of the application. A registered key is taken out of the keyboard input of the whole
// application (whichever window has the focus) and handed to its handler instead, as a message
// posted to the registering window. Only keys typed into Kovora are seen: keys typed into other
// applications never are. A blank typed into a text field that accepts blanks stays a blank; fields
// that discard blanks are marked with setSwallowsBlanks and let the hot key through.
class HotKeys final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HotKeys)

public:
    using Handler = std::function<void(int id, int virtualKey)>;

    HotKeys();
    ~HotKeys() override;

    // Registers a key without modifiers (virtual key code, 32 = Space) for a window under an
    // identifier. Fails when another registration holds the same key.
    bool registerHotKey(QObject* window, int id, int virtualKey, Handler handler);
    bool unregisterHotKey(QObject* window, int id);
    bool isRegistered(int virtualKey) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Registration
    {
        QPointer<QObject> window;
        int id;
        int virtualKey;
        Handler handler;
    };
    bool swallowsRelease(const QKeyEvent* key, int virtualKey);
    const Registration* registrationOf(int virtualKey) const;
    static bool staysInField(QObject* watched, int virtualKey);
    bool take(QKeyEvent* key, const Registration& registration, int virtualKey);
    void post(const Registration& registration, int virtualKey);

    std::vector<Registration> m_registrations;
    bool m_swallowRelease = false;
};

HotKeys& hotKeys();

// Marks a text field whose key filter discards blanks, so that Space pressed in it works as a hot key.
void setSwallowsBlanks(QWidget* field);
// True when a blank typed into this widget would be a blank in its text.
bool acceptsBlanks(const QWidget* widget);

// Whether a widget is a field the user types text into: an enabled, writable line or text edit,
// an editable combo box or a spin box.
bool IsTextField(const QWidget* widget);

} // namespace platform
