/*
 * Shows the shift summary dialog, records the opening float, and keeps and prints the shift's
 * figures. TFormShift gets a summary computed beforehand and copies it. Typing the counted cash
 * updates the difference to the expected cash. Saving validates the amount, keeps the summary with
 * that amount, starts the print and accepts. RunShiftSummary computes the summary for CurrentUser
 * at the clock's current time and reports whether it was kept. AskOpeningFloat loops over an input
 * box until an amount is accepted, cancelled or rejected, then records it.
 */
#include "checkout/UnitShift.h"

#include "app/Session.h"
#include "checkout/CheckoutValues.h"
#include "checkout/ReceiptJob.h"
#include "platform/Guard.h"
#include "platform/Modal.h"
#include "platform/Platform.h"
#include "platform/Skin.h"
#include "printing/PrintJob.h"
#include "services/UDm.h"

#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

TFormShift::TFormShift(const shift::Summary& summary, QWidget* parent) : QDialog(parent), m_summary(summary)
{
    setObjectName(QStringLiteral("TFormShift"));
    setWindowTitle(QStringLiteral("交班小结"));
    setStyleSheet(platform::skin::CheckoutDialog());
    auto* layout = new QVBoxLayout(this);
    // The summary is shown without counted cash (nullopt); only the printed copy carries the
    // counted amount.
    lbl_summary = new QLabel(shift::Lines(summary, std::nullopt).join(u'\n'), this);
    lbl_summary->setObjectName(QStringLiteral("lbl_summary"));
    lbl_summary->setTextFormat(Qt::PlainText);
    layout->addWidget(lbl_summary);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("实点现金:"), this));
    edt_counted = new QLineEdit(this);
    edt_counted->setObjectName(QStringLiteral("edt_counted"));
    edt_counted->setPlaceholderText(QStringLiteral("清点钱箱后输入"));
    row->addWidget(edt_counted, 1);
    layout->addLayout(row);
    lbl_difference = new QLabel(this);
    lbl_difference->setObjectName(QStringLiteral("lbl_difference"));
    layout->addWidget(lbl_difference);
    btn_save = new QPushButton(QStringLiteral("保存并打印"), this);
    btn_save->setObjectName(QStringLiteral("btn_save"));
    // Not auto-default, so Enter typed into the counted field does not save on its own.
    btn_save->setAutoDefault(false);
    layout->addWidget(btn_save);
    connect(edt_counted, &QLineEdit::textChanged, this,
            platform::Guarded(this, &TFormShift::edt_countedChanged));
    connect(btn_save, &QPushButton::clicked, this, platform::Guarded(this, &TFormShift::btn_saveClick));
    edt_counted->setFocus();
}

void TFormShift::edt_countedChanged()
{
    // The difference is counted minus expected, so a shortage is negative: 500 counted against an
    // expected 480.50 shows 19.50. Text that does not parse blanks the label instead of showing a
    // stale figure.
    const std::optional<Currency> counted = Currency::parse(edt_counted->text());
    lbl_difference->setText(counted
                                ? QStringLiteral("差额:") + (*counted - m_summary.expectedCash()).toText() +
                                      QStringLiteral("元")
                                : QString());
}

namespace {

// Prints the kept summary with the counted cash, off the UI thread; the outcome is said.
void printSummary(const shift::Summary& summary, Currency counted)
{
    // Title at size 12, then the same lines as the dialog plus the counted cash at size 8, between
    // two 32-dash rules.
    printing::Print(
        [&](printing::TextPrinter& printer) {
            printer.setFontName(QStringLiteral("宋体"));
            printer.setFontSize(12);
            printer.writeLine(QStringLiteral("交班小结"));
            printer.setFontSize(8);
            printer.writeLine(QString(32, u'-'));
            for (const QString& line : shift::Lines(summary, counted))
                printer.writeLine(line);
            printer.writeLine(QString(32, u'-'));
        },
        nullptr, [](const printing::Outcome& outcome) { TellPrintOutcome(outcome); });
}

} // namespace

void TFormShift::btn_saveClick()
{
    const std::optional<Currency> counted = Currency::parse(edt_counted->text());
    // Unparsable text, a negative amount, or anything above Currency::fromUnits(100000000) is
    // refused. Nothing is kept, and the focus goes back to the field.
    if (!counted || *counted < Currency() || *counted > Currency::fromUnits(100000000)) {
        DM->Tip(QStringLiteral("交班小结"), QStringLiteral("请输入清点后的现金金额"));
        edt_counted->setFocus();
        return;
    }
    shift::Keep(m_summary, *counted);
    // The summary is kept first; its print goes off the UI thread and says how it went.
    printSummary(m_summary, *counted);
    DM->Tip(QStringLiteral("交班小结"), QStringLiteral("交班小结已保存"));
    // Accepting is what makes RunShiftSummary return true.
    accept();
}

bool RunShiftSummary(QWidget* parent, bool always)
{
    const shift::Summary summary =
        shift::Compute(CurrentUser, IsStandalone(), platform::clock().now().toMSecsSinceEpoch());
    // An empty summary is skipped unless always is set, and counts as success.
    if (summary.empty() && !always)
        return true;
    TFormShift window(summary, parent);
    // Only a save accepts the dialog; closing it any other way gives false.
    return platform::runModal(&window) == QDialog::Accepted;
}

void AskOpeningFloat(QWidget* parent)
{
    if (!shift::NeedsOpeningFloat(CurrentUser, IsStandalone()))
        return;
    // A code scanned into the box never becomes the float: the scan goes to the cart (the input
    // filter takes it out of the box). A float larger than a drawer plausibly holds is kept only
    // when the cashier confirms it; otherwise the box asks again.
    QString typed = QStringLiteral("0");
    // Stays default-constructed on cancel or invalid input, which is the 0 that gets recorded.
    Currency amount;
    // A blank typed into the amount must not start checkout again.
    const platform::CheckoutKeyOff keyOff;
    // The loop repeats only through the continue below; every other path breaks out with amount
    // set or left at 0.
    for (;;) {
        QInputDialog ask(parent);
        ask.setObjectName(QStringLiteral("openingFloat"));
        ask.setWindowTitle(QStringLiteral("备用金"));
        ask.setLabelText(QStringLiteral("本班第一笔销售,请输入钱箱备用金(元):"));
        ask.setInputMode(QInputDialog::TextInput);
        ask.setTextValue(typed);
        if (platform::execModal(&ask) != QDialog::Accepted)
            break; // cancelled: the float is 0
        typed = ask.textValue();
        const std::optional<Currency> value = shift::ParseOpeningFloat(typed);
        if (!value) {
            DM->Tip(QStringLiteral("备用金"), QStringLiteral("备用金金额无效,按0记录"));
            break;
        }
        // A float above shift::PlausibleFloat that the cashier does not confirm reopens the box
        // with the same text instead of being recorded.
        if (*value > shift::PlausibleFloat &&
            !platform::get<platform::MessageBoxes>().ask(
                QStringLiteral("备用金"),
                QStringLiteral("备用金 %1 元,金额较大,确认钱箱中确有这么多现金吗?").arg(value->toText())))
            continue;
        amount = *value;
        break;
    }
    // Runs on every path out of the loop, cancel included, stamped with the current time in
    // milliseconds since the epoch.
    shift::SetOpeningFloat(CurrentUser, amount, platform::clock().now().toMSecsSinceEpoch());
}
