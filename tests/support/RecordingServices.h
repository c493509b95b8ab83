#pragma once

#include "platform/Platform.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QStringList>
#include <functional>
#include <ostream>

// Readable test failures for Qt strings.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace testing_support {

using Message = QPair<QString, QString>; // caption, text

// Doubles of the platform services the core uses: they record what the program shows and asks for.
class RecordingToaster final : public platform::Toaster
{
public:
    void show(const QString& caption, const QString& text) override { toasts.append({caption, text}); }
    QList<Message> toasts;
};

class RecordingMessageBoxes final : public platform::MessageBoxes
{
public:
    void show(const QString& caption, const QString& text) override
    {
        boxes.append({caption, text});
        if (onShow)
            onShow(caption, text);
    }
    bool ask(const QString& caption, const QString& text) override
    {
        questions.append({caption, text});
        if (onShow)
            onShow(caption, text);
        return answers.isEmpty() ? defaultAnswer : answers.takeFirst();
    }
    QList<Message> boxes;
    QList<Message> questions;
    // Answers to the next questions in turn, then defaultAnswer.
    QList<bool> answers;
    bool defaultAnswer = false;
    // Runs while the box would be open (a box runs its own message loop).
    std::function<void(const QString&, const QString&)> onShow;
};

// A clock that moves only when the test moves it.
class FakeClock final : public platform::Clock
{
public:
    qint64 uptimeMs() override { return uptime; }
    QDateTime now() override { return local.addMSecs(uptime); }
    void sleepMs(int ms) override
    {
        sleeps.append(ms);
        advance(ms);
    }
    void advance(qint64 ms)
    {
        uptime += ms;
        if (onAdvance)
            onAdvance(ms);
    }

    qint64 uptime = 1000000;
    QDateTime local = QDateTime(QDate(2026, 5, 20), QTime(10, 0, 0));
    QList<int> sleeps;
    // Another clock that moves along (a server's, in tests against one).
    std::function<void(qint64)> onAdvance;
};

class RecordingShell final : public platform::Shell
{
public:
    void openUrl(const QString& url) override { opened.append(url); }
    bool startCommand(const QString& program, const QStringList& arguments) override
    {
        commands.append(QStringList{program} + arguments);
        return startSucceeds;
    }
    QStringList opened;
    QList<QStringList> commands;
    bool startSucceeds = true;
};

class RecordingLifecycle final : public platform::Lifecycle
{
public:
    void quit() override { requested = true; }
    bool quitRequested() const override { return requested; }
    bool requested = false;
};

// The core's doubles, installed for the life of the object.
class RecordingServices
{
public:
    RecordingServices();
    ~RecordingServices();
    Q_DISABLE_COPY_MOVE(RecordingServices)

    RecordingToaster toaster;
    RecordingMessageBoxes messages;
    FakeClock clock;
    RecordingShell shell;
    RecordingLifecycle lifecycle;
};

} // namespace testing_support
