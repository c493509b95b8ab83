#include "tests/property/Till.h"

#include "app/OfflineResume.h"
#include "app/Session.h"
#include "app/UnitMain.h"
#include "checkout/CheckoutValues.h"
#include "checkout/GoodsMirror.h"
#include "checkout/HeldCarts.h"
#include "checkout/Journal.h"
#include "checkout/Ledger.h"
#include "checkout/Outbox.h"
#include "checkout/OutboxFlush.h"
#include "checkout/PaymentOrder.h"
#include "checkout/Returns.h"
#include "checkout/ScaleCode.h"
#include "checkout/UnitCartTools.h"
#include "checkout/UnitPay.h"
#include "checkout/UnitReprint.h"
#include "checkout/UnitReturn.h"
#include "checkout/UnitShift.h"
#include "checkout/UnitToPay.h"
#include "checkout/UnitToVip.h"
#include "platform/InputGate.h"
#include "server/Amount.h"
#include "server/Database.h"
#include "server/Passwords.h"
#include "services/ServerLink.h"
#include "services/UDm.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <cmath>
#include <limits>
#include <set>

using namespace Qt::StringLiterals;
using testing_support::Fault;

namespace property_test {

const char* PaymentName(Payment payment)
{
    switch (payment) {
    case Payment::CashEnough:
        return "cash with change";
    case Payment::CashExact:
        return "cash, whole yuan";
    case Payment::WeChatFresh:
        return "WeChat, a fresh code";
    case Payment::WeChatReused:
        return "WeChat, a code shown before";
    case Payment::WeChatNever:
        return "WeChat, a code never confirmed";
    }
    return "?";
}

const char* AfterFailureName(AfterFailure after)
{
    switch (after) {
    case AfterFailure::Close:
        return "closes the payment window";
    case AfterFailure::TakeCash:
        return "takes cash instead";
    case AfterFailure::PressEnter:
        return "presses Enter to ask again";
    }
    return "?";
}

namespace {

// Each cashier's PIN for resuming selling without the server, set at every sign-in.
const QString kResumePin = QStringLiteral("2468");

kovora::server::Amount serverAmount(const char* yuan)
{
    return kovora::server::parseAmount(yuan).value_or(0);
}

// A read connection of its own on the shop's file (write-ahead log: it sees every committed write).
void readShop(const QString& path, const std::function<void(QSqlQuery&)>& read)
{
    static int counter = 0;
    const QString name = u"property_shop_%1"_s.arg(++counter);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        db.setDatabaseName(path);
        db.setConnectOptions(u"QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"_s);
        if (db.open()) {
            QSqlQuery q(db);
            read(q);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// An amount shown or stored as text; nothing (0) for a text that is none.
Currency toMoney(const QString& text)
{
    return Currency::parse(text).value_or(Currency());
}

QString amountText(qint64 tenThousandths)
{
    return QString::fromStdString(kovora::server::formatAmount(tenThousandths));
}

// The first amount ("12.5") after a label in a text, e.g. "应有现金:512.5元".
std::optional<Currency> amountAfter(const QString& text, const QString& label)
{
    const QRegularExpression pattern(QRegularExpression::escape(label) + u"\\s*(-?[0-9]+(?:\\.[0-9]+)?)"_s);
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return Currency::parse(match.captured(1));
}

// Answers a question of the till: its text is kept, the cashier says yes (the first button that
// accepts) or no.
QString answer(QDialog* dialog, bool yes)
{
    QString text = dialog->windowTitle();
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
        text += u": "_s + box->text();
        for (QAbstractButton* button : box->buttons()) {
            const QMessageBox::ButtonRole role = box->buttonRole(button);
            const bool accepts = role == QMessageBox::YesRole || role == QMessageBox::AcceptRole;
            if (accepts == yes) {
                button->click();
                return text;
            }
        }
        return text;
    }
    if (yes)
        dialog->accept();
    else
        dialog->reject();
    return text;
}

QList<journal::Entry> journalSales()
{
    QList<journal::Entry> out;
    const QDateTime from = QDateTime(QDate(2000, 1, 1), QTime(0, 0));
    const QDateTime to = QDateTime(QDate(2100, 1, 1), QTime(0, 0));
    for (const journal::Entry& brief : journal::Between(from, to, 1000000))
        if (std::optional<journal::Entry> whole = journal::Find(brief.saleNo))
            out.prepend(*whole); // oldest first
    return out;
}

} // namespace

int Till::Hands::run(QDialog* dialog)
{
    dialog->setResult(QDialog::Rejected);
    dialog->show();
    open.append(dialog);
    if (plan) {
        plan(dialog);
    } else {
        questions.append(dialog->objectName() + u": "_s + dialog->windowTitle());
    }
    const int result = dialog->result();
    open.removeAll(dialog);
    dialog->hide();
    return result;
}

Till::Till()
    : ReferenceShop(dir.path()), proxy("127.0.0.1", shop.port()),
      m_faultsLeft(std::make_shared<std::atomic<int>>(0))
{
    // The till's local time is the shop's: both clocks show the same day and hour, and move together.
    platform.clock.local = QDateTime(QDate(2026, 12, 12), QTime(12, 0)).addMSecs(-platform.clock.uptime);
    platform.clock.onAdvance = [this](qint64 ms) {
        serverClock.advanceMs(ms);
        // A scanner typing while the program waits (a pause between payment polls): the keys go
        // to whatever has the focus, as the window system delivers them.
        if (!m_scanDuringWait.isEmpty() && ms >= 50) {
            const QString code = std::exchange(m_scanDuringWait, {});
            m_strayPosted = true;
            for (const QChar c : code) {
                QCoreApplication::postEvent(focusTarget(),
                                            new QKeyEvent(QEvent::KeyPress, Qt::Key_0 + (c.unicode() - u'0'),
                                                          Qt::NoModifier, QString(c)));
                QCoreApplication::postEvent(focusTarget(), new QKeyEvent(QEvent::KeyRelease,
                                                                         Qt::Key_0 + (c.unicode() - u'0'),
                                                                         Qt::NoModifier, QString(c)));
            }
            QCoreApplication::postEvent(
                focusTarget(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, u"\r"_s));
            QCoreApplication::postEvent(
                focusTarget(), new QKeyEvent(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, u"\r"_s));
        }
    };
    platform::install<platform::ModalRunner>(&m_hands);
    // The cashier answers the till's questions yes, unless a step says otherwise.
    platform.messages.defaultAnswer = true;
    // Every cashier's shift starts without a float: the till asks for one at the shift's first sale.
    exec(u"delete from shift_float"_s);
    // A second till of the shop, on a database of its own.
    m_tillDbs = {dbPath, dir.filePath(u"till2/src/sql.db"_s)};
    QDir(dir.path()).mkpath(u"till2/src"_s);
    InitDatabase(m_tillDbs[1]);
    m_tillDms.push_back(std::move(dataModule));
    m_tillDms.push_back(std::make_unique<TDM>(m_tillDbs[1]));
    DM = m_tillDms[0].get();

    auto admin = shop.admin();
    const int64_t top = admin.addCategory("测试");
    const int64_t sub = admin.addCategory("测试商品", top);
    for (const Goods& goods : kCatalogue) {
        std::optional<kovora::server::Amount> vip;
        if (*goods.vipPrice)
            vip = serverAmount(goods.vipPrice);
        admin.putGoods(goods.code, goods.name, sub, serverAmount(goods.price) / 2, serverAmount(goods.price),
                       vip, "件", kInitialStock);
    }
    // Weighed goods: prices per kilogram, stock in grams, and the PLU their scale codes carry.
    for (const WeighedGoods& goods : kWeighed) {
        std::optional<kovora::server::Amount> vip;
        if (*goods.memberPerKg)
            vip = serverAmount(goods.memberPerKg);
        admin.putGoods(goods.code, goods.name, sub, serverAmount(goods.perKg) / 2, serverAmount(goods.perKg),
                       vip, "kg", kInitialGrams);
        auto db = shop.server().database().acquire();
        db->exec("UPDATE goods SET weighed = 1, plu = '" + std::string(goods.plu) + "' WHERE bar_code = '" +
                 goods.code + "'");
    }
    admin.setAccount("13800000003", "kovora-sell-2", {false, false, true}, 1,
                     kovora::server::HashCost::Minimal);
    for (const std::string& phone : {std::string(account("sell").phone), std::string("13800000003")}) {
        Cashier cashier;
        cashier.phone = QString::fromStdString(phone);
        cashier.session = QString::fromStdString(shop.sessionFor(phone));
        cashier.reportKey = QString::fromStdString(shop.server().api().createReportKey(phone));
        m_cashiers.append(cashier);
    }
    // The owner, after the cashiers: signs in only to settle what the cashiers may not.
    Cashier owner;
    owner.phone = QString::fromStdString(account("admin").phone);
    owner.role = u"boss"_s;
    owner.reportKey = QString::fromStdString(shop.server().api().createReportKey(account("admin").phone));
    m_cashiers.append(owner);

    // The till talks to the server through the proxy, with time-outs that a loopback server never
    // reaches but a held request soon does.
    ServerBaseUrl = proxy.baseUrl();
    m_savedTimeouts = RequestTimeout;
    RequestTimeout.connectMs = 500;
    RequestTimeout.totalMs = 1000;
    signInAs(0);
}

Till::~Till()
{
    platform.modal.steps.clear();
    m_main.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    DM = nullptr;
    m_tillDms.clear();
    platform::install<platform::ModalRunner>(&platform.modal);
    RequestTimeout = m_savedTimeouts;
}

TFormPay* Till::cart() const
{
    return m_main ? qobject_cast<TFormPay*>(m_main->findChildWindow(u"收银台"_s)) : nullptr;
}

void Till::openWindows()
{
    m_main = std::make_unique<TFormMain>();
    m_main->resize(1024, 800);
    m_main->show();
    m_main->Button1Click();
    // At sign-in the till loads its copy of the shop's goods when it holds none.
    if (!mirror::HeldVersion())
        mirror::Sync();
    if (TFormPay* pay = cart())
        pay->edt_tiaoma->setFocus();
    QCoreApplication::processEvents();
}

void Till::closeWindows()
{
    m_main.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QWidget* Till::focusTarget() const
{
    for (qsizetype i = m_hands.open.size() - 1; i >= 0; --i) {
        if (QDialog* dialog = m_hands.open[i]; dialog && dialog->isVisible())
            return dialog->focusWidget() ? dialog->focusWidget() : dialog;
    }
    if (m_main && m_main->focusWidget())
        return m_main->focusWidget();
    return m_main.get();
}

void Till::scannerTypes(const QString& code)
{
    // A scanner types like a keyboard, a key every few milliseconds, into whatever has the focus.
    for (const QChar c : code) {
        platform.clock.advance(8);
        QTest::keyClick(focusTarget(), c.toLatin1());
    }
    platform.clock.advance(8);
    QTest::keyClick(focusTarget(), Qt::Key_Return);
}

void Till::scanInto(QWidget* field, const QString& code)
{
    for (const QChar c : code) {
        platform.clock.advance(8);
        QTest::keyClick(field, c.toLatin1());
    }
    platform.clock.advance(8);
    QTest::keyClick(field, Qt::Key_Return);
}

void Till::typeByHand(QWidget* field, const QString& text)
{
    // A person types a key every quarter of a second.
    for (const QChar c : text) {
        platform.clock.advance(250);
        QTest::keyClick(field, c.toLatin1());
    }
    platform.clock.advance(250);
    QTest::keyClick(field, Qt::Key_Return);
}

QStringList Till::shownSince(int toastsFrom, int boxesFrom) const
{
    QStringList out;
    for (qsizetype i = toastsFrom; i < toasts().size(); ++i)
        out.append(toasts()[i].first + u'/' + toasts()[i].second);
    for (qsizetype i = boxesFrom; i < boxes().size(); ++i)
        out.append(boxes()[i].first + u'/' + boxes()[i].second);
    return out;
}

qint64 Till::cartQuantity(const QString& code)
{
    return scalar(u"select ifnull(sum(shuliang), 0) from pay where bianma = ?"_s, {code}).toLongLong();
}

void Till::judgeScan(const QString& code, bool known, qint64 before, int toastsFrom, int boxesFrom,
                     size_t requestsFrom)
{
    const QStringList shown = shownSince(toastsFrom, boxesFrom);
    if (known && cartQuantity(code) == before + 1)
        return;
    if (scanExcused(code, known, shown, requestsFrom))
        return;
    m_breaks.append(u"[scan] scan of %1 (%2) was lost: cart quantity %3 -> %4, shown: %5"_s.arg(
        code, known ? u"known"_s : u"unknown"_s, QString::number(before), QString::number(cartQuantity(code)),
        shown.join(u"; "_s)));
}

bool Till::scanExcused(const QString& code, bool known, const QStringList& shown, size_t requestsFrom,
                       const QString& plu)
{
    // The till asked the server about exactly this code (not the code glued to an earlier one), and
    // whether the answer was the network's.
    bool askedAlone = false, faulted = false;
    const std::vector<testing_support::FaultProxy::Seen> seen = proxy.seen();
    const QRegularExpression exact(u"[?&]bar_code="_s + code + u"(&|$)"_s);
    for (size_t i = requestsFrom; i < seen.size(); ++i) {
        if (seen[i].endpoint == "pcBarSearch" &&
            exact.match(QString::fromStdString(seen[i].target)).hasMatch()) {
            askedAlone = true;
            faulted = faulted || seen[i].fault != Fault::Pass;
        }
    }
    // While the server is away the till's copy of the goods answers without asking.
    const bool answeredByCopy = serverlink::Away() && mirror::HeldVersion() && !mirror::Find(code) &&
                                (plu.isEmpty() || !mirror::FindWeighed(plu));
    for (const QString& text : shown) {
        // A message naming the code, the network's "not added, scan again", or "商品不存在" as the
        // answer to this very code: for an unknown one, or for a known one the network garbled.
        if (text.contains(code) || text.contains(u"商品未加入"_s) ||
            (text.contains(u"商品不存在"_s) && ((askedAlone && (!known || faulted)) || answeredByCopy)))
            return true;
    }
    return false;
}

QStringList Till::cartLines()
{
    return column(
        u"select pay.bianma || ' ' || cast(pay.shuliang as integer) || ' ' || "
        "cast(round(pay.xiaoji * 100) as integer) || ' ' || cast(round(pay.vipxiaoji * 100) as integer) "
        "|| ' ' || ifnull(w.grams, 0) from pay left join pay_weighed w on w.line = pay.rowid "
        "order by pay.rowid"_s);
}

void Till::scanScale(int goods, int format, qint64 grams, ScaleScan kind)
{
    const WeighedGoods& g = kWeighed[goods % kWeighedSize];
    const QList<scale::Format> formats = scale::ParseFormats(scale::DefaultFormatsText()).formats;
    const scale::Format& f = formats[format % formats.size()];
    const Currency perKg = toMoney(QString::fromUtf8(g.perKg));
    const Currency memberPerKg = *g.memberPerKg ? toMoney(QString::fromUtf8(g.memberPerKg)) : perKg;
    const Currency amount = scale::AmountOfWeight(grams, perKg);
    const QString plu = QString::fromLatin1(kind == ScaleScan::UnknownPlu ? kUnknownPlu : g.plu);
    QString code = f.flag + plu.right(f.pluDigits).rightJustified(f.pluDigits, u'0');
    if (f.weightDigits > 0)
        code += QString::number(grams).rightJustified(f.weightDigits, u'0');
    if (f.amountDigits > 0)
        code += QString::number(amount.raw() / 100).rightJustified(f.amountDigits, u'0');
    if (f.check) {
        const int digit = scale::CheckDigit(code).digitValue();
        code += QString::number(kind == ScaleScan::BadCheck ? (digit + 1) % 10 : digit);
    }
    if (kind == ScaleScan::OwnBarcode)
        code = QString::fromLatin1(g.code);
    const QStringList before = cartLines();
    const auto [toastsFrom, boxesFrom] = shownMark();
    const size_t requestsFrom = proxy.seen().size();
    scannerTypes(code);
    const QStringList after = cartLines();
    const QStringList shown = shownSince(toastsFrom, boxesFrom);
    if (kind != ScaleScan::Good) {
        // A code that must not sell anything adds nothing, and the cashier is told.
        if (after != before || shown.isEmpty())
            m_breaks.append(
                u"[scale] %1 (%2) changed the cart [%3] -> [%4] or was not refused; shown: %5"_s.arg(
                    code,
                    kind == ScaleScan::BadCheck     ? u"bad check digit"_s
                    : kind == ScaleScan::UnknownPlu ? u"unknown PLU"_s
                                                    : u"the weighed goods' own barcode"_s,
                    before.join(u", "_s), after.join(u", "_s), shown.join(u"; "_s)));
        return;
    }
    // A good code adds a line of its own (never merged with an earlier bag) at the scale's amount.
    const scale::WeighedLine line = scale::PriceReading(scale::Read(code, formats), perKg, memberPerKg);
    const QString added =
        u"%1 1 %2 %3 %4"_s.arg(QString::fromLatin1(g.code), QString::number(line.amount.raw() / 100),
                               QString::number(line.memberAmount.raw() / 100), QString::number(line.grams));
    if (after == before + QStringList{added})
        return;
    // Nothing added and the cashier told why (the network, or the goods' copy while the server is away).
    if (after == before && scanExcused(code, true, shown, requestsFrom, plu))
        return;
    m_breaks.append(u"[scale] %1 of %2 should add [%3]: cart [%4] -> [%5]; shown: %6"_s.arg(
        code, QString::fromUtf8(g.name), added, before.join(u", "_s), after.join(u", "_s),
        shown.join(u"; "_s)));
}

void Till::scanKnown(int goods)
{
    const QString code = QString::fromLatin1(kCatalogue[goods % kCatalogueSize].code);
    const qint64 before = cartQuantity(code);
    const int toastsFrom = int(toasts().size()), boxesFrom = int(boxes().size());
    const size_t requestsFrom = proxy.seen().size();
    scannerTypes(code);
    judgeScan(code, true, before, toastsFrom, boxesFrom, requestsFrom);
}

void Till::scanUnknown(int seed)
{
    const QString code = u"69555%1"_s.arg(qlonglong(seed % 100000000), 8, 10, QLatin1Char('0'));
    const int toastsFrom = int(toasts().size()), boxesFrom = int(boxes().size());
    const size_t requestsFrom = proxy.seen().size();
    scannerTypes(code);
    judgeScan(code, false, 0, toastsFrom, boxesFrom, requestsFrom);
}

void Till::click(ClickTarget target, int row)
{
    TFormPay* pay = cart();
    QTreeWidget* list = pay->lv_old_date;
    switch (target) {
    case ClickTarget::Row:
        if (list->topLevelItemCount() > 0) {
            QTreeWidgetItem* item = list->topLevelItem(row % list->topLevelItemCount());
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
            return;
        }
        [[fallthrough]];
    case ClickTarget::EmptyList:
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          QPoint(list->viewport()->width() / 2, list->viewport()->height() - 4));
        return;
    case ClickTarget::Footer:
        QTest::mouseClick(pay->lbl_zje, Qt::LeftButton);
        return;
    }
}

void Till::changeLine(int row, LineButton button)
{
    TFormPay* pay = cart();
    click(ClickTarget::Row, row);
    QPushButton* target = button == LineButton::Add      ? pay->btn_add
                          : button == LineButton::Reduce ? pay->btn_flow
                                                         : pay->btn_delete;
    const auto weighedLines = [this] {
        QStringList out;
        for (const QString& line : cartLines())
            if (!line.endsWith(u" 0"_s))
                out.append(line);
        return out;
    };
    const QStringList before = weighedLines();
    QTest::mouseClick(target, Qt::LeftButton);
    // A bag's weight is what the scale printed: its quantity never changes, it can only be deleted.
    const QStringList after = weighedLines();
    const bool kept = button == LineButton::Delete ? after.size() >= before.size() - 1 : after == before;
    if (!kept)
        m_breaks.append(u"[scale] %1 on a cart row changed the weighed lines [%2] -> [%3]"_s.arg(
            target->text(), before.join(u", "_s), after.join(u", "_s)));
}

void Till::hold(bool scanIntoNote)
{
    const QString code = QString::fromLatin1(kCatalogue[0].code);
    const int toastsFrom = int(toasts().size()), boxesFrom = int(boxes().size());
    const size_t requestsFrom = proxy.seen().size();
    bool scanned = false;
    qint64 before = 0;
    m_hands.plan = [&](QDialog* dialog) {
        auto* ask = qobject_cast<QInputDialog*>(dialog);
        if (!ask || dialog->objectName() != u"holdNote"_s) {
            m_hands.questions.append(dialog->objectName());
            return;
        }
        if (scanIntoNote) {
            // The next customer's first scan arrives while the note box opens.
            scanned = true;
            before = cartQuantity(code);
            scannerTypes(code);
        } else {
            ask->setTextValue(u"稍后付款"_s);
        }
        if (ask->isVisible())
            ask->accept();
    };
    const int heldBefore = held::Count();
    QTest::mouseClick(cart()->cartTools->btn_hold, Qt::LeftButton);
    m_hands.plan = nullptr;
    runPending();
    // The scan belongs to the cart after the hold (emptied when the cart was held), or was named in
    // a message.
    if (scanned)
        judgeScan(code, true, held::Count() > heldBefore ? 0 : before, toastsFrom, boxesFrom, requestsFrom);
}

void Till::recall()
{
    m_hands.plan = [this](QDialog* dialog) {
        if (dialog->objectName() == u"TFormHeld"_s) {
            if (auto* button = dialog->findChild<QPushButton*>(u"btn_recall"_s))
                QTest::mouseClick(button, Qt::LeftButton);
            return;
        }
        m_hands.questions.append(answer(dialog, true));
    };
    QTest::mouseClick(cart()->cartTools->btn_recall, Qt::LeftButton);
    m_hands.plan = nullptr;
}

QString Till::paymentCode(const Checkout& how)
{
    switch (how.payment) {
    case Payment::WeChatReused:
        if (!m_codesShown.isEmpty())
            return m_codesShown[m_codesShown.size() - 1 - how.reuse % m_codesShown.size()]; // 0: the last one
        [[fallthrough]];
    case Payment::WeChatFresh:
        return u"1345%1"_s.arg(qlonglong(++m_freshCodes), 13, 10, QLatin1Char('0')) + u'1';
    case Payment::WeChatNever:
        return u"1346%1"_s.arg(qlonglong(++m_freshCodes), 10, 10, QLatin1Char('0')) + u"0000"_s;
    default:
        return {};
    }
}

void Till::takeCash(TFormToPay* window, const Checkout& how, Customer& customer, bool afterWeChat)
{
    const Currency payable = toMoney(window->scGPEdit_sale->text());
    const qint64 whole = qint64(std::ceil(payable.toDouble() - 1e-9));
    const qint64 received =
        whole + (how.payment == Payment::CashExact && !afterWeChat ? 0 : how.extraCash + 1);
    window->scGPEdit_shishou->clear();
    typeByHand(window->scGPEdit_shishou, QString::number(received));
    // WeChat payments of the till whose outcome is unknown: the till must ask before taking cash.
    QList<payorder::Order> unknown;
    for (const payorder::Order& order : payorder::All())
        if (!order.superseded)
            unknown.append(order);
    const int questionsBefore = int(m_hands.questions.size());
    const int asksBefore = int(platform.messages.questions.size());
    const auto [toastsBefore, boxesBefore] = shownMark();
    QTest::mouseClick(window->scGPButton_fukuan, Qt::LeftButton);
    customer.saleNo = window->saleNumber(); // a new number when the first one waits for its WeChat order
    if (!window->settled())
        return;
    customer.settled = true;
    // Its own WeChat order, asked about once more as 付款 was pressed, may have paid the sale: the
    // till says so and the cashier keeps the customer's cash out of the drawer.
    if (const std::optional<journal::Entry> sale = journal::Find(customer.saleNo);
        sale && sale->method == journal::WeChat) {
        QTest::mouseClick(window->scGPButton_xiaopiao, Qt::LeftButton);
        return;
    }
    const Currency change =
        Currency::parse(window->scGPEdit1->text()).value_or(Currency::fromUnits(received) - payable);
    customer.cash += Currency::fromUnits(received) - change;
    shiftHere().cashIn += Currency::fromUnits(received) - change;
    // Only orders still unknown once the till had asked the server again needed the cashier's word:
    // a question naming the order's amount, which the cashier can answer no.
    QStringList asked = m_hands.questions.mid(questionsBefore);
    for (qsizetype i = asksBefore; i < platform.messages.questions.size(); ++i)
        asked.append(platform.messages.questions[i].first + u'/' + platform.messages.questions[i].second);
    for (const payorder::Order& order : unknown) {
        if (!payorder::Find(order.saleNo))
            continue; // known by now: paid (its sale settled) or closed
        m_setAside.append(order.saleNo);
        bool named = false;
        for (const QString& text : asked)
            named = named || text.contains(order.amount);
        customer.asked = customer.asked || named;
        if (!named)
            m_breaks.append(
                u"[ask] cash %1 taken for %2 while the WeChat payment of %3 (%4 yuan) was unknown, without "
                u"asking "
                "the cashier; shown: %5"_s.arg(payable.toText(), customer.saleNo, order.saleNo, order.amount,
                                               shownSince(toastsBefore, boxesBefore).join(u"; "_s)));
    }
    QTest::mouseClick(window->scGPButton_xiaopiao, Qt::LeftButton);
}

void Till::onPaymentWindow(TFormToPay* window, const Checkout& how, Customer& customer)
{
    customer.payable = toMoney(window->scGPEdit_sale->text());
    customer.saleNo = window->saleNumber();
    if (how.payment == Payment::CashEnough || how.payment == Payment::CashExact) {
        takeCash(window, how, customer, false);
        return;
    }
    const QString code = paymentCode(how);
    customer.codes.append(code);
    if (!m_codesShown.contains(code))
        m_codesShown.append(code);
    window->scGPEdit_weixin->clear();
    if (how.stray == StrayScan::DuringPoll)
        m_scanDuringWait = m_strayCode;
    scanInto(window->scGPEdit_weixin, code);
    m_scanDuringWait.clear();
    noteStray();
    if (!window->isVisible()) {
        customer.settled = window->settled(); // paid, settled, printed
        return;
    }
    switch (how.after) {
    case AfterFailure::Close:
        window->close();
        return;
    case AfterFailure::TakeCash:
        takeCash(window, how, customer, true);
        break;
    case AfterFailure::PressEnter:
        window->scGPEdit_weixin->clear();
        checkout_test::pressEnter(window->scGPEdit_weixin);
        break;
    }
    if (window->isVisible())
        window->close();
}

void Till::checkout(const Checkout& how)
{
    Customer customer;
    customer.number = int(m_customers.size()) + 1;
    customer.cashier = m_cashiers[m_current].phone;
    m_hands.answerYes = how.confirm;
    platform.messages.defaultAnswer = how.confirm;
    bool paymentOpened = false;
    // A stray scan is of goods not in the cart yet, so that where it went can be told.
    m_strayCode.clear();
    m_strayPeak = 0;
    for (int i = 0; i < kCatalogueSize && how.stray != StrayScan::None && m_strayCode.isEmpty(); ++i) {
        const QString code = QString::fromLatin1(kCatalogue[(how.strayGoods + i) % kCatalogueSize].code);
        if (cartQuantity(code) == 0)
            m_strayCode = code;
    }
    const QString strayCode = m_strayCode;
    const auto [toastsFrom, boxesFrom] = shownMark();
    const size_t requestsFrom = proxy.seen().size();
    bool strayTyped = false;
    m_strayPosted = false;
    m_hands.plan = [&](QDialog* dialog) {
        const QString name = dialog->objectName();
        if (name == u"openingFloat"_s && how.stray == StrayScan::IntoFloat && !strayCode.isEmpty())
            strayTyped = true;
        if (name == u"openingFloat"_s) {
            auto* ask = qobject_cast<QInputDialog*>(dialog);
            // The next customer's first scan arrives as the box opens; then the cashier types the
            // float (the drawer holds it, whatever the box took).
            if (strayTyped)
                scannerTypes(strayCode);
            Cashier::Shift& shift = shiftHere();
            if (ask->isVisible()) {
                ask->setTextValue(QString::number(how.openingFloat));
                ask->accept();
            } else {
                shift.floatTakenByScan = true; // the scanner's Enter closed the box
            }
            shift.openingFloat = Currency::fromUnits(how.openingFloat);
            return;
        }
        if (auto* step = qobject_cast<TFormToVip*>(dialog)) {
            noteStray();
            if (how.member >= 0)
                typeByHand(step->edt_vip, QString::fromLatin1(kMembers[how.member]));
            if (how.coupon >= 0 && !MemberPhone.isEmpty() && !paymentOpened)
                typeByHand(step->Edit_youhuijuan, QString::fromLatin1(kCoupons[how.coupon]));
            if (!paymentOpened && step->isVisible()) {
                if (MemberPhone.isEmpty())
                    step->edt_vip->clear();
                if (CouponAmount == Currency())
                    step->Edit_youhuijuan->clear();
                QTest::mouseClick(step->scGPButton1, Qt::LeftButton);
            }
            return;
        }
        if (auto* window = qobject_cast<TFormToPay*>(dialog)) {
            paymentOpened = true;
            noteStray();
            onPaymentWindow(window, how, customer);
            return;
        }
        // A question of the till: its text is kept, the cashier answers.
        m_hands.questions.append(answer(dialog, m_hands.answerYes));
    };
    QTest::mouseClick(cart()->btn1, Qt::LeftButton);
    m_hands.plan = nullptr;
    m_hands.answerYes = true;
    platform.messages.defaultAnswer = true;
    if (paymentOpened) {
        customer.till = m_till;
        const std::vector<testing_support::FaultProxy::Seen> seen = proxy.seen();
        for (const QString& code : customer.codes)
            for (size_t i = requestsFrom; i < seen.size(); ++i)
                if (seen[i].endpoint == "pcGoPay" &&
                    seen[i].target.find(code.toStdString()) != std::string::npos)
                    customer.sent.append(code);
        m_customers.push_back(customer);
    }
    m_scanDuringWait.clear();
    runPending();
    noteStray();
    if (!strayTyped && !m_strayPosted)
        return; // no box opened and no payment polled: the scanner never typed
    // The stray scan reached the cart (of this sale or the next), or a message named it.
    if (m_strayPeak > 0)
        return;
    judgeScan(strayCode, true, cartQuantity(strayCode), toastsFrom, boxesFrom, requestsFrom);
    if (!m_breaks.isEmpty() && m_breaks.last().startsWith(u"[scan]"_s))
        m_breaks.last() +=
            u" (typed %1)"_s.arg(how.stray == StrayScan::IntoFloat ? u"into the opening-float box"_s
                                                                   : u"while the payment polled"_s);
}

void Till::runPending()
{
    // Work posted while a request waited (a background poll that ran as a dialog closed) posts more
    // when the wait ends: passes until the gate holds no keys and no scans taken out of a dialog.
    const auto* gate = dynamic_cast<platform::InputGate*>(platform::slot<platform::InputHold>());
    for (int pass = 0; pass < 20; ++pass) {
        QCoreApplication::processEvents();
        if (!gate || (gate->waitingScans().isEmpty() && gate->heldKeys() == 0))
            return;
    }
}

void Till::noteStray()
{
    if (!m_strayCode.isEmpty())
        m_strayPeak = std::max(m_strayPeak, cartQuantity(m_strayCode));
}

void Till::startAgain()
{
    closeWindows();
    // A new start of the program on the same database file and configuration; a new process knows
    // nothing of the link yet.
    ResetCheckoutValues();
    CheckoutKeyEnabled = 1;
    ClearCartPending = 0;
    DM = nullptr;
    m_tillDms[m_till].reset();
    m_tillDms[m_till] = std::make_unique<TDM>(m_tillDbs[m_till]);
    DM = m_tillDms[m_till].get();
    serverlink::HoldAway(false);
    serverlink::SetAway(false);
}

void Till::restart()
{
    startAgain();
    renewSession(); // the program starts with a sign-in
    openWindows();
}

void Till::restartAndResume()
{
    startAgain();
    // The cashier who signed in here last resumes with his PIN ("离线继续收银"); on another day he
    // signs in online again.
    const Cashier& c = m_cashiers[m_current];
    const resume::Attempt attempt = resume::TryPin(DM->con_main, c.phone, kResumePin, platform.clock.now());
    if (attempt.outcome == resume::Outcome::Resumed) {
        resume::Begin(attempt.cashier);
        m_resumedFrom = proxy.seen().size();
        if (CurrentRole != c.role)
            m_breaks.append(
                u"[resume] %1 resumed as %2, signed in as %3"_s.arg(c.phone, CurrentRole, c.role));
    } else {
        renewSession();
    }
    openWindows();
}

void Till::signInAs(int cashier)
{
    closeWindows();
    m_current = cashier % int(m_cashiers.size());
    const Cashier& c = m_cashiers[m_current];
    CurrentUser = c.phone;
    CurrentRole = c.role;
    renewSession();
    ResetCheckoutValues();
    CheckoutKeyEnabled = 1;
    ClearCartPending = 0;
    openWindows();
}

void Till::moveToTill(int till)
{
    closeWindows();
    m_till = till % int(m_tillDms.size());
    DM = m_tillDms[m_till].get();
    renewSession();
    ResetCheckoutValues();
    CheckoutKeyEnabled = 1;
    ClearCartPending = 0;
    openWindows();
}

void Till::eachTill(const std::function<void(int till)>& f)
{
    for (int till = 0; till < int(m_tillDms.size()); ++till) {
        DM = m_tillDms[till].get();
        f(till);
    }
    DM = m_tillDms[m_till].get();
}

QList<journal::Entry> Till::allSales()
{
    // A till keeps a copy of another till's sale when goods of it are returned there; the sale
    // counts once, as the till that took its payment has it. A sale no till took a payment for
    // counts too (the ledger check names it).
    QList<journal::Entry> paidHere, unpaid;
    QStringList paidNos;
    eachTill([&](int) {
        for (const journal::Entry& sale : journalSales()) {
            if (ledger::Paid(sale.saleNo) > Currency()) {
                paidHere.append(sale);
                paidNos.append(sale.saleNo);
            } else {
                unpaid.append(sale);
            }
        }
    });
    QStringList unpaidNos;
    for (const journal::Entry& sale : unpaid)
        if (!paidNos.contains(sale.saleNo) && !unpaidNos.contains(sale.saleNo)) {
            paidHere.append(sale);
            unpaidNos.append(sale.saleNo);
        }
    return paidHere;
}

Currency Till::refundedEverywhere(const QString& saleNo)
{
    Currency refunded;
    eachTill([&](int) { refunded += ledger::Refunded(saleNo); });
    return refunded;
}

void Till::returnPart(int sale, int lineMask, bool wechat)
{
    // Any earlier sale of the shop, made at this till or the other one.
    const QList<journal::Entry> sales = allSales();
    if (sales.isEmpty())
        return; // nothing sold yet
    openReturn(sales[sale % sales.size()].saleNo, lineMask, wechat);
}

void Till::openReturn(const QString& saleNo, int lineMask, bool wechat)
{
    const auto [toastsFrom, boxesFrom] = shownMark();
    const size_t requestsFrom = proxy.seen().size();
    m_hands.plan = [&](QDialog* dialog) {
        auto* window = qobject_cast<TFormReturn*>(dialog);
        if (!window) {
            m_hands.questions.append(answer(dialog, true));
            return;
        }
        scanInto(window->edt_saleno, saleNo);
        if (lineMask == 0)
            return; // only opened: what the till asks on opening is answered
        bool any = false;
        for (int row = 0; row < window->lv_lines->topLevelItemCount(); ++row) {
            QSpinBox* box = window->quantityBox(row);
            if (box && box->isEnabled() && box->maximum() > 0 && (lineMask >> row & 1)) {
                box->setValue(1);
                any = true;
            }
        }
        for (int row = 0; !any && row < window->lv_lines->topLevelItemCount(); ++row) {
            QSpinBox* box = window->quantityBox(row);
            if (box && box->isEnabled() && box->maximum() > 0) {
                box->setValue(1);
                any = true;
            }
        }
        if (!any)
            return;
        QPushButton* button =
            wechat && window->btn_wechat->isEnabled() ? window->btn_wechat : window->btn_cash;
        if (button->isEnabled())
            QTest::mouseClick(button, Qt::LeftButton);
    };
    QTest::mouseClick(cart()->cartTools->btn_return, Qt::LeftButton);
    m_hands.plan = nullptr;

    // Cash the till told the cashier to hand back leaves the drawer; a return called done must be
    // one the server has taken; a sale the server has is found at either till.
    const QStringList shown = shownSince(toastsFrom, boxesFrom);
    // (Unless the network kept the till from asking the server about it.)
    bool networkFailed = false;
    const std::vector<testing_support::FaultProxy::Seen> seen = proxy.seen();
    for (size_t i = requestsFrom; i < seen.size(); ++i)
        networkFailed = networkFailed || seen[i].fault != Fault::Pass;
    for (const QString& text : shown)
        if (text.contains(u"找不到销售单"_s) && !networkFailed)
            for (const ServerSale& s : serverSales())
                if (s.orderNo == saleNo)
                    m_breaks.append(
                        u"[return-elsewhere] sale %1, on the server, is not found for a return at till %2: %3"_s
                            .arg(saleNo, QString::number(m_till + 1), text));
    static const QRegularExpression handBack(u"请退还现金\\s*([0-9.]+)\\s*元"_s);
    static const QRegularExpression done(u"退货\\s*(\\S+)\\s*已完成"_s);
    QStringList doneNow;
    for (const QString& text : shown) {
        if (const QRegularExpressionMatch m = handBack.match(text); m.hasMatch()) {
            shiftHere().cashOut += toMoney(m.captured(1));
            m_cashBack += toMoney(m.captured(1));
        }
        if (const QRegularExpressionMatch m = done.match(text); m.hasMatch())
            doneNow.append(m.captured(1));
    }
    if (doneNow.isEmpty())
        return;
    QStringList accepted;
    for (const ServerReturn& r : serverReturns())
        accepted.append(r.returnNo);
    for (const QString& returnNo : doneNow) {
        m_returnsShownDone.append(returnNo);
        if (!accepted.contains(returnNo))
            m_breaks.append(u"[return-done] return %1 of sale %2 shown as done (退货已完成) but the server "
                            u"has not accepted "
                            "it; shown: %3"_s.arg(returnNo, saleNo, shown.join(u"; "_s)));
    }
}

void Till::reprint(int sale)
{
    const QList<journal::Entry> sales = journalSales();
    const int jobsBefore = printer.jobs;
    const qsizetype linesBefore = printer.lines.size();
    QString saleNo;
    m_hands.plan = [&](QDialog* dialog) {
        auto* window = qobject_cast<TFormReprint*>(dialog);
        if (!window)
            return;
        if (sales.isEmpty()) {
            QTest::mouseClick(window->btn_last, Qt::LeftButton);
        } else {
            saleNo = sales[sale % sales.size()].saleNo;
            scanInto(window->edt_saleno, saleNo);
        }
        QTest::mouseClick(window->btn_print, Qt::LeftButton);
    };
    QTest::mouseClick(cart()->cartTools->btn_reprint, Qt::LeftButton);
    m_hands.plan = nullptr;
    if (saleNo.isEmpty() || printer.jobs == jobsBefore)
        return;
    const std::optional<journal::Entry> entry = journal::Find(saleNo);
    const QString printed = printer.lines.mid(linesBefore).join(u'\n');
    if (entry && entry->refunded > Currency() && !printed.contains(u"退"_s))
        m_breaks.append(u"[reprint] the reprint of sale %1 (refunded %2) does not mention its returns"_s.arg(
            saleNo, entry->refunded.toText()));
}

void Till::shiftSummary()
{
    const Cashier& cashier = m_cashiers[m_current];
    Cashier::Shift& shift = shiftHere();
    const Currency expected = shift.openingFloat + shift.cashIn - shift.cashOut;
    bool saved = false;
    m_hands.plan = [&](QDialog* dialog) {
        auto* window = qobject_cast<TFormShift*>(dialog);
        if (!window) {
            m_hands.questions.append(dialog->objectName());
            return;
        }
        const QString text = window->lbl_summary->text();
        const std::optional<Currency> shown = amountAfter(text, u"应有现金:"_s);
        if (!shown || *shown != expected)
            m_breaks.append(
                (shift.floatTakenByScan ? u"[float-scan] (a scan closed the float box) "_s : QString()) +
                u"[shift] shift summary of %1 at till %8 expects %2 in the drawer, the cashier's own float "
                u"%3 + cash "
                "sales %4 - cash refunds %5 = %6; summary:\n%7"_s.arg(
                    cashier.phone, shown ? shown->toText() : u"nothing"_s, shift.openingFloat.toText(),
                    shift.cashIn.toText(), shift.cashOut.toText(), expected.toText(), text,
                    QString::number(m_till + 1)));
        typeByHand(window->edt_counted, expected.toText());
        QTest::mouseClick(window->btn_save, Qt::LeftButton);
        saved = window->result() == QDialog::Accepted;
    };
    QTest::mouseClick(cart()->cartTools->btn_shift, Qt::LeftButton);
    m_hands.plan = nullptr;
    if (saved) {
        // The next shift of this cashier starts here, with a float of its own.
        shift = Cashier::Shift();
    }
}

void Till::renewSession()
{
    // A sign-in hands out a session and a report key.
    Cashier& c = m_cashiers[m_current];
    c.session = QString::fromStdString(shop.sessionFor(c.phone.toStdString()));
    c.reportKey = QString::fromStdString(shop.server().api().createReportKey(c.phone.toStdString()));
    SessionToken = c.session;
    ReportKey = c.reportKey;
    serverlink::HoldAway(false);
    const int admin = c.role == u"boss" ? 1 : 0;
    resume::Keep(DM->con_main,
                 {c.phone, admin, 1, admin, c.reportKey, platform.clock.now().toMSecsSinceEpoch(), 0},
                 kResumePin, resume::HashCost::Minimal);
}

void Till::timePasses(int minutes)
{
    platform.clock.advance(qint64(minutes) * 60 * 1000 + 1500);
    // Half a day later the cashier has signed in again (a session lasts 16 hours).
    if (minutes >= 12 * 60)
        renewSession();
    if (TFormPay* pay = cart())
        pay->tmr1Timer();
}

void Till::network(const NetworkFault& fault)
{
    const std::string endpoint = fault.endpoint;
    const Fault kind = fault.fault;
    const int count = fault.count;
    m_faultsLeft = std::make_shared<std::atomic<int>>(count);
    m_fault = fault;
    proxy.setScript([left = m_faultsLeft, endpoint, kind, count](const std::string& e, int) {
        if (!endpoint.empty() && e != endpoint)
            return Fault::Pass;
        if (count == 0)
            return kind;
        return left->fetch_sub(1) > 0 ? kind : Fault::Pass;
    });
}

void Till::probe()
{
    serverlink::Probe();
}

void Till::networkBack()
{
    proxy.passAll();
    m_fault = NetworkFault();
    m_faultsLeft = std::make_shared<std::atomic<int>>(0);
    proxy.waitIdle();
    // Within ten seconds the background probe finds the server back.
    serverlink::Probe();
    // The minute's re-sending of the outbox.
    platform.clock.advance(60 * 1000);
    outbox::Flush();
}

void Till::drainOutbox()
{
    for (int round = 0; round < 20 && !outbox::Entries().isEmpty(); ++round) {
        platform.clock.advance(10 * 60 * 1000);
        if (serverlink::Away())
            serverlink::Probe();
        outbox::Flush();
    }
}

void Till::settleEverything()
{
    proxy.passAll();
    m_fault = NetworkFault();
    m_faultsLeft = std::make_shared<std::atomic<int>>(0);
    proxy.waitIdle();
    serverlink::Probe();
    // Every payment order is final by now (paid or closed), and each till learns which.
    platform.clock.advance(2 * kovora::server::kPayOrderClosesAfterMs);
    // The cashier signs in afresh (as on the next day), at each till in turn.
    const int at = m_till;
    signInAs(m_current);
    const auto payOutDue = [this] {
        bool left = false;
        for (int till = 0; till < int(m_tillDms.size()); ++till) {
            if (till != m_till)
                moveToTill(till);
            // A code that never reached the server makes its order only when the till asks
            // again now; that order is final (or paid) a while later, so the till looks again.
            for (int look = 0; look < 3 && !payorder::All().isEmpty(); ++look) {
                if (look > 0)
                    platform.clock.advance(2 * kovora::server::kPayOrderClosesAfterMs);
                ResolveEarlierPayment();
            }
            drainOutbox();
            proxy.waitIdle();
            returns::Reconcile();
            // Cash of returns the server took after the customer left is handed out when the sale
            // is opened in the return window again.
            for (const journal::Entry& sale : allSales())
                if (!returns::ToPayOut(sale.saleNo).isEmpty())
                    openReturn(sale.saleNo, 0, false);
            for (const journal::Entry& sale : allSales())
                left = left || !returns::ToPayOut(sale.saleNo).isEmpty();
        }
        return left;
    };
    // What a cashier may not hand out (a sale of an earlier day), the owner does.
    if (payOutDue()) {
        const int cashier = m_current;
        signInAs(kCashiers);
        payOutDue();
        signInAs(cashier);
    }
    if (at != m_till)
        moveToTill(at);
}

QList<ServerSale> Till::serverSales()
{
    QList<ServerSale> out;
    readShop(dir.filePath(u"shop.db"_s), [&](QSqlQuery& q) {
        q.exec(u"select id, order_no, total, ifnull(member_phone, ''), phone, created_ms from sales where "
               u"order_no is "
               u"not null "
               "order by id"_s);
        QList<qint64> ids;
        while (q.next()) {
            ids.append(q.value(0).toLongLong());
            out.append({q.value(1).toString(),
                        amountText(q.value(2).toLongLong()),
                        q.value(3).toString(),
                        {},
                        q.value(4).toString(),
                        q.value(5).toLongLong()});
        }
        for (qsizetype i = 0; i < ids.size(); ++i) {
            q.exec(u"select bar_code, quantity, grams from sale_lines where sale_id = %1 order by position"_s
                       .arg(ids[i]));
            while (q.next())
                out[i].lines.append(
                    q.value(0).toString() + u'x' + q.value(1).toString() +
                    (q.value(2).toLongLong() != 0 ? u'@' + q.value(2).toString() + u'g' : QString()));
        }
    });
    return out;
}

QList<Till::Order> Till::serverOrders()
{
    QList<Order> out;
    const qint64 now = serverClock.nowMs();
    readShop(dir.filePath(u"shop.db"_s), [&](QSqlQuery& q) {
        q.exec(
            u"select out_trade_no, amount, created_ms, pay_at_ms, ifnull(code_hash, '') from pay_orders"_s);
        while (q.next()) {
            const bool paid =
                !q.value(3).isNull() &&
                q.value(3).toLongLong() < q.value(2).toLongLong() + kovora::server::kPayOrderClosesAfterMs &&
                now >= q.value(3).toLongLong();
            out.append({q.value(0).toString(), toMoney(amountText(q.value(1).toLongLong())), paid,
                        q.value(4).toString()});
        }
    });
    return out;
}

QList<Till::ServerReturn> Till::serverReturns()
{
    QList<ServerReturn> out;
    readShop(dir.filePath(u"shop.db"_s), [&](QSqlQuery& q) {
        if (!q.exec(u"select r.return_no, s.order_no, r.amount, r.refund, ifnull(r.out_trade_no, '') from "
                    "sale_returns r join sales s on s.id = r.sale_id"_s))
            return; // no return yet: the table is made by the first one
        while (q.next())
            out.append({q.value(0).toString(), q.value(1).toString(),
                        toMoney(amountText(q.value(2).toLongLong())), q.value(3).toString(),
                        q.value(4).toString()});
    });
    return out;
}

Till::Tally Till::tally()
{
    Tally t;
    for (const journal::Entry& sale : allSales()) {
        ++t.sales;
        t.wechat += sale.method == journal::WeChat;
    }
    eachTill([&](int) { t.returns += int(scalar(u"select count(*) from sale_return"_s).toLongLong()); });
    return t;
}

QStringList Till::breaks()
{
    QStringList found = std::exchange(m_breaks, {});
    // A session resumed without the server asks it nothing: only the outbox's deliveries (sales,
    // coupon uses, returns kept before), earlier payments asked about with their own credential,
    // and the probe go out.
    if (serverlink::Held()) {
        const std::vector<testing_support::FaultProxy::Seen> seen = proxy.seen();
        for (size_t i = m_resumedFrom; i < seen.size(); ++i)
            if (seen[i].endpoint != "pcPayOutStock" && seen[i].endpoint != "UseCoupon" &&
                seen[i].endpoint != "pcReturn" && seen[i].endpoint != "pcQueryOrder" &&
                seen[i].endpoint != "pcNotice")
                found.append(u"[resume] the resumed session asked the server %1"_s.arg(
                    QString::fromStdString(seen[i].target)));
        m_resumedFrom = seen.size();
    }
    // Every cart line of weighed goods is one bag with its weight.
    for (const QString& line : cartLines())
        for (const WeighedGoods& g : kWeighed)
            if (line.startsWith(QString::fromLatin1(g.code) + u' ') &&
                (line.section(u' ', 1, 1) != u"1"_s || line.section(u' ', 4, 4).toLongLong() <= 0))
                found.append(
                    u"[scale] the cart line %1 of weighed goods is not one bag with its weight"_s.arg(line));
    const QList<journal::Entry> sales = allSales();
    const QList<Order> orders = serverOrders();
    QMap<QString, Order> orderByNo;
    QMap<QString, Order> orderByCode;
    for (const Order& o : orders) {
        orderByNo.insert(o.tradeNo, o);
        orderByCode.insert(o.codeHash, o);
    }

    // A payment order settles at most one sale, and a sale paid by WeChat was paid.
    QMap<QString, QStringList> salesOfOrder;
    Currency recorded;
    for (const journal::Entry& sale : sales) {
        recorded += sale.payable;
        if (refundedEverywhere(sale.saleNo) > sale.payable)
            found.append(u"[refund] sale %1 refunded %2 by the tills, more than its %3"_s.arg(
                sale.saleNo, refundedEverywhere(sale.saleNo).toText(), sale.payable.toText()));
        if (sale.method != journal::WeChat)
            continue;
        salesOfOrder[sale.orderNo].append(sale.saleNo);
        const Order order = orderByNo.value(sale.orderNo);
        if (!order.paid || order.amount != sale.payable)
            found.append(
                u"[order] sale %1 (%2) recorded as paid by WeChat order %3, which the payment service %4"_s
                    .arg(sale.saleNo, sale.payable.toText(), sale.orderNo,
                         order.tradeNo.isEmpty() ? u"does not know"_s
                         : order.paid            ? u"paid %1"_s.arg(order.amount.toText())
                                                 : u"has not paid"_s));
    }
    for (auto it = salesOfOrder.cbegin(); it != salesOfOrder.cend(); ++it)
        if (it.value().size() > 1)
            found.append(u"[order] payment order %1 settles %2 sales: %3"_s.arg(
                it.key(), QString::number(it.value().size()), it.value().join(u", "_s)));

    // The till's ledger agrees with the drawer and with the journal: the cash the cashier took and
    // handed back, and per sale what was paid and refunded.
    Currency cash;
    for (const Customer& c : m_customers)
        cash += c.cash;
    // Each sale at the till that took its payment.
    QMap<QString, int> ownSales;
    eachTill([&](int number) {
        for (const journal::Entry& sale : journalSales())
            if (ledger::Paid(sale.saleNo) > Currency())
                ownSales.insert(sale.saleNo, number);
    });
    ledger::Totals till;
    eachTill([&](int number) {
        const ledger::Totals own = ledger::Sum(ledger::Between(0, std::numeric_limits<qint64>::max()));
        till.cashIn += own.cashIn;
        till.cashOut += own.cashOut;
        till.wechatIn += own.wechatIn;
        till.wechatOut += own.wechatOut;
        till.dueBack += own.dueBack;
        for (const journal::Entry& sale : journalSales()) {
            // A copy of another till's sale (kept for a return here) has no payment here.
            if (ownSales.contains(sale.saleNo) && ownSales.value(sale.saleNo) != number)
                continue;
            if (ledger::Paid(sale.saleNo) != sale.payable)
                found.append(u"[money] sale %1 of %2 at till %3 has payments of %4 in its ledger"_s.arg(
                    sale.saleNo, sale.payable.toText(), QString::number(number + 1),
                    ledger::Paid(sale.saleNo).toText()));
        }
    });
    if (till.cashIn != cash || till.cashOut != m_cashBack)
        found.append(
            u"[money] the ledgers have cash in %1 and out %2, the cashier took %3 and handed back %4"_s.arg(
                till.cashIn.toText(), till.cashOut.toText(), cash.toText(), m_cashBack.toText()));
    recorded -= till.cashOut + till.wechatOut;

    // Money: what customers handed over (cash less change, paid payment orders) less what went back
    // covers every sale recorded less its refunds; a payment whose sale is not settled yet may be ahead.
    Currency wechatIn;
    for (const Order& o : orders)
        if (o.paid)
            wechatIn += o.amount;
    const QList<ServerReturn> returned = serverReturns();
    const Currency moneyIn = cash - m_cashBack + wechatIn - till.wechatOut;
    if (recorded > moneyIn)
        found.append(
            u"[money] sales recorded less refunds (%1) exceed the money taken (%2: cash %3, cash back %4, "
            "WeChat paid %5, WeChat refunded %6)"_s.arg(recorded.toText(), moneyIn.toText(), cash.toText(),
                                                        m_cashBack.toText(), wechatIn.toText(),
                                                        till.wechatOut.toText()));

    // Each customer pays once: more than the sale only after the till asked (and flagged the refund).
    // A code's order charges the customer who first showed it at the till that sent it: a till keeps
    // a code for the sale it was shown for, sent or not. A code another till refused unsent is still
    // only on its customer's phone, so whoever shows it here is that customer.
    std::map<QString, int> sentAt;
    for (const Customer& c : m_customers)
        for (const QString& code : c.sent)
            sentAt.try_emplace(code, c.till);
    std::set<QString> seenCodes;
    for (const Customer& c : m_customers) {
        Currency paid = c.cash;
        for (const QString& code : c.codes) {
            if (const auto at = sentAt.find(code); at != sentAt.end() && at->second != c.till)
                continue; // shown at a till that did not send it
            if (!seenCodes.insert(code).second)
                continue; // shown before: its order belongs to the earlier customer
            const Order order =
                orderByCode.value(QString::fromStdString(kovora::server::credentialHash(code.toStdString())));
            if (order.paid)
                paid += order.amount;
        }
        if (paid > c.payable && !c.asked)
            found.append(u"[charged-twice] customer %1 (sale %2 of %3) paid %4 without the till asking"_s.arg(
                QString::number(c.number), c.saleNo, c.payable.toText(), paid.toText()));
    }

    // Refunds never exceed what was paid, per sale and per payment order.
    QMap<QString, Currency> backPerSale, backPerOrder;
    for (const ServerReturn& r : returned) {
        backPerSale[r.saleOrderNo] += r.amount;
        if (r.refund == u"wechat"_s)
            backPerOrder[r.tradeNo] += r.amount;
    }
    const QList<ServerSale> onServer = serverSales();
    QMap<QString, ServerSale> serverByNo;
    for (const ServerSale& s : onServer)
        serverByNo.insert(s.orderNo, s);
    for (auto it = backPerSale.cbegin(); it != backPerSale.cend(); ++it)
        if (it.value() > toMoney(serverByNo.value(it.key()).total))
            found.append(u"[refund] server refunded %1 of sale %2, more than its total %3"_s.arg(
                it.value().toText(), it.key(), serverByNo.value(it.key()).total));
    for (auto it = backPerOrder.cbegin(); it != backPerOrder.cend(); ++it)
        if (it.value() > orderByNo.value(it.key()).amount)
            found.append(u"[refund] server refunded %1 to payment order %2, which paid %3"_s.arg(
                it.value().toText(), it.key(), orderByNo.value(it.key()).amount.toText()));

    // A sale the payment window called paid is in the journal, at its amount.
    QMap<QString, Currency> payableOf;
    for (const journal::Entry& sale : sales)
        payableOf.insert(sale.saleNo, sale.payable);
    for (const Customer& c : m_customers)
        if (c.settled && payableOf.value(c.saleNo, Currency::fromRaw(-1)) != c.payable)
            found.append(u"[sale] sale %1 of customer %2 was settled at %3 but the journal has %4"_s.arg(
                c.saleNo, QString::number(c.number), c.payable.toText(),
                payableOf.contains(c.saleNo) ? payableOf.value(c.saleNo).toText() : u"nothing"_s));

    // The server knows no sale the till did not record.
    QStringList journalNos;
    for (const journal::Entry& sale : sales)
        journalNos.append(sale.saleNo);
    for (const ServerSale& s : onServer)
        if (!journalNos.contains(s.orderNo))
            found.append(u"[sale] the server has sale %1 (%2) that the till's journal does not"_s.arg(
                s.orderNo, s.total));
    return found;
}

QStringList Till::settledBreaks()
{
    QStringList found = breaks();
    QStringList due;
    eachTill([&](int number) {
        if (payorder::Open())
            found.append(
                u"[payment-open] a WeChat payment of till %1 is still open after every order is final: "
                "sale %2"_s.arg(QString::number(number + 1), payorder::Open()->saleNo));
        for (const outbox::Entry& entry : outbox::Entries())
            found.append(u"[report] a request of till %1 never reached the server: %2 (%3)"_s.arg(
                QString::number(number + 1), entry.path.left(120), entry.lastAnswer));
        for (const ledger::Movement& m : ledger::RefundsDue())
            due.append(m.saleNo);
    });
    const QList<ServerReturn> returned = serverReturns();
    QStringList accepted;
    for (const ServerReturn& r : returned)
        accepted.append(r.returnNo);
    for (const QString& returnNo : m_returnsShownDone)
        if (!accepted.contains(returnNo))
            found.append(
                u"[return-done] return %1 was shown as done but the server does not have it"_s.arg(returnNo));

    // A WeChat payment the cashier set aside for cash that was paid after all is kept as a sale
    // and flagged to be paid back.
    QStringList settledNos;
    for (const journal::Entry& sale : allSales())
        settledNos.append(sale.saleNo);
    for (const QString& saleNo : m_setAside)
        if (settledNos.contains(saleNo) && !due.contains(saleNo))
            found.append(u"[flag] sale %1 was paid by WeChat after the cashier took cash instead, and is not "
                         "flagged to be paid back"_s.arg(saleNo));

    // Every sale of the journal is on the server once, whole.
    const QList<ServerSale> onServer = serverSales();
    QMap<QString, ServerSale> serverByNo;
    for (const ServerSale& s : onServer)
        serverByNo.insert(s.orderNo, s);
    Currency recorded;
    for (const journal::Entry& sale : allSales()) {
        recorded += sale.payable;
        if (sale.standalone)
            continue;
        if (!serverByNo.contains(sale.saleNo)) {
            found.append(
                u"[sale] sale %1 (%2) was lost: not on the server"_s.arg(sale.saleNo, sale.payable.toText()));
            continue;
        }
        const ServerSale& s = serverByNo[sale.saleNo];
        QStringList lines;
        for (const journal::Line& line : sale.lines)
            lines.append(line.bianma + u'x' + QString::number(line.quantity) +
                         (line.weighed() ? u'@' + QString::number(line.grams) + u'g' : QString()));
        if (toMoney(s.total) != sale.payable || s.lines != lines || s.member != sale.member)
            found.append(u"[sale] sale %1 differs on the server: %2 %3 [%4] against %5 %6 [%7]"_s.arg(
                sale.saleNo, s.total, s.member, s.lines.join(u' '), sale.payable.toText(), sale.member,
                lines.join(u' ')));
    }

    // The server's stock is what it was less what the tills sold and plus what it took back, per
    // barcode, whenever the sales reached it.
    QMap<QString, qint64> expected;
    for (const Goods& goods : kCatalogue)
        expected[QString::fromUtf8(goods.code)] = kInitialStock;
    // Weighed goods are counted in grams.
    for (const WeighedGoods& goods : kWeighed)
        expected[QString::fromUtf8(goods.code)] = kInitialGrams;
    for (const journal::Entry& sale : allSales())
        if (!sale.standalone)
            for (const journal::Line& line : sale.lines)
                if (expected.contains(line.bianma))
                    expected[line.bianma] -= line.weighed() ? line.grams : line.quantity;
    QMap<QString, qint64> stock;
    readShop(dir.filePath(u"shop.db"_s), [&](QSqlQuery& q) {
        q.exec(u"select l.bar_code, -sum(case when l.grams != 0 then l.grams else l.quantity end) from "
               "sale_lines l join sales s on s.id = l.sale_id "
               "where s.order_no is null group by l.bar_code"_s);
        while (q.next())
            if (expected.contains(q.value(0).toString()))
                expected[q.value(0).toString()] += q.value(1).toLongLong();
        q.exec(u"select bar_code, stock from goods"_s);
        while (q.next())
            stock.insert(q.value(0).toString(), q.value(1).toLongLong());
    });
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        if (stock.value(it.key()) != it.value())
            found.append(u"[stock] the server counts %1 of %2, the tills' sales and returns leave %3"_s.arg(
                QString::number(stock.value(it.key())), it.key(), QString::number(it.value())));

    // Each sale is on the server at the moment it was made (a report sent at once is recorded
    // when it arrives, within the outbox's minute), whenever its report went out.
    const qint64 clockOffset = serverClock.nowMs() - platform.clock.now().toMSecsSinceEpoch();
    for (const journal::Entry& sale : allSales()) {
        if (sale.standalone || !serverByNo.contains(sale.saleNo))
            continue;
        const qint64 late = serverByNo[sale.saleNo].createdMs - clockOffset - sale.soldMs;
        if (late < -1000 || late >= outbox::LateReportMs)
            found.append(u"[sale-time] sale %1 made at %2 is recorded %3 s later by the server"_s.arg(
                sale.saleNo, sale.soldAt, QString::number(late / 1000)));
    }

    // Every payment the payment service took settled a sale of the shop.
    QStringList ordersSettled;
    for (const journal::Entry& sale : allSales())
        if (sale.method == journal::WeChat)
            ordersSettled.append(sale.orderNo);
    for (const Order& o : serverOrders())
        if (o.paid && !ordersSettled.contains(o.tradeNo))
            found.append(
                u"[order] payment order %1 took %2 from the customer, and no sale of the shop is paid by it"_s
                    .arg(o.tradeNo, o.amount.toText()));

    // Money in equals sales less refunds, at the till and on the server.
    Currency cash, wechatIn, wechatBack;
    for (const Customer& c : m_customers)
        cash += c.cash;
    for (const Order& o : serverOrders())
        if (o.paid)
            wechatIn += o.amount;
    for (const ServerReturn& r : returned)
        if (r.refund == u"wechat"_s)
            wechatBack += r.amount;
    ledger::Totals till;
    eachTill([&](int) {
        const ledger::Totals own = ledger::Sum(ledger::Between(0, std::numeric_limits<qint64>::max()));
        till.cashOut += own.cashOut;
        till.wechatIn += own.wechatIn;
        till.wechatOut += own.wechatOut;
    });
    recorded -= till.cashOut + till.wechatOut;
    if (till.wechatIn != wechatIn || till.wechatOut != wechatBack)
        found.append(
            u"[money] the ledger has WeChat in %1 and out %2, the payment service paid %3 and the server "
            "refunded %4"_s.arg(till.wechatIn.toText(), till.wechatOut.toText(), wechatIn.toText(),
                                wechatBack.toText()));
    const Currency moneyIn = cash - m_cashBack + wechatIn - wechatBack;
    if (recorded != moneyIn)
        found.append(u"[money] the till recorded sales less refunds of %1, the money taken is %2"_s.arg(
            recorded.toText(), moneyIn.toText()));
    Currency serverTotal;
    readShop(dir.filePath(u"shop.db"_s), [&](QSqlQuery& q) {
        q.exec(u"select ifnull(sum(total), 0) from sales"_s);
        if (q.next())
            serverTotal = toMoney(amountText(q.value(0).toLongLong()));
    });
    if (serverTotal != moneyIn)
        found.append(u"[money] the server recorded sales less returns of %1, the money taken is %2"_s.arg(
            serverTotal.toText(), moneyIn.toText()));
    return found;
}

} // namespace property_test
