/*
 * Tests the Space hotkey that the open cart window holds. Each test starts signed in standalone
 * with the cart open and "5" typed and entered in edt_wuma. Space in either cart field opens the
 * TFormToVip step, and CheckoutKeyEnabled reads 0 while that step is open. Space still types into
 * text fields of other windows, but on a control that takes no text it starts checkout. Space is
 * ignored while CheckoutKeyEnabled is 0, and closing the cart gives the key back. A second
 * TFormPay gets no hotkey.
 */
#include "tests/checkout/CheckoutTest.h"

#include "checkout/CheckoutValues.h"
#include "checkout/UnitPay.h"
#include "checkout/UnitToVip.h"
#include "platform/HotKey.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace checkout_test;

namespace {

class HotKeyTest : public CheckoutTest
{
protected:
    HotKeyTest()
    {
        signInStandalone();
        openCart();
        typeAndEnter(pay->edt_wuma, QStringLiteral("5"));
    }
    // Sends one Space, then processes pending events so the cart's handling and any modal it opens
    // are done before the test asserts.
    void space(QWidget* target)
    {
        QTest::keyClick(target, Qt::Key_Space);
        QCoreApplication::processEvents();
    }
};

TEST_F(HotKeyTest, SpaceInTheCartsFieldsStartsCheckout)
{
    for (QLineEdit* field : {pay->edt_tiaoma, pay->edt_wuma}) {
        // Cleared for each field, so each pass sees exactly the modal that its own Space opened.
        platform.modal.shown.clear();
        onModal<TFormToVip>([](TFormToVip* step) {
            // The checkout key is already disabled while the step is showing, so a second Space
            // cannot open another step.
            EXPECT_EQ(CheckoutKeyEnabled, 0);
            step->close();
        });
        space(field);
        EXPECT_EQ(platform.modal.shown, QStringList{QStringLiteral("TFormToVip")});
        // The Space that started checkout is not left behind as a blank in the field.
        EXPECT_TRUE(field->text().isEmpty());
    }
}

TEST_F(HotKeyTest, SpaceTypesABlankInAnotherWindowsTextField)
{
    QWidget other;
    auto* name = new QLineEdit(&other);
    auto* button = new QPushButton(QStringLiteral("OK"), &other);
    other.show();
    QTest::keyClicks(name, QStringLiteral("Zhang San"));
    QCoreApplication::processEvents();
    EXPECT_EQ(name->text(), QStringLiteral("Zhang San"));
    // Typing into another window's text field opens no checkout, including the blank between the
    // two words.
    EXPECT_TRUE(platform.modal.shown.isEmpty());

    // On a control that takes no text, Space belongs to the cart.
    bool clicked = false;
    QObject::connect(button, &QPushButton::clicked, [&] { clicked = true; });
    onModal<TFormToVip>([](TFormToVip* step) { step->close(); });
    space(button);
    EXPECT_FALSE(clicked);
    EXPECT_EQ(platform.modal.shown, QStringList{QStringLiteral("TFormToVip")});
}

TEST_F(HotKeyTest, SpaceDoesNothingWhileACheckoutWindowIsOpen)
{
    // Sets the flag to 0, the value it holds while a checkout window is open; Space then opens no
    // window and raises no toast.
    CheckoutKeyEnabled = 0;
    const auto toastsBefore = toasts().size();
    space(pay->edt_tiaoma);
    EXPECT_TRUE(platform.modal.shown.isEmpty());
    EXPECT_EQ(toasts().size(), toastsBefore);
}

TEST_F(HotKeyTest, ClosingTheCartReleasesSpace)
{
    EXPECT_NE(pay->aatom, 0);
    // The atom found under the hotkey's name is the one the cart stored in aatom.
    EXPECT_EQ(platform::findAtom(QStringLiteral("KovoraHotKey")), pay->aatom);
    EXPECT_TRUE(pay->hotKeyRegistered());
    pay->close();
    EXPECT_EQ(platform::findAtom(QStringLiteral("KovoraHotKey")), 0);
    // 32 is the key code of Space, and after close it is no longer registered.
    EXPECT_FALSE(platform::hotKeys().isRegistered(32));

    QPushButton button(QStringLiteral("OK"));
    button.show();
    bool clicked = false;
    QObject::connect(&button, &QPushButton::clicked, [&] { clicked = true; });
    space(&button);
    // Once the key is released, Space reaches an ordinary button and clicks it.
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(platform.modal.shown.isEmpty());
}

TEST_F(HotKeyTest, ASecondCartWindowGetsNoHotKey)
{
    platform.toaster.toasts.clear();
    // Built while the first cart is still open; it registers nothing, shows no toast and leaves
    // CheckoutKeyEnabled at 1.
    TFormPay second;
    EXPECT_FALSE(second.hotKeyRegistered());
    EXPECT_TRUE(toasts().isEmpty());
    EXPECT_EQ(CheckoutKeyEnabled, 1);
}

} // namespace
