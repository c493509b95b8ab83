#pragma once

#include "platform/Platform.h"
#include "platform/ScanBurst.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

class QEvent;
class QKeyEvent;
class QLineEdit;
class QWidget;

namespace platform {

// Marks a field that takes scans (a barcode, a member number, a coupon, a payment code, a sale
// number): a scanner's code typed into it stays there, in a dialog too.
void markScanField(QWidget* field);
bool isScanField(const QWidget* widget);

// Names the till and its barcode field, the home of every scan made at the till: codes scanned
// into a dialog the till opened (into a note, an amount, a button) go to this field once no
// dialog is open any more. Ends with either of them.
void setScanHome(QWidget* till, QLineEdit* field);

// Marks a window whose own controls keep working while the program waits for the server (the login
// window: its "登陆" and close buttons end its polls). Clicks on any other window are dropped then.
void keepLiveDuringWaits(QWidget* window);

// The application's one filter of user input: the input hold and the routing of scans.
//
// Hold: while the program waits for the server, mouse clicks (and wheel and touch input) are
// dropped, so a button clicked during a payment poll is not pressed afterwards, and key events are
// held back; when the wait is over the held keys are delivered in the order they were typed,
// before any key typed later.
//
// Scans: keys typed at scanner speed (ScanBurst) that reach the till or a dialog it opened
// anywhere but one field marked for scans, or that arrive while a dialog waits for the server,
// never become a price, a note, an amount or that dialog's Enter: the fields keep what they had
// before, and the code is scanned into the till's barcode field at once, or after the dialog, as
// if scanned then; when it cannot be, the cashier is told with a toast "扫码未加入" naming the
// code. After a click in the till and after
// its dialogs close, the focus goes back to the barcode field unless it is in one of the till's
// text fields.
//
// Waiting: while the program waits, the pointer is the busy cursor and waitingChanged tells the
// windows, which show that the program is waiting.
class InputGate final : public QObject, public InputHold
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InputGate)

public:
    InputGate();
    ~InputGate() override;

    void begin() override;
    void end() override;

    // Whether the program waits for the server now.
    bool waiting() const { return m_depth > 0; }
    // Number of key events waiting to be delivered.
    int heldKeys() const { return int(m_held.size()); }
    // Codes scanned into a dialog, waiting for the barcode field.
    const QStringList& waitingScans() const { return m_waiting; }

Q_SIGNALS:
    void waitingChanged(bool waiting);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A key press seen first at `target` (not again on its way up to the parents): whether it is
    // taken out of the input.
    bool routeKey(QWidget* target, QKeyEvent* key, bool held);
    // Scans and the focus are routed by the gate the program holds input with, the one of all.
    bool routes() const { return slot<InputHold>() == this; }
    bool notedForRouting(QWidget* widget, QEvent::Type type);
    bool filterKey(QWidget* widget, QKeyEvent* key, bool routes);
    bool routedOnArrival(QWidget* widget, QKeyEvent* key, bool held);
    void takeScan();
    void deliverHeld();
    // Once no dialog of the till is open and nothing waits: the focus home, then the waiting scans.
    void settleLater();
    void settle();
    bool tillIsFree() const;
    void deliverScan(const QString& code);
    void focusHome();
    void clicked(QWidget* widget);
    void send(QObject* target, QEvent* event);

    struct Held
    {
        QPointer<QObject> target;
        std::unique_ptr<QEvent> event;
        quint64 run; // the run of digits the key belongs to, 0 for none
    };
    // The run of digits going on: where its keys went, so a scan taken out of a dialog leaves
    // every field as it was.
    struct Run
    {
        quint64 id = 0;
        bool atTill = false;       // a key went to the till or one of its dialogs
        bool whileWaiting = false; // a key arrived while a dialog waited for the server
        int keys = 0;
        QPointer<QWidget> field; // the widget its first key went to
        bool several = false;    // its keys went to more than one widget
        std::vector<std::pair<QPointer<QLineEdit>, QString>> before;
    };
    // Counts a key of the run that went to `target`; `held` when it waits for the hold's end.
    void touch(QWidget* target, bool held);
    // Keeps the text a field of the run had before the run's first key reached it.
    void remember(QObject* target);

    int m_depth = 0;
    std::deque<Held> m_held;
    QEvent* m_delivering = nullptr;
    ScanBurst m_burst;
    Run m_run;
    quint64 m_runs = 0;
    QStringList m_waiting;
    bool m_settleQueued = false;
    bool m_swallowEnterRelease = false;
    // The key event last routed and where: the same event on its way to the parents passes.
    const QEvent* m_lastKey = nullptr;
    QPointer<QWidget> m_lastKeyTarget;
};

} // namespace platform
