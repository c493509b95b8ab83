/*
 * Checks how ScanBurst tells a scanner from a person by the gap between keys, and how scans made
 * while a dialog covers the till are routed. Once the dialog closes, a finished scan goes to the
 * till's barcode field, unless it was typed into a field marked with markScanField while the
 * dialog was not waiting. RecordingPlatform supplies the fake clock the fixture advances between
 * keys, the input gate a waiting dialog holds, and the toaster that reports scans that could not
 * be delivered.
 */
#include "platform/InputGate.h"
#include "platform/ScanBurst.h"
#include "tests/support/RecordingPlatform.h"

#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {

using platform::ScanBurst;

// Keys and the milliseconds between two of them; "\r" is Enter.
struct Typed
{
    const char* keys;
    // Added to the clock before every key of keys, the first one included.
    qint64 gapMs;
};

// MaxGapMs exactly still counts, one more breaks the run. In "typed by hand, then a scan", the 300
// ms gap before the 6 starts a fresh run, giving 69012347. Six digits ("690123") scan, five do
// not. A leading letter is left out of the code. With two scans, the last is checked.
TEST(ScanBurst, TellsAScannerFromAPerson)
{
    const struct
    {
        const char* what;
        std::vector<Typed> keys;
        const char* scanned; // nullptr: no scan
    } cases[] = {
        {"scanner", {{"69012347\r", 5}}, "69012347"},
        {"every key at the longest pause", {{"690123\r", ScanBurst::MaxGapMs}}, "690123"},
        {"one pause too long", {{"6901", 10}, {"2", ScanBurst::MaxGapMs + 1}, {"347\r", 10}}, nullptr},
        {"typed by hand, then a scan", {{"12", 300}, {"6", 300}, {"9012347\r", 10}}, "69012347"},
        {"Enter too late", {{"69012347", 10}, {"\r", 400}}, nullptr},
        {"a person typing an amount", {{"20000\r", 180}}, nullptr},
        {"an amount typed fast is too short for a code", {{"20000\r", 10}}, nullptr},
        {"a point breaks the run", {{"6901.2347\r", 10}}, nullptr},
        {"a letter before the digits", {{"S", 10}, {"2026052010\r", 10}}, "2026052010"},
        {"two scans in a row", {{"690123\r", 10}, {"6909876543210\r", 10}}, "6909876543210"},
    };
    for (const auto& c : cases) {
        ScanBurst burst;
        // Each case gets a new ScanBurst and starts the clock at 1000, so the first gap is
        // measured from a fixed time.
        qint64 ms = 1000;
        QStringList scans;
        for (const Typed& typed : c.keys)
            for (const char* k = typed.keys; *k; ++k) {
                ms += typed.gapMs;
                // code() is read only on the Scanned step.
                if (burst.key(QChar::fromLatin1(*k), ms) == ScanBurst::Step::Scanned)
                    scans.append(burst.code());
            }
        EXPECT_EQ(scans.isEmpty() ? QString() : scans.constLast(),
                  c.scanned ? QString::fromLatin1(c.scanned) : QString())
            << c.what;
    }
}

// A till with its barcode field, and a dialog it opened with a note and a field for scans.
class ScanRoute : public ::testing::Test
{
protected:
    // home stands in for the till's barcode handler: on Return it records its text and clears.
    // code is marked as a field that takes scans itself, and the till and home are named as where
    // scans are handed on.
    ScanRoute()
    {
        till.resize(400, 200);
        home->setObjectName(QStringLiteral("home"));
        QObject::connect(home, &QLineEdit::returnPressed, [this] {
            scanned.append(home->text());
            home->clear();
        });
        platform::markScanField(code);
        platform::setScanHome(&till, home);
        till.show();
        dialog->show();
    }

    // Advances the fake clock before each key, so the burst detector sees gapMs; "\r" is sent as
    // Return.
    void type(QWidget* field, const QString& keys, qint64 gapMs)
    {
        for (const QChar c : keys) {
            platform.clock.advance(gapMs);
            if (c == u'\r')
                QTest::keyClick(field, Qt::Key_Return);
            else
                QTest::keyClick(field, c.toLatin1());
        }
    }
    // Processes pending events after hiding, so the hand-off that follows closing has run before
    // scanned is checked.
    void closeDialog()
    {
        dialog->hide();
        QCoreApplication::processEvents();
    }

    testing_support::RecordingPlatform platform;
    QWidget till;
    QLineEdit* home = new QLineEdit(&till);
    // Declared after till, so it is destroyed first; a QObject deleted before its parent is
    // removed from that parent's children.
    std::unique_ptr<QDialog> dialog = std::make_unique<QDialog>(&till);
    QLineEdit* note = new QLineEdit(dialog.get());
    QLineEdit* code = new QLineEdit(dialog.get());
    QStringList scanned; // codes the barcode field took
};

TEST_F(ScanRoute, ScansInADialogReachTheBarcodeFieldAfterItUnlessTheFieldTakesScans)
{
    const struct
    {
        const char* what;
        // The note is an ordinary field; code is the one marked for scans.
        bool intoNote; // otherwise into the field for scans
        qint64 gapMs;
        bool whileWaiting; // the dialog waits for the server meanwhile
        const char* note;
        const char* code;
        QStringList scanned;
    } cases[] = {
        {"scanned into the note", true, 5, false, "", "", {QStringLiteral("69012347")}},
        {"typed by hand into the note", true, 200, false, "69012347", "", {}},
        {"scanned into the field for scans", false, 5, false, "", "69012347", {}},
        {"scanned into the field for scans while the dialog waits",
         false,
         5,
         true,
         "",
         "",
         {QStringLiteral("69012347")}},
        {"scanned into the note while the dialog waits", true, 5, true, "", "", {QStringLiteral("69012347")}},
    };
    // The dialog is reused, so both fields and the record are reset and the dialog is shown again.
    for (const auto& c : cases) {
        note->setText(QStringLiteral(""));
        code->setText(QStringLiteral(""));
        scanned.clear();
        dialog->show();
        // While the gate is held, even a scan into the field for scans is handed to the till after
        // closing.
        if (c.whileWaiting)
            platform.inputGate->begin();
        type(c.intoNote ? note : code, QStringLiteral("69012347\r"), c.gapMs);
        if (c.whileWaiting) {
            platform.inputGate->end();
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(note->text(), QString::fromLatin1(c.note)) << c.what;
        EXPECT_EQ(code->text(), QString::fromLatin1(c.code)) << c.what;
        // Nothing reaches the till while the dialog is open.
        EXPECT_TRUE(scanned.isEmpty()) << c.what;
        closeDialog();
        EXPECT_EQ(scanned, c.scanned) << c.what;
    }
    EXPECT_TRUE(platform.toaster.toasts.isEmpty());
}

// The first four digits go into the till's field and the rest into the dialog at scanner speed.
// This is still one scan, so both fields end empty and the whole code arrives after closing.
TEST_F(ScanRoute, AScanSplitBetweenTheTillAndTheOpeningDialogIsOneScanOfTheTill)
{
    type(home, QStringLiteral("6901"), 5);
    type(note, QStringLiteral("2347\r"), 5);
    EXPECT_TRUE(note->text().isEmpty());
    EXPECT_TRUE(home->text().isEmpty());
    closeDialog();
    EXPECT_EQ(scanned, QStringList{QStringLiteral("69012347")});
}

TEST_F(ScanRoute, AScanThatCannotReachTheBarcodeFieldIsToldWithItsCode)
{
    // The cashier has started typing a code by hand: the scan is not mixed into it.
    type(home, QStringLiteral("12"), 300);
    // The long pause makes the scan start a fresh run instead of continuing the hand-typed "12".
    platform.clock.advance(1000);
    type(note, QStringLiteral("69012347\r"), 5);
    closeDialog();
    EXPECT_EQ(home->text(), QStringLiteral("12"));
    // The till is gone before the dialog closes.
    dialog->show();
    type(note, QStringLiteral("6909876543210\r"), 5);
    // With no till to hand the scan to, it is reported by a toast that names its code.
    platform::setScanHome(nullptr, nullptr);
    closeDialog();
    EXPECT_TRUE(scanned.isEmpty());
    EXPECT_EQ(
        platform.toaster.toasts,
        (QList<testing_support::Message>{
            {QStringLiteral("扫码未加入"), QStringLiteral("条码 69012347 未加入购物车,请重新扫码")},
            {QStringLiteral("扫码未加入"), QStringLiteral("条码 6909876543210 未加入购物车,请重新扫码")}}));
}

} // namespace
