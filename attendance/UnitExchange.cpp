/*
 * Runs the attendance window: clocking in and out on the server, listing one's own records, and,
 * for the owner, fetching the staff list and querying one member's records. Every server reply
 * passes through checkedReply, which toasts about and drops a missing or incomplete reply before a
 * handler reads its status. prepareForUser must run after construction: it enables the owner's
 * controls and fills in the clock status from the server. Clocking out first requires the shift
 * summary, then forgets this cashier's offline-resume data and quits the program.
 */
#include "attendance/UnitExchange.h"

#include "app/OfflineResume.h"
#include "checkout/UnitShift.h"
#include "platform/Guard.h"

#include "app/Session.h"
#include "platform/Modal.h"
#include "platform/Platform.h"
#include "platform/ReportList.h"
#include "platform/Skin.h"
#include "services/Json.h"
#include "services/ServerApi.h"
#include "services/ServerReplies.h"
#include "services/UDm.h"
#include "services/uGetDataThread.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>
#include <optional>

namespace {

// The checks every reply of this window goes through: no reply, then the parse, then the key it
// needs (without one, a stated status). No reply and a missing key are reported as toasts and give
// no value; a text that is not a JSON object throws JsonError.
std::optional<replies::Answer> checkedReply(const QString& reply, const char* key = nullptr)
{
    // An empty text is treated as no reply at all and never reaches the parser.
    if (reply.isEmpty()) {
        DM->Tip(QStringLiteral("连接异常"), QStringLiteral("异常状态"));
        return std::nullopt;
    }
    // A JsonError thrown here is not caught anywhere in this file.
    const replies::Answer answer = replies::Check(reply);
    // Both kinds of failure show the same "打卡状态查询失败" toast, whichever action of the window made
    // the request.
    if (!(key ? answer.has(key) : answer.stated())) {
        DM->Tip(QStringLiteral("连接异常"), QStringLiteral("打卡状态查询失败"));
        return std::nullopt;
    }
    return answer;
}

} // namespace

// Builds a fixed-size layout: the clock row, the owner's staff row, and the record list, which
// takes the remaining height.
TFormExchange::TFormExchange(QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("TFormExchange"));
    setFixedSize(910, 398);

    // autoDefault is off, so Enter in the dialog, for example in the editable staff box, does not
    // click one of these buttons.
    auto makeButton = [this](const QString& caption) {
        auto* button = new QPushButton(caption, this);
        button->setAutoDefault(false);
        button->setMinimumWidth(150);
        return button;
    };
    Button_daka = makeButton(QStringLiteral("今日上班打卡"));
    Label_daka = new QLabel(this);
    Label_daka->setObjectName(QStringLiteral("Label_daka"));
    Label_daka->setMinimumWidth(200);
    Button_exit = makeButton(QStringLiteral("今日下班打卡"));
    Button_chaxun = makeButton(QStringLiteral("开始查询打卡记录"));
    Label19 = new QLabel(QStringLiteral("查询人员名单:"), this);
    cbb_chaxun = new QComboBox(this);
    cbb_chaxun->setObjectName(QStringLiteral("cbb_chaxun"));
    // Editable so the owner can type a number that is not in the list; NoInsert keeps typed text
    // out of the list.
    cbb_chaxun->setEditable(true);
    cbb_chaxun->setInsertPolicy(QComboBox::NoInsert);
    cbb_chaxun->setMinimumWidth(200);
    Button_kaishichaxun = makeButton(QStringLiteral("开始查询"));
    Button_mingdan = makeButton(QStringLiteral("获取工作人员名单"));
    // These three stay disabled unless prepareForUser finds the user is the owner.
    for (QWidget* ownerOnly : {static_cast<QWidget*>(cbb_chaxun), static_cast<QWidget*>(Button_kaishichaxun),
                               static_cast<QWidget*>(Button_mingdan)})
        ownerOnly->setEnabled(false);
    lv_old_date = new ReportList({{QStringLiteral("序号"), 80, Qt::AlignCenter},
                                  {QStringLiteral("日期"), 250, Qt::AlignCenter},
                                  {QStringLiteral("上班时间"), 200, Qt::AlignCenter},
                                  {QStringLiteral("下班时间"), 0, Qt::AlignCenter}},
                                 this);
    lv_old_date->setObjectName(QStringLiteral("lv_old_date"));
    // Shows "not clocked in" until prepareForUser has asked the server.
    setClockState(QStringLiteral("未打卡"), false);

    auto* clock = new QHBoxLayout;
    clock->setSpacing(12);
    clock->addWidget(Button_daka);
    clock->addWidget(Label_daka);
    clock->addStretch(1);
    clock->addWidget(Button_exit);
    clock->addWidget(Button_chaxun);
    auto* staff = new QHBoxLayout;
    staff->setSpacing(12);
    staff->addWidget(Label19);
    staff->addWidget(cbb_chaxun);
    staff->addWidget(Button_kaishichaxun);
    staff->addWidget(Button_mingdan);
    staff->addStretch(1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(12);
    column->addLayout(clock);
    column->addLayout(staff);
    column->addWidget(lv_old_date, 1);

    connect(Button_daka, &QPushButton::clicked, this,
            platform::Guarded(this, &TFormExchange::Button_dakaClick));
    connect(Button_exit, &QPushButton::clicked, this,
            platform::Guarded(this, &TFormExchange::Button_exitClick));
    connect(Button_chaxun, &QPushButton::clicked, this,
            platform::Guarded(this, &TFormExchange::Button_chaxunClick));
    connect(Button_kaishichaxun, &QPushButton::clicked, this,
            platform::Guarded(this, &TFormExchange::Button_kaishichaxunClick));
    connect(Button_mingdan, &QPushButton::clicked, this,
            platform::Guarded(this, &TFormExchange::Button_mingdanClick));
}

void TFormExchange::setClockState(const QString& state, bool clockedIn)
{
    Label_daka->setText(QStringLiteral("打卡状态:") + state);
    Label_daka->setStyleSheet(platform::skin::ClockStateLabel(clockedIn));
}

void TFormExchange::prepareForUser()
{
    // The owner's controls are enabled before the request, so they stay usable even when the
    // status query fails.
    if (IsOwner()) {
        cbb_chaxun->setEnabled(true);
        Button_kaishichaxun->setEnabled(true);
        Button_mingdan->setEnabled(true);
    }
    // Only the value "1" counts as clocked in. No reply, a reply without "is_sign", or any other
    // value shows 未打卡.
    const std::optional<replies::Answer> answer = checkedReply(RequestText(api::pcSaleClick()), "is_sign");
    if (answer && replies::ReadSignedToday(answer->json) == u"1")
        setClockState(QStringLiteral("已打卡"), true);
    else
        setClockState(QStringLiteral("未打卡"), false);
}

void TFormExchange::Button_dakaClick()
{
    // No key is given, so checkedReply only requires a stated status.
    const std::optional<replies::Answer> answer = checkedReply(RequestText(api::pcGoClick()));
    if (!answer)
        return;
    // "401": already clocked in today, which is the same state.
    if (answer->confirms() || answer->refuses()) {
        setClockState(QStringLiteral("已打卡"), true);
        return;
    }
    // Any other stated status is shown both in the status line and as a toast.
    setClockState(QStringLiteral("打卡错误"), false);
    DM->Tip(QStringLiteral("连接异常"), QStringLiteral("打卡失败"));
}

void TFormExchange::Button_exitClick()
{
    // The shift's summary comes first (when the shift sold or refunded anything); the clock-out
    // waits until it has been kept.
    if (!RunShiftSummary(this, false))
        return;
    // Only a confirming reply ends the shift. With no reply, checkedReply's toast is followed by
    // this one, and the user stays signed in.
    const std::optional<replies::Answer> answer = checkedReply(RequestText(api::pcLoginOut()));
    if (answer && answer->confirms())
        endShift();
    else
        DM->Tip(QStringLiteral("下班打卡失败"), QStringLiteral("下班次数超出限制或数据连接异常!"));
}

// The shift ends with the program; the next person signs in anew. Whoever clocked out no longer
// resumes selling on this till without the server.
void TFormExchange::endShift()
{
    // Order: this user's kept resume data is removed from the main database, the success message
    // is shown, the program is asked to quit, and the dialog closes as Accepted.
    resume::Forget(DM->con_main, CurrentUser);
    platform::get<platform::MessageBoxes>().show(QApplication::applicationName(),
                                                 QStringLiteral("下班打卡成功"));
    platform::get<platform::Lifecycle>().quit();
    done(QDialog::Accepted);
}

void TFormExchange::Button_chaxunClick()
{
    // Cleared before the request, so a failed query leaves an empty list rather than the previous
    // records.
    lv_old_date->clearRows();
    showRecords(RequestText(api::pcQueryLog()));
}

void TFormExchange::Button_kaishichaxunClick()
{
    const QString staff = cbb_chaxun->currentText();
    // Empty text is refused locally, without any request. The text is not trimmed, so a lone space
    // is sent.
    if (staff.isEmpty()) {
        platform::get<platform::MessageBoxes>().show(QStringLiteral("警告"),
                                                     QStringLiteral("客官您好,指定的查询号码不能为空!"));
        return;
    }
    lv_old_date->clearRows();
    showRecords(RequestText(api::pcQueryLog(staff)));
}

void TFormExchange::showRecords(const QString& reply)
{
    const std::optional<replies::Answer> answer = checkedReply(reply);
    if (!answer)
        return;
    // A reply that does not confirm is read as "no records", whatever its status.
    if (!answer->confirms()) {
        DM->Tip(QStringLiteral("打卡记录提示"), QStringLiteral("无打卡记录"));
        return;
    }
    const QList<replies::AttendanceRecord> records = replies::ReadAttendance(answer->json);
    // A confirming reply with no records is reported as a server fault, not as "no records".
    if (records.isEmpty()) {
        DM->Tip(QStringLiteral("服务器异常"), QStringLiteral("用户查询为空"));
        return;
    }
    // Rows are numbered from 1 in reply order; for example, three records get 1, 2 and 3.
    int position = 0;
    for (const replies::AttendanceRecord& record : records)
        lv_old_date->addRow({QString::number(++position), record.date, record.clockIn, record.clockOut});
}

void TFormExchange::Button_mingdanClick()
{
    // Both the items and the typed text are cleared first, so a failed request leaves the box
    // empty.
    cbb_chaxun->clear();
    cbb_chaxun->clearEditText();
    const std::optional<replies::Answer> answer = checkedReply(RequestText(api::pcGetSalePhone()));
    if (!answer)
        return;
    // Confirming lists the staff, refusing means no records, and any other stated status is a
    // failed query.
    if (answer->confirms()) {
        showStaff(replies::ReadStaffPhones(answer->json));
    } else if (answer->refuses()) {
        DM->Tip(QStringLiteral("提示"), QStringLiteral("无记录"));
    } else {
        DM->Tip(QStringLiteral("连接异常"), QStringLiteral("查询失败"));
    }
}

void TFormExchange::showStaff(const QStringList& staff)
{
    if (staff.isEmpty()) {
        DM->Tip(QStringLiteral("服务器异常"), QStringLiteral("用户查询为空"));
        return;
    }
    // Selects the first staff member, so 开始查询 can be pressed straight away.
    cbb_chaxun->addItems(staff);
    cbb_chaxun->setCurrentIndex(0);
}

void OpenAttendance(QWidget* mainWindow)
{
    // The window is titled 交换班, and prepareForUser is given to openModal as the step to run on the
    // created form.
    platform::openModal<TFormExchange>(mainWindow, QStringLiteral("交换班"),
                                       [](TFormExchange& form) { form.prepareForUser(); });
}
