#pragma once

#include <QObject>
#include <QString>

// Whether the back-office server answers. A request to it that gets no answer at all (no
// connection, a time-out) marks it away; any answer marks it back. While it is away, the till
// sells from its own copy of the goods and keeps its reports, requests that have no answer
// without the server are refused at once instead of waiting for a dead link, and a probe every
// ProbeIntervalMs, in the background, finds out when it is back.
namespace serverlink {

constexpr int ProbeIntervalMs = 10000;
// Time-outs of a scan's request and of a probe: a dead link costs a scan this long, once.
constexpr long ScanConnectMs = 1500;
constexpr long ScanTotalMs = 3000;

// The text of a refusal while the server is away.
inline const QString AwayText = QStringLiteral("服务器暂不可用");
// What the checkout says while the server is away: members are not known, coupons and WeChat
// payments need the server.
inline const QString OfflineCaption = QStringLiteral("离线收银");
inline const QString OfflineMemberText = QStringLiteral("离线:会员信息暂不可用");
inline const QString OfflineCashOnlyText = QStringLiteral("离线时不能使用优惠券/微信支付,请收取现金");

// Away: the server does not answer, or the session is held away from it (see HoldAway).
bool Away();
// Whether the server answers, whatever the session may ask of it.
bool Reachable();
// Holds a session away from the server (a cashier who resumed selling without signing in online):
// it counts as away even when the server answers, so it asks nothing of it; only the outbox
// delivers its sales once the server is reachable. Marks the server away until an answer comes.
void HoldAway(bool held);
bool Held();
// Whether the server is still away: while it is, asks it once more (a probe, waited for) when the
// last probe is ProbeIntervalMs old or none has run since it went away. For steps that have no
// answer without the server, so a single lost request does not keep them from it for long.
bool StillAway();
// What a request to the server ended with: an answer of any kind, or none.
void NoteAnswer(bool answered);
// Sets the state at once (sign-out, tests).
void SetAway(bool away);

// Requests that read or change the shop's books and cannot be answered without the server
// (stock-in, member changes, statistics): refused at once while it is away.
bool NeedsServer(const QString& path);

// Notices of the state: changed() on every change, back() when the server answers again.
class Notifier final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Notifier)

public:
    Notifier() = default;

Q_SIGNALS:
    void changed(bool away);
    void back();
};
Notifier& notifier();

// One probe, waited for: asks the server a cheap question with short time-outs. Returns whether it
// answered (the state follows).
bool Probe();
// Starts the background probe: every ProbeIntervalMs while away, a probe runs on a thread of its
// own and the till goes on selling meanwhile.
void StartProbing();

} // namespace serverlink
