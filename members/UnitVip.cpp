/*
 * Builds the member dialog and turns each of its five buttons into a request to the server, whose
 * reply replies::Check sorts into confirmed, refused or failed. Finding a member shows its points
 * in lbl_jifen. Redeeming and setting points first query the member named in the find field, then
 * send the new total, so both need that field filled and the member known to the server.
 * Standalone mode refuses every request, and setting points and deleting members also need the
 * owner.
 */
#include "members/UnitVip.h"

#include "app/Session.h"
#include "members/MemberPoints.h"
#include "platform/Guard.h"
#include "platform/KeyPress.h"
#include "platform/Modal.h"
#include "platform/Platform.h"
#include "platform/Skin.h"
#include "services/ServerApi.h"
#include "services/ServerReplies.h"
#include "services/UDm.h"
#include "services/uGetDataThread.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>
#include <optional>

namespace {

// Prefix of the points label: setPoints appends the points text, and the find button shows the
// combined text as its tip.
const QString kPointsCaption = QStringLiteral("当前会员的积分值:");

void tip(const QString& text)
{
    DM->Tip(QStringLiteral("提示"), text);
}

void box(const QString& text)
{
    platform::get<platform::MessageBoxes>().show(QStringLiteral("提示"), text);
}

// Standalone mode keeps no members: every operation is refused.
bool refusedStandalone()
{
    if (!IsStandalone())
        return false;
    DM->Tip(QStringLiteral("权限不足"), QStringLiteral("您的权限无法进行此操作"));
    return true;
}

// Only the owner passes; anyone else is told text, and a true result makes the caller stop.
bool refusedUnlessBoss(const QString& text)
{
    if (IsOwner())
        return false;
    DM->Tip(QStringLiteral("权限不足"), text);
    return true;
}

// Adds or deletes the member typed in `member` (the cashier is told when it is empty) and tells
// the outcome: `done` when the server took it, `refused` when it refused, else the failed connection.
void sendMemberChange(const QLineEdit* member, const QString& fillIn, QString (*path)(const QString&),
                      const QString& done, const QString& refused)
{
    // The empty check comes before the standalone check, so an empty field is reported even in
    // standalone mode.
    if (member->text().isEmpty()) {
        tip(fillIn);
        return;
    }
    if (refusedStandalone())
        return;
    // path builds the request from the typed phone number: pcSetAddUser for adding, pcSetDelUser
    // for deleting.
    const replies::Answer answer = replies::Check(RequestText(path(member->text())));
    if (answer.confirms())
        tip(done);
    else if (answer.refuses())
        tip(refused);
    else
        tip(QStringLiteral("服务器连接失败"));
}

// The server's reply about the member whose points are to change, once the member's field and the
// amount's field are filled (the cashier is told what is missing) and the shop is online; nothing
// without an answer.
std::optional<replies::Answer> answerForChange(const QLineEdit* member, const QLineEdit* amount,
                                               const QString& fillInAmount)
{
    if (member->text().isEmpty()) {
        box(QStringLiteral("填写查找输入框再次兑换!"));
        return std::nullopt;
    }
    if (amount->text().isEmpty()) {
        box(fillInAmount);
        return std::nullopt;
    }
    if (refusedStandalone())
        return std::nullopt;
    const QString query = RequestText(api::pcIntegralQuery(member->text()));
    // An empty reply ends the operation here without a message.
    if (query.isEmpty())
        return std::nullopt;
    return replies::Check(query);
}

} // namespace

TFormVip::TFormVip(QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("TFormVip"));
    setFixedSize(780, 425);

    // Every edit is built here, so all five share width, digit restriction and the one static key
    // handler.
    auto makeEdit = [this](const char* name) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setFixedWidth(200);
        // Pasted text is held to digits as well; typed keys go through the key filter.
        keypress::Restrict(edit, keypress::Accepts::Digits);
        keypress::Install(edit, &TFormVip::edt_tianjiaKeyPress, false);
        return edit;
    };
    auto makeButton = [this](const QString& caption) {
        auto* button = new QPushButton(caption, this);
        // Without auto-default a focused button does not become the dialog's default, so Enter
        // cannot click it.
        button->setAutoDefault(false);
        button->setFixedWidth(110);
        return button;
    };
    auto makeHint = [this](const QString& text) {
        auto* label = new QLabel(text, this);
        label->setStyleSheet(platform::skin::AsideLabel());
        return label;
    };

    // Each widget is created with the dialog as parent, so Qt deletes it with the dialog;
    // fillGroup then moves it into its group box.
    grp1 = new QGroupBox(QStringLiteral("添加会员"), this);
    lbl1 = new QLabel(QStringLiteral("新增会员:"), this);
    edt_tianjia = makeEdit("edt_tianjia");
    lbl2 = makeHint(QStringLiteral("(请输入会员手机号码添加)"));
    btn_tianjia = makeButton(QStringLiteral("添加会员"));

    grp2 = new QGroupBox(QStringLiteral("会员设置"), this);
    lbl3 = new QLabel(QStringLiteral("查找会员:"), this);
    edt_chazhao = makeEdit("edt_chazhao");
    lbl4 = makeHint(QStringLiteral("(请输入会员手机号码查找)"));
    btn_chazhao = makeButton(QStringLiteral("开始查找"));
    lbl6 = new QLabel(QStringLiteral("积分兑换:"), this);
    edt_duihuan = makeEdit("edt_duihuan");
    lbl5 = makeHint(QStringLiteral("(请输入要兑换去的积分,不能  > 会员原有积分)"));
    btn_duihuan = makeButton(QStringLiteral("兑换积分"));
    lbl10 = new QLabel(QStringLiteral("积分设置:"), this);
    edt_shezhi = makeEdit("edt_shezhi");
    lbl9 = makeHint(QStringLiteral("(如：输入10 即 会员积分等于10以此类推)"));
    btn_shezhi = makeButton(QStringLiteral("设置积分"));
    lbl_jifen = new QLabel(this);
    lbl_jifen->setObjectName(QStringLiteral("lbl_jifen"));
    lbl_jifen->setStyleSheet(platform::skin::PointsLabel());

    grp4 = new QGroupBox(QStringLiteral("注销会员"), this);
    lbl7 = new QLabel(QStringLiteral("删除会员:"), this);
    edt_shanchu = makeEdit("edt_shanchu");
    lbl8 = makeHint(QStringLiteral("(请输入会员手机号码删除)"));
    btn_shanchu = makeButton(QStringLiteral("删除会员"));

    auto fillGroup = [](QGroupBox* group, const QList<QList<QWidget*>>& rows) {
        auto* grid = new QGridLayout(group);
        grid->setContentsMargins(16, 18, 16, 12);
        grid->setHorizontalSpacing(12);
        grid->setVerticalSpacing(10);
        // Widgets go in row by row; a row holding a single widget spans all four columns, so
        // {lbl_jifen} fills its row from column 0 to 3.
        for (int r = 0; r < rows.size(); ++r)
            for (int c = 0; c < rows[r].size(); ++c)
                grid->addWidget(rows[r][c], r, c, 1, c == 0 && rows[r].size() == 1 ? 4 : 1);
        // Only the hint column stretches, so extra width goes to the hints and the label, edit and
        // button columns keep their size.
        grid->setColumnStretch(3, 1);
    };
    fillGroup(grp1, {{lbl1, edt_tianjia, btn_tianjia, lbl2}});
    fillGroup(grp2, {{lbl3, edt_chazhao, btn_chazhao, lbl4},
                     {lbl6, edt_duihuan, btn_duihuan, lbl5},
                     {lbl10, edt_shezhi, btn_shezhi, lbl9},
                     {lbl_jifen}});
    fillGroup(grp4, {{lbl7, edt_shanchu, btn_shanchu, lbl8}});

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 12, 18, 18);
    column->setSpacing(12);
    column->addWidget(grp1);
    column->addWidget(grp2);
    column->addWidget(grp4);
    column->addStretch(1);

    // Each click runs inside Guard: an exception thrown by a handler is shown through showError
    // and ends that handler, so none leaves the slot.
    connect(btn_tianjia, &QPushButton::clicked, this, platform::Guarded(this, &TFormVip::btn_tianjiaClick));
    connect(btn_chazhao, &QPushButton::clicked, this, platform::Guarded(this, &TFormVip::btn_chazhaoClick));
    connect(btn_duihuan, &QPushButton::clicked, this, platform::Guarded(this, &TFormVip::btn_duihuanClick));
    connect(btn_shezhi, &QPushButton::clicked, this, platform::Guarded(this, &TFormVip::btn_shezhiClick));
    connect(btn_shanchu, &QPushButton::clicked, this, platform::Guarded(this, &TFormVip::btn_shanchuClick));
    FormCreate();
}

void TFormVip::FormCreate()
{
    setPoints(QStringLiteral("0"));
}

void TFormVip::setPoints(const QString& points)
{
    lbl_jifen->setText(kPointsCaption + points);
}

void TFormVip::edt_tianjiaKeyPress(QChar& key)
{
    keypress::DigitsOnly(key);
    // Enter is cleared after the digit filter has run, so it never reaches the edit whatever that
    // filter did with it.
    if (key == QChar(keypress::Enter))
        key = QChar();
}

void TFormVip::btn_tianjiaClick()
{
    sendMemberChange(edt_tianjia, QStringLiteral("填写输入框再次添加!"), api::pcSetAddUser,
                     QStringLiteral("会员添加成功"), QStringLiteral("会员已存在,添加失败"));
}

void TFormVip::btn_chazhaoClick()
{
    // The find field goes to the server as typed; standalone mode is the only check before the
    // request.
    if (refusedStandalone())
        return;
    const replies::Answer answer = replies::Check(RequestText(api::pcIntegralQuery(edt_chazhao->text())));
    if (answer.confirms()) {
        // ReadPoints takes the points from the reply's JSON; the tip repeats the label's full
        // text, caption included.
        setPoints(replies::ReadPoints(answer.json));
        tip(lbl_jifen->text());
    } else if (answer.refuses()) {
        tip(QStringLiteral("会员查询失败,会员不存在!"));
    } else {
        tip(QStringLiteral("服务器连接失败!"));
    }
}

void TFormVip::btn_duihuanClick()
{
    // The member is the one in the find field, not a field of its own; edt_duihuan holds only the
    // amount to take off.
    const std::optional<replies::Answer> answer =
        answerForChange(edt_chazhao, edt_duihuan, QStringLiteral("填写兑换输入框"));
    if (!answer)
        return;
    // Any answer that does not confirm, refused or otherwise, is reported as the member not
    // existing.
    if (!answer->confirms()) {
        tip(QStringLiteral("会员不存在,请注册后操作!"));
        return;
    }
    // Server points and typed amount go through Currency: 50 held and 80 typed give no value, so
    // nothing is sent and the cashier is told.
    const std::optional<QString> left =
        memberpoints::PointsAfterRedeem(replies::ReadPoints(answer->json), edt_duihuan->text());
    if (!left) {
        tip(QStringLiteral("兑换值 > 剩余积分值!"));
        return;
    }
    sendPoints(*left, QStringLiteral("会员积分兑换成功!"), QStringLiteral("会员积分兑换失败!"));
}

void TFormVip::btn_shezhiClick()
{
    // The owner check comes before the field checks, so others are refused even with empty fields.
    if (refusedUnlessBoss(QStringLiteral("您的权限无法进行积分设置")))
        return;
    const std::optional<replies::Answer> answer =
        answerForChange(edt_chazhao, edt_shezhi, QStringLiteral("填写设置积分输入框"));
    if (!answer)
        return;
    // An answer that neither confirms nor refuses ends here without a message.
    if (answer->refuses())
        box(QStringLiteral("会员不存在,请注册后操作!"));
    else if (answer->confirms())
        changePoints(replies::ReadPoints(answer->json), edt_shezhi->text());
}

// Sets the member's points to `wanted`; points already at that value are only shown.
void TFormVip::changePoints(const QString& current, const QString& wanted)
{
    // The comparison is of texts, so 010 typed against 10 on the server counts as different and
    // the value is sent.
    if (current == wanted) {
        tip(QStringLiteral("积分已经设置成功"));
        setPoints(wanted);
        return;
    }
    sendPoints(wanted, QStringLiteral("会员积分设置成功!"), QStringLiteral("会员积分设置失败!"));
}

// Sends the member's new points; the label shows them once the server has taken them, "?" when
// it did not answer.
void TFormVip::sendPoints(const QString& points, const QString& done, const QString& failed)
{
    const QString update = RequestText(api::pcSetIntegral(edt_chazhao->text(), points));
    // An empty reply leaves the points unknown, so the label shows ? and no tip is given.
    if (update.isEmpty()) {
        setPoints(QStringLiteral("?"));
        return;
    }
    if (replies::Check(update).confirms()) {
        setPoints(points);
        tip(done);
    } else {
        // A reply that does not confirm leaves the label at its previous value.
        tip(failed);
    }
}

void TFormVip::btn_shanchuClick()
{
    // Deleting needs the owner, checked before the empty field; adding has no such check.
    if (refusedUnlessBoss(QStringLiteral("您的权限无法进行会员删除")))
        return;
    sendMemberChange(edt_shanchu, QStringLiteral("填写查找输入框再次删除!"), api::pcSetDelUser,
                     QStringLiteral("会员删除成功"), QStringLiteral("会员删除失败"));
}

void OpenVipWindow(QWidget* owner)
{
    platform::openModal<TFormVip>(owner, QStringLiteral("会员管理"));
}
