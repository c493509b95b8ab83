#pragma once

#include "tests/support/RecordingPlatform.h"
#include "tests/support/TestServer.h"

#include <QTemporaryDir>
#include <QVariant>
#include <gtest/gtest.h>
#include <memory>

class TDM;
class QWidget;

namespace testing_support {

// One test's world: a temporary folder with src/cofing.ini and src/sql.db (created by the
// program's own schema code), the recording platform, a scripted HTTP server on loopback that
// ServerBaseUrl points at, a fresh session, and the data module DM on that database.
class KovoraTest : public ::testing::Test
{
protected:
    KovoraTest();
    ~KovoraTest() override;

    // Session helpers.
    void signInStandalone();
    void signInOnline(const QString& phone = QStringLiteral("13812345678"),
                      const QString& role = QStringLiteral("boss"));

    // First column of every row a query gives, as text.
    QStringList column(const QString& sql, const QVariantList& values = {});
    // The single value a query gives.
    QVariant scalar(const QString& sql, const QVariantList& values = {});
    void exec(const QString& sql, const QVariantList& values = {});

    const QList<Message>& toasts() const { return platform.toaster.toasts; }
    const QList<Message>& boxes() const { return platform.messages.boxes; }

    QTemporaryDir dir;
    QString dbPath;
    RecordingPlatform platform;
    TestServer server;
    std::unique_ptr<TDM> dataModule;
};

// Presses and releases a key on a widget the way X11 delivers it: Delete carries the text "\x7f",
// Tab "\t", Esc "\x1b", Ctrl+V "\x16".
void x11Key(QWidget* target, Qt::Key key, const QString& text,
            Qt::KeyboardModifiers modifiers = Qt::NoModifier);

} // namespace testing_support
