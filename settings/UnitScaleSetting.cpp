/*
 * Builds the scale code settings dialog. The owner types barcode formats, sees an example code for
 * each, and tries a real code against them before saving. Every change to either field re-parses
 * the formats and reads the trial code again, so m_tried follows the formats as they are typed
 * now. Saving parses once more and refuses a list with an error, or a non-empty list whose trial
 * code did not read. Otherwise it hands the parsed formats to scale::SaveFormats. OpenScaleSetting
 * lets in only the owner and reports whether a save closed the dialog.
 */
#include "settings/UnitScaleSetting.h"

#include "app/Session.h"
#include "checkout/ScaleCode.h"
#include "platform/Guard.h"
#include "platform/InputGate.h"
#include "platform/Modal.h"
#include "platform/Platform.h"
#include "platform/Skin.h"
#include "services/ConfigFile.h"
#include "services/UDm.h"
#include "settings/ScaleExamples.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

TFormScaleSetting::TFormScaleSetting(QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("TFormScaleSetting"));
    setWindowTitle(QStringLiteral("秤码设置"));
    setFixedSize(640, 420);

    auto* title = new QLabel(QStringLiteral("电子秤条码格式"), this);
    title->setStyleSheet(platform::skin::TitleLabel());
    auto* note =
        new QLabel(QStringLiteral("格式由标识数字开头, P 为货号(5或6位), W 为重量(克), A 为金额(分), "
                                  "C 为校验位; 13位秤码含重量或金额, 18位秤码含重量和金额。"
                                  "多个格式用 ; 分开, 填 - 表示不使用秤码。"),
                   this);
    note->setWordWrap(true);
    note->setStyleSheet(platform::skin::NoteLabel());

    edt_formats = new QLineEdit(this);
    edt_formats->setObjectName(QStringLiteral("edt_formats"));
    lbl_examples = new QLabel(this);
    lbl_examples->setObjectName(QStringLiteral("lbl_examples"));
    // Plain text, so formats or codes containing < or & are not taken as markup.
    lbl_examples->setTextFormat(Qt::PlainText);
    lbl_examples->setWordWrap(true);
    lbl_examples->setMinimumHeight(60);
    lbl_examples->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    edt_try = new QLineEdit(this);
    edt_try->setObjectName(QStringLiteral("edt_try"));
    edt_try->setPlaceholderText(QStringLiteral("输入或扫描电子秤打印的条码"));
    platform::markScanField(edt_try);
    lbl_tryresult = new QLabel(this);
    lbl_tryresult->setObjectName(QStringLiteral("lbl_tryresult"));
    lbl_tryresult->setTextFormat(Qt::PlainText);
    lbl_tryresult->setWordWrap(true);
    btn_save = new QPushButton(QStringLiteral("保存"), this);
    btn_save->setObjectName(QStringLiteral("btn_save"));
    btn_save->setAutoDefault(false);
    btn_save->setMinimumWidth(110);

    auto* form = new QGridLayout;
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(10);
    form->addWidget(new QLabel(QStringLiteral("秤码格式:"), this), 0, 0);
    form->addWidget(edt_formats, 0, 1);
    form->addWidget(new QLabel(QStringLiteral("示例:"), this), 1, 0, Qt::AlignTop);
    form->addWidget(lbl_examples, 1, 1);
    form->addWidget(new QLabel(QStringLiteral("试读条码:"), this), 2, 0);
    form->addWidget(edt_try, 2, 1);
    form->addWidget(lbl_tryresult, 3, 1);
    form->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btn_save);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 18);
    column->setSpacing(12);
    column->addWidget(title);
    column->addWidget(note);
    column->addLayout(form);
    column->addStretch(1);
    column->addLayout(buttons);

    connect(edt_formats, &QLineEdit::textChanged, this,
            platform::Guarded(this, &TFormScaleSetting::edt_formatsChange));
    connect(edt_try, &QLineEdit::textChanged, this,
            platform::Guarded(this, &TFormScaleSetting::edt_tryChange));
    connect(btn_save, &QPushButton::clicked, this,
            platform::Guarded(this, &TFormScaleSetting::btn_saveClick));
}

void TFormScaleSetting::LoadSettings()
{
    const QString stored = config::ReadIniValue(ConfigPath, QString::fromLatin1(scale::ConfigSection),
                                                QString::fromLatin1(scale::ConfigKey));
    // A blank stored value shows the default formats instead of an empty field. setText fires
    // textChanged only when the text changes; the explicit call fills the examples even when it
    // does not.
    edt_formats->setText(stored.trimmed().isEmpty() ? scale::DefaultFormatsText() : stored.trimmed());
    edt_formatsChange();
}

void TFormScaleSetting::edt_formatsChange()
{
    const scale::FormatList list = scale::ParseFormats(edt_formats->text());
    lbl_examples->setText(scaleexamples::ExampleLines(list).join(u'\n'));
    lbl_examples->setStyleSheet(platform::skin::OutcomeLabel(list.error.isEmpty()));
    // The trial result depends on the formats, so it is read again.
    edt_tryChange();
}

void TFormScaleSetting::edt_tryChange()
{
    const QString code = edt_try->text().trimmed();
    const scale::FormatList list = scale::ParseFormats(edt_formats->text());
    // Reset first, so an empty code or formats with an error leave m_tried false and block saving
    // a non-empty list.
    m_tried = false;
    if (code.isEmpty() || !list.error.isEmpty()) {
        lbl_tryresult->clear();
        return;
    }
    const scale::Reading reading = scale::Read(code, list.formats);
    // Only the Read outcome counts. Any other outcome is still described but keeps saving blocked.
    m_tried = reading.outcome == scale::Reading::Outcome::Read;
    lbl_tryresult->setText(scale::DescribeReading(reading));
    lbl_tryresult->setStyleSheet(platform::skin::OutcomeLabel(m_tried));
}

void TFormScaleSetting::btn_saveClick()
{
    const scale::FormatList list = scale::ParseFormats(edt_formats->text());
    if (!formatsReady(list))
        return;
    // The parsed formats are stored, not the typed text; SaveFormats decides how they are written,
    // an empty list included.
    scale::SaveFormats(ConfigPath, list.formats);
    DM->Tip(QStringLiteral("秤码设置"), QStringLiteral("秤码格式已保存"));
    accept();
}

// Formats are saved once they read and a code of the shop's own scale reads as what it is (turning
// scale codes off needs no trial); otherwise the owner is told what is missing.
bool TFormScaleSetting::formatsReady(const scale::FormatList& list)
{
    if (!list.error.isEmpty()) {
        platform::get<platform::MessageBoxes>().show(QStringLiteral("秤码设置"), list.error);
        edt_formats->setFocus();
        return false;
    }
    // An empty list, which turns scale codes off, needs no trial code.
    if (!list.formats.isEmpty() && !m_tried) {
        platform::get<platform::MessageBoxes>().show(
            QStringLiteral("秤码设置"),
            QStringLiteral("请先在\"试读条码\"中输入电子秤打印的条码,能正确读出后再保存"));
        edt_try->setFocus();
        return false;
    }
    return true;
}

bool OpenScaleSetting(QWidget* owner)
{
    // Owner only; unlike the receipt settings, a cashier is turned away here too.
    if (!IsOwner()) {
        DM->Tip(QStringLiteral("权限不足"), QStringLiteral("您的权限无法进行此操作"));
        return false;
    }
    // True only when the window was accepted, which happens only in btn_saveClick after saving.
    // Closing the window gives false.
    return platform::openModal<TFormScaleSetting>(
               owner, {}, [](TFormScaleSetting& form) { form.LoadSettings(); }) == QDialog::Accepted;
}
