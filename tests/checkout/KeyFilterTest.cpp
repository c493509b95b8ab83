/*
 * Tests the keyboard filter the cart fields rely on. keypress::CharOf turns a key event into the
 * one character the handlers act on, or 0 to let the field handle it. keypress::Accepted trims
 * incoming text and either returns what a Digits or Price filter takes or returns a null string.
 * The cart test sends X11-shaped events through x11Key to both cart fields. It checks that Delete
 * edits normally and that a Ctrl+V paste goes through the same filter.
 */
#include "tests/checkout/CheckoutTest.h"

#include "checkout/UnitPay.h"
#include "platform/KeyPress.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>

using namespace checkout_test;
using testing_support::x11Key;

// Keys as X11 delivers them: only typed characters reach the handlers; editing and navigation
// keys are recognised by their key code, whatever text they carry.
TEST(KeyFilter, OnlyTypedCharactersReachTheHandlers)
{
    const struct
    {
        Qt::Key key;
        const char* text;
        Qt::KeyboardModifiers modifiers;
        char16_t typed; // 0 = passes to the field untouched
    } cases[] = {
        {Qt::Key_5, "5", Qt::NoModifier, u'5'},
        {Qt::Key_A, "a", Qt::NoModifier, u'a'},
        {Qt::Key_Space, " ", Qt::NoModifier, u' '},
        {Qt::Key_Period, ".", Qt::KeypadModifier, u'.'},
        {Qt::Key_Return, "\r", Qt::NoModifier, keypress::Enter},
        {Qt::Key_Enter, "\r", Qt::KeypadModifier, keypress::Enter},
        {Qt::Key_Backspace, "\b", Qt::NoModifier, keypress::Backspace},
        {Qt::Key_Delete, "\x7f", Qt::NoModifier, 0},
        {Qt::Key_Tab, "\t", Qt::NoModifier, 0},
        {Qt::Key_Backtab, "\t", Qt::ShiftModifier, 0},
        {Qt::Key_Escape, "\x1b", Qt::NoModifier, 0},
        {Qt::Key_Left, "", Qt::NoModifier, 0},
        {Qt::Key_Home, "", Qt::NoModifier, 0},
        {Qt::Key_V, "\x16", Qt::ControlModifier, 0},
        {Qt::Key_A, "\x01", Qt::ControlModifier, 0},
        {Qt::Key_Z, "\x1a", Qt::ControlModifier, 0},
        {Qt::Key_1, "1", Qt::AltModifier, 0},
        {Qt::Key_unknown, "\x7f", Qt::NoModifier, 0},
    };
    for (const auto& c : cases) {
        // Each event carries the text X11 would attach, so Key_unknown with "\x7f" yields 0 even
        // though its text matches Delete's. Control- and Alt-modified keys yield 0 whatever they
        // carry.
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, QString::fromLatin1(c.text));
        // The key code is streamed into the failure message so the failing row can be identified.
        EXPECT_EQ(keypress::CharOf(&event), QChar(c.typed)) << int(c.key);
    }
}

TEST(KeyFilter, FieldsTakeWhatTheirFilterTakesHoweverTextArrives)
{
    using keypress::Accepts;
    // The trimming covers tabs, newlines and spaces at either end, as in "\t 690\n" becoming
    // "690". A blank inside the text, as in "69 01", refuses all of it. Price takes at most one
    // dot, a leading dot included, and no sign or exponent.
    const struct
    {
        const char* text;
        Accepts accepts;
        const char* taken; // nullptr = refused
    } cases[] = {
        {"6901234567892", Accepts::Digits, "6901234567892"},
        {"6901234567892 ", Accepts::Digits, "6901234567892"},
        {"\t 690\n", Accepts::Digits, "690"},
        {"AB C'9", Accepts::Digits, nullptr},
        {"69 01", Accepts::Digits, nullptr},
        {"1.5", Accepts::Digits, nullptr},
        {"", Accepts::Digits, ""},
        {"12.5", Accepts::Price, "12.5"},
        {" .5 ", Accepts::Price, ".5"},
        {"1.2.3", Accepts::Price, nullptr},
        {"-1", Accepts::Price, nullptr},
        {"1e3", Accepts::Price, nullptr},
        {"１２", Accepts::Digits, nullptr}, // full-width digits are no digits here
    };
    for (const auto& c : cases) {
        const QString taken = keypress::Accepted(QString::fromUtf8(c.text), c.accepts);
        // A refusal is checked with isNull, because QString comparison treats null and empty as
        // equal; an empty input yields "" rather than a refusal.
        if (c.taken)
            EXPECT_EQ(taken, QString::fromUtf8(c.taken)) << c.text;
        else
            EXPECT_TRUE(taken.isNull()) << c.text;
    }
}

// Exists only so the cart test gets the CheckoutTest fixture under its own suite name.
class CartKeys : public CheckoutTest
{
};

// The cart's two fields: Delete deletes, Ctrl+V pastes through the same filter.
TEST_F(CartKeys, DeleteWorksAndPastedTextIsFiltered)
{
    signInStandalone();
    openCart();
    for (QLineEdit* field : {pay->edt_tiaoma, pay->edt_wuma}) {
        field->setText(QStringLiteral("1234"));
        // With the cursor before the first digit, Delete removes the character after it: "1234"
        // becomes "234".
        field->setCursorPosition(0);
        x11Key(field, Qt::Key_Delete, QStringLiteral("\x7f"));
        EXPECT_EQ(field->text(), QStringLiteral("234")) << field->objectName().toStdString();

        field->clear();
        // The trailing blank is trimmed, so the Digits filter takes the 13 digits.
        QApplication::clipboard()->setText(QStringLiteral("6901234567892 "));
        x11Key(field, Qt::Key_V, QStringLiteral("\x16"), Qt::ControlModifier);
        EXPECT_EQ(field->text(), QStringLiteral("6901234567892"));
        field->clear();
        QApplication::clipboard()->setText(QStringLiteral("AB C'9"));
        x11Key(field, Qt::Key_V, QStringLiteral("\x16"), Qt::ControlModifier);
        // The paste is all or nothing: the "9" in "AB C'9" is not kept on its own.
        EXPECT_EQ(field->text(), QString());
    }
    // Neither the edits nor the pastes added a row to the cart.
    EXPECT_TRUE(cartRows().isEmpty());
}
