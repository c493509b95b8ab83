#pragma once

#include "printing/TextPrinter.h"
#include "tests/support/Fixture.h"

#include <QDialog>
#include <QStringList>
#include <functional>
#include <memory>

class TFormPay;
class TFormToVip;
class TFormToPay;
class QDialog;

namespace checkout_test {

// A text printer that records the job as text, one operation per line. Widths are deterministic:
// a Chinese character is two units wide, any other character one, and a unit is the point size.
class RecordingTextPrinter final : public printing::TextPrinter
{
public:
    void begin() override;
    void setFontName(const QString& family) override;
    void setFontSize(int points) override;
    int textWidth(const QString& text) override;
    int pageWidth() override { return width; }
    void writeLine(const QString& text) override;
    void drawImage(const QRect& target, const QImage& image) override;
    void writeImage(const QImage& image) override;
    void end() override;
    void abort() override;

    QStringList ops;        // every operation of every job
    QStringList lines;      // the text lines of every job
    QList<QImage> pictures; // pictures written on lines of their own (barcodes)
    int jobs = 0;           // jobs ended successfully
    QString failAtEnd;      // when set, end() fails with this text
    int size = 10;
    int width = 272; // a 48 mm line: 34 half-width characters at 8 points
};

// A checkout test: the recording printer installed, goods in the local stock, the cart window.
class CheckoutTest : public testing_support::KovoraTest
{
protected:
    CheckoutTest();
    ~CheckoutTest() override;

    // Goods of the local stock table.
    void addGoods(const QString& code, const QString& name, const QString& price, const QString& memberPrice);
    // The cart window as the workbench opens it: shown, the cart emptied, the timer started; the
    // signed-in cashier's opening float entered unless withOpeningFloat is false.
    TFormPay* openCart();
    bool withOpeningFloat = true;
    // Types a barcode and Enter into the barcode field, as a scanner does.
    void scan(const QString& code);
    // Scans a code and Enter at scanner speed into whatever has the focus in the window of
    // `widget`, the keys coming through the window as X11 delivers them.
    void scanAtFocus(QWidget* widget, const QString& code);
    // Types text into a field at a person's speed, key by key (no Enter).
    void typeByHand(QWidget* field, const QString& text);
    // Checks the cart out in cash through the member step and the payment window, receipt
    // printed; returns the sale's number.
    QString sellForCash(const QString& received);
    // Prints the payment window's receipt and waits for the job's outcome: whether it was printed.
    static bool printReceipt(TFormToPay* window);
    // Waits until the payment window's receipt is no longer on its way to the printer.
    static void waitForPrinting(TFormToPay* window);
    // Rows of the cart: bianma|mingcheng|shoujia|zhekoujia|shuliang|xiaoji|vipxiaoji
    QStringList cartRows();
    // Queues a step for the next modal window of the given class.
    template <class Window> void onModal(std::function<void(Window*)> step)
    {
        platform.modal.steps.append([step](QDialog* dialog) {
            auto* window = qobject_cast<Window*>(dialog);
            ASSERT_NE(window, nullptr) << "unexpected window " << dialog->metaObject()->className();
            step(window);
        });
    }
    // Request targets that reached the test server, without the server's base.
    QStringList requests() const { return server.requests(); }
    QStringList toastTexts() const;

    RecordingTextPrinter printer;
    std::unique_ptr<TFormPay> pay;
};

// Presses Enter in a field.
void pressEnter(QWidget* field);
// Types text and Enter.
void typeAndEnter(QWidget* field, const QString& text);

} // namespace checkout_test
