#pragma once

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <memory>

// "离线继续收银": a cashier who signed in online on this till, and has not clocked out since, may
// go on selling for cash after a restart while the server is away, on the same day, with a PIN he
// set at that sign-in. The till keeps only the PIN's password hash (libsodium), his rights and
// the report key his sales are delivered with (table offline_resume); five wrong PINs end it and
// only an online sign-in brings it back. A resumed session asks the server nothing: its sales
// wait in the outbox and go out with the report key once the server answers.
namespace resume {

constexpr int MaxWrongTries = 5;
constexpr int PinMinDigits = 4;
constexpr int PinMaxDigits = 8;

inline const QString ButtonText = QStringLiteral("离线继续收银");

// The local database file, for the login window, which runs before the data module opens it.
extern QString DatabaseFile;

// How hard the PIN's hash is to compute: as for a password, or the least (tests).
enum class HashCost { Interactive, Minimal };

// Why a new PIN (typed twice) cannot be taken, in Chinese; empty when it can.
QString CheckNewPin(const QString& pin, const QString& again);

struct Cashier
{
    QString phone;
    int permAdmin = 0, permSell = 0, permInPrice = 0;
    QString reportKey;
    qint64 signedInMs = 0;
    int wrongTries = 0;
};

// Whether the session signed in online now may set a PIN: it may sell and holds a report key.
bool MaySetPin();
// The session signed in online now, as a resumable cashier.
Cashier SignedIn(qint64 nowMs);

// Keeps the cashier (signed in online to ServerBaseUrl) with the hash of his PIN, in place of
// what was kept for him before; the wrong tries start again.
void Keep(QSqlDatabase db, const Cashier& cashier, const QString& pin, HashCost cost = HashCost::Interactive);
// Forgets a cashier: he clocked out, or signed in online without setting a PIN.
void Forget(QSqlDatabase db, const QString& phone);
// The cashiers who may resume at `now`: signed in online on this till to ServerBaseUrl that same
// day. A file without the table holds none.
QList<Cashier> Resumable(QSqlDatabase db, const QDateTime& now);

enum class Outcome {
    Resumed,      // the PIN is right
    Wrong,        // a wrong PIN; triesLeft more may follow
    Ended,        // the last wrong PIN: he is forgotten
    NotResumable, // nothing kept for him today
};
struct Attempt
{
    Outcome outcome = Outcome::NotResumable;
    int triesLeft = 0;
    Cashier cashier;
};
// Checks a PIN of a cashier at `now`, counting a wrong one.
Attempt TryPin(QSqlDatabase db, const QString& phone, const QString& pin, const QDateTime& now);
// What the cashier is told of an attempt that did not resume.
QString RefusalText(const Attempt& attempt);

// The status bar's note in a resumed session once the server answers again: its sales go out,
// everything else needs an online sign-in.
QString ServerBackText(int waiting);

// Starts the resumed session: the cashier's identity and rights, his report key for the outbox,
// no session, and the server held away for everything but the delivery of sales.
void Begin(const Cashier& cashier);

// A connection of its own to a database file, closed when it goes.
class FileConnection
{
public:
    explicit FileConnection(const QString& path);
    ~FileConnection();
    FileConnection(const FileConnection&) = delete;
    FileConnection& operator=(const FileConnection&) = delete;
    QSqlDatabase db() const;

private:
    QString m_name;
};

} // namespace resume
