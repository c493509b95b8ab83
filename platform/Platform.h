#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// The program's own layer in place of the desktop: every place where it touches the desktop goes
// through one of these services, so tests can put recording doubles in their place.
namespace platform {

template <class Service> Service*& slot()
{
    static Service* instance = nullptr;
    return instance;
}

// The service installed for this process. Calling it before anything was installed is a fault
// of the program's start-up, not of the user, so it aborts with the service's name.
template <class Service> Service& get()
{
    Service* instance = slot<Service>();
    if (!instance)
        qFatal("platform service not installed: %s", Service::Name);
    return *instance;
}

template <class Service> void install(Service* instance)
{
    slot<Service>() = instance;
}

// Short notice at the corner of the screen: a caption and a text.
class Toaster
{
public:
    static constexpr const char* Name = "Toaster";
    virtual ~Toaster() = default;
    virtual void show(const QString& caption, const QString& text) = 0;
};

// Modal message box with a caption, a text and an OK button; or a question with Yes and No.
class MessageBoxes
{
public:
    static constexpr const char* Name = "MessageBoxes";
    virtual ~MessageBoxes() = default;
    virtual void show(const QString& caption, const QString& text) = 0;
    // A blocking question with Yes and No, No by default: true when the user answers Yes.
    virtual bool ask(const QString& caption, const QString& text) = 0;
};

// Time: uptime for intervals, local time for dates, and sleeping.
class Clock
{
public:
    static constexpr const char* Name = "Clock";
    virtual ~Clock() = default;
    virtual qint64 uptimeMs() = 0;
    virtual QDateTime now() = 0;
    virtual void sleepMs(int ms) = 0;
};

// The system shell: opening an address in the default browser and starting a command.
class Shell
{
public:
    static constexpr const char* Name = "Shell";
    virtual ~Shell() = default;
    virtual void openUrl(const QString& url) = 0;
    virtual bool startCommand(const QString& program, const QStringList& arguments) = 0;
};

// Ending the program from anywhere (a refused sign-in, a clock-out).
class Lifecycle
{
public:
    static constexpr const char* Name = "Lifecycle";
    virtual ~Lifecycle() = default;
    virtual void quit() = 0;
    virtual bool quitRequested() const = 0;
};

// What the user does while the program waits for the server (a request, the pause between
// payment polls). Between begin and end the windows keep painting; the desktop layer drops
// clicks made meanwhile and holds typed keys back until the wait is over, then delivers them in
// order, so a scanner's keys are never lost and never jump ahead of the reply they follow (a code
// scanned into a dialog that waits goes to the till's barcode field after the dialog instead).
class InputHold
{
public:
    static constexpr const char* Name = "InputHold";
    virtual ~InputHold() = default;
    virtual void begin() = 0;
    virtual void end() = 0;
};

// Holds input for its lifetime, when an input hold is installed.
class InputHoldScope
{
public:
    InputHoldScope() : m_hold(slot<InputHold>())
    {
        if (m_hold)
            m_hold->begin();
    }
    ~InputHoldScope()
    {
        if (m_hold)
            m_hold->end();
    }
    InputHoldScope(const InputHoldScope&) = delete;
    InputHoldScope& operator=(const InputHoldScope&) = delete;
    // Whether input is held (otherwise the caller keeps user input out of its event loop).
    bool active() const { return m_hold != nullptr; }

private:
    InputHold* m_hold;
};

// The application's error display: a message box with the error text.
void showError(const QString& text);

inline Clock& clock()
{
    return get<Clock>();
}

} // namespace platform
