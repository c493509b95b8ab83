/*
 * Holds the two dialogs for offline cash selling. TFormSetPin asks a signed-in cashier for a
 * numeric PIN typed twice. TFormResumePin lets a cashier from a given list type that PIN to go on
 * selling while the server is away. AskOfflinePin runs the first: on OK it keeps the PIN with the
 * sign-in time in DM's main database, and otherwise it forgets the current user's entry. The
 * resume functions check and store the PINs; the dialogs share helpers for fields, buttons, notes
 * and layout.
 */
#include "app/UnitOfflinePin.h"

#include "app/Session.h"
#include "platform/Guard.h"
#include "platform/Modal.h"
#include "platform/Platform.h"
#include "platform/Skin.h"
#include "services/UDm.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

QLineEdit* pinField(QWidget* parent, const QString& name)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setEchoMode(QLineEdit::Password);
    field->setMaxLength(resume::PinMaxDigits);
    // The validator allows digits only, and the maximum length caps the count. The minimum is
    // enforced only by CheckNewPin on OK, since an empty field also matches.
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), field));
    field->setMinimumWidth(180);
    return field;
}

QPushButton* button(QWidget* parent, const QString& caption, const QString& name)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    // With autoDefault off, only the button layOut makes the default answers Enter.
    b->setAutoDefault(false);
    b->setMinimumWidth(96);
    return b;
}

QLabel* note(QWidget* parent, const QString& text)
{
    auto* label = new QLabel(text, parent);
    // Plain text, so the note is never read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(platform::skin::NoteLabel());
    return label;
}

void tell(const QString& text)
{
    platform::get<platform::MessageBoxes>().show(resume::ButtonText, text);
}

// The form's fields over a row of buttons, right-aligned.
void layOut(QDialog* dialog, QLabel* heading, QFormLayout* fields,
            std::initializer_list<QPushButton*> buttons)
{
    dialog->setStyleSheet(platform::skin::CheckoutDialog());
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(14);
    column->addWidget(heading);
    column->addLayout(fields);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (QPushButton* b : buttons)
        row->addWidget(b);
    column->addLayout(row);
    // Enter confirms.
    (*buttons.begin())->setDefault(true);
    dialog->setMinimumWidth(420);
    // Centred after the layout is built, so the final size is used.
    platform::CentreOnScreen(dialog);
}

} // namespace

TFormSetPin::TFormSetPin(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TFormSetPin"));
    setWindowTitle(QStringLiteral("设置离线收银密码"));
    auto* fields = new QFormLayout;
    edt_pin = pinField(this, QStringLiteral("edt_pin"));
    edt_again = pinField(this, QStringLiteral("edt_again"));
    fields->addRow(QStringLiteral("离线收银密码:"), edt_pin);
    fields->addRow(QStringLiteral("再次输入:"), edt_again);
    btn_ok = button(this, QStringLiteral("确定"), QStringLiteral("btn_ok"));
    btn_skip = button(this, QStringLiteral("跳过"), QStringLiteral("btn_skip"));
    layOut(this,
           note(this, QStringLiteral("服务器断开时如需重启收银机,今天可凭此密码在登录窗口点击“%1”,"
                                     "继续收取现金(%2到%3位数字)。")
                          .arg(resume::ButtonText)
                          .arg(resume::PinMinDigits)
                          .arg(resume::PinMaxDigits)),
           fields, {btn_ok, btn_skip});
    connect(btn_ok, &QPushButton::clicked, this, platform::Guarded(this, &TFormSetPin::btn_okClick));
    // Skipping rejects the dialog, and AskOfflinePin then forgets this user's kept PIN.
    connect(btn_skip, &QPushButton::clicked, this, &QDialog::reject);
    edt_pin->setFocus();
}

void TFormSetPin::btn_okClick()
{
    // An empty problem means the PIN is accepted. Otherwise only the confirmation is cleared and
    // focus returns to the first field.
    const QString problem = resume::CheckNewPin(edt_pin->text(), edt_again->text());
    if (!problem.isEmpty()) {
        platform::get<platform::MessageBoxes>().show(windowTitle(), problem);
        edt_again->clear();
        edt_pin->setFocus();
        return;
    }
    accept();
}

TFormResumePin::TFormResumePin(const QList<resume::Cashier>& cashiers, QSqlDatabase db, QWidget* parent)
    : QDialog(parent), m_db(db)
{
    setObjectName(QStringLiteral("TFormResumePin"));
    setWindowTitle(resume::ButtonText);
    cbb_cashier = new QComboBox(this);
    cbb_cashier->setObjectName(QStringLiteral("cbb_cashier"));
    for (const resume::Cashier& cashier : cashiers)
        cbb_cashier->addItem(UserPanelText(cashier.phone).section(u':', 1), cashier.phone);
    edt_pin = pinField(this, QStringLiteral("edt_pin"));
    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("收银员:"), cbb_cashier);
    fields->addRow(QStringLiteral("离线收银密码:"), edt_pin);
    btn_ok = button(this, QStringLiteral("确定"), QStringLiteral("btn_ok"));
    btn_cancel = button(this, QStringLiteral("取消"), QStringLiteral("btn_cancel"));
    layOut(
        this,
        note(this, QStringLiteral("服务器暂不可用。今天在本机扫码登录过的收银员可凭离线收银密码继续收取现金,"
                                  "销售记录在服务器恢复后自动上传。")),
        fields, {btn_ok, btn_cancel});
    connect(btn_ok, &QPushButton::clicked, this, platform::Guarded(this, &TFormResumePin::btn_okClick));
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
    edt_pin->setFocus();
}

void TFormResumePin::btn_okClick()
{
    const QString phone = cbb_cashier->currentData().toString();
    const resume::Attempt attempt = resume::TryPin(m_db, phone, edt_pin->text(), platform::clock().now());
    // Cleared after every attempt, whether or not it succeeded.
    edt_pin->clear();
    if (attempt.outcome == resume::Outcome::Resumed) {
        m_cashier = attempt.cashier;
        accept();
    } else {
        refused(attempt);
    }
}

// A wrong PIN may be typed again; a cashier whose offline selling ended leaves the list.
void TFormResumePin::refused(const resume::Attempt& attempt)
{
    tell(resume::RefusalText(attempt));
    // A wrong PIN keeps the cashier in the list for another try.
    if (attempt.outcome == resume::Outcome::Wrong) {
        activateWindow();
        edt_pin->setFocus();
        return;
    }
    // Ended, or nothing kept for him: only an online sign-in brings him back.
    cbb_cashier->removeItem(cbb_cashier->currentIndex());
    // Once the last cashier has left the list, the dialog rejects itself.
    if (cbb_cashier->count() == 0)
        reject();
}

void AskOfflinePin(QWidget* parent)
{
    // Unless MaySetPin allows it, neither the dialog nor Keep or Forget runs.
    if (!resume::MaySetPin())
        return;
    TFormSetPin ask(parent);
    // On OK the PIN is kept with a sign-in made from the current time in milliseconds; on skip,
    // CurrentUser's kept entry is forgotten.
    if (platform::runModal(&ask) == QDialog::Accepted)
        resume::Keep(DM->con_main, resume::SignedIn(platform::clock().now().toMSecsSinceEpoch()),
                     ask.edt_pin->text());
    else
        resume::Forget(DM->con_main, CurrentUser);
}
