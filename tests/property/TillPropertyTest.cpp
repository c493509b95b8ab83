// Generated runs of the till: random sequences of a cashier's steps and of the network's faults,
// the rules of the money checked after every step; a failing sequence is shrunk to the shortest
// that still breaks a rule and printed as the cashier's steps.
//
// Short run (make test): a fixed seed and a few sequences. Long run (make property): RC_PARAMS
// sets the number of sequences (max_success) and their length (max_size), and
// KOVORA_PROPERTY_MIN_STEPS the shortest sequence generated (20 unless set). KOVORA_PROPERTY_TRACE=1 prints
// each step and what the till showed; KOVORA_PROPERTY_KNOWN names rules whose breaks are known faults not
// mended yet (printed and counted as KNOWN-BREAK, not failing the run). The last line, PROPERTY-SUMMARY,
// gives the figures: runs, steps, faults injected, sales and returns made.

#include "tests/property/Till.h"

#include <QString>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>
#include <rapidcheck/state.h>

using namespace Qt::StringLiterals;
using namespace property_test;
using testing_support::Fault;
using testing_support::FaultName;

namespace {

// The short run's parameters, unless RC_PARAMS says otherwise: set before rapidcheck reads them.
[[maybe_unused]] const bool kShortRunByDefault = [] {
    if (!std::getenv("RC_PARAMS"))
        setenv("RC_PARAMS", "seed=20261213 max_success=20 max_size=40", 0);
    return true;
}();

// Nothing of the till is predicted ahead: every step is valid in every state and finds what it
// acts on (a row, a sale, a code shown before) in the till as it is when it runs.
struct Plan
{
};

// Figures over all runs of the process.
struct Figures
{
    std::atomic<int> runs{0}, steps{0}, faults{0}, knownBreaks{0}, sales{0}, wechat{0}, returns{0};
};
Figures& figures()
{
    static Figures f;
    return f;
}

using TillCommand = rc::state::Command<Plan, Till>;

// Rules whose breaks are faults known and not mended yet (KOVORA_PROPERTY_KNOWN, a comma-separated
// list of the rule names in brackets that start each break): printed and counted, never silent,
// but they do not fail the run.
QStringList knownRules()
{
    static const QStringList rules =
        QString::fromLocal8Bit(qgetenv("KOVORA_PROPERTY_KNOWN")).split(u',', Qt::SkipEmptyParts);
    return rules;
}

// Fails the run with the breaks of rules not known to be broken.
void judge(const QStringList& broken, const std::string& when)
{
    QStringList failing;
    for (const QString& text : broken) {
        const QString rule = text.section(u']', 0, 0).mid(1);
        if (knownRules().contains(rule)) {
            ++figures().knownBreaks;
            std::cout << "KNOWN-BREAK " << text.toStdString() << std::endl;
        } else {
            failing.append(text);
        }
    }
    if (!failing.isEmpty())
        RC_FAIL(when + ":\n  " + failing.join(u"\n  "_s).toStdString());
}

// One step: the cashier's action or the network's, then every rule checked.
struct Step : TillCommand
{
    void run(const Plan&, Till& till) const final
    {
        // KOVORA_PROPERTY_TRACE=1 prints every step as it runs.
        static const bool trace = std::getenv("KOVORA_PROPERTY_TRACE") != nullptr;
        if (trace) {
            std::cout << "  step " << till.stepsRun + 1 << ": ";
            show(std::cout);
            std::cout << std::endl;
        }
        const auto [toasts, boxes] = till.shownMark();
        // A cashier's step takes a moment: no two steps happen in the same millisecond.
        till.timePasses(0);
        act(till);
        ++till.stepsRun;
        if (trace)
            for (const QString& text : till.shownSince(toasts, boxes))
                std::cout << "      " << text.toStdString() << std::endl;
        judge(till.breaks(), "after step " + std::to_string(till.stepsRun));
    }
    virtual void act(Till& till) const = 0;
};

struct ScanKnown : Step
{
    int goods = *rc::gen::inRange(0, kCatalogueSize);
    void act(Till& till) const override { till.scanKnown(goods); }
    void show(std::ostream& os) const override
    {
        os << "scan " << kCatalogue[goods].code << " (" << kCatalogue[goods].name << ")";
    }
};

struct ScanUnknown : Step
{
    int seed = *rc::gen::inRange(0, 900000);
    void act(Till& till) const override { till.scanUnknown(seed); }
    void show(std::ostream& os) const override { os << "scan an unknown code (" << seed << ")"; }
};

struct ScanScale : Step
{
    int goods = *rc::gen::element(0, 1);
    int format = *rc::gen::element(0, 1);
    qint64 grams = *rc::gen::inRange<qint64>(10, 5001);
    ScaleScan kind = *rc::gen::weightedElement<ScaleScan>({{6, ScaleScan::Good},
                                                           {1, ScaleScan::BadCheck},
                                                           {1, ScaleScan::UnknownPlu},
                                                           {1, ScaleScan::OwnBarcode}});
    void act(Till& till) const override { till.scanScale(goods, format, grams, kind); }
    void show(std::ostream& os) const override
    {
        os << "scan a scale code (format " << format + 1 << ") of " << grams << " g of "
           << kWeighed[goods].name
           << (kind == ScaleScan::BadCheck     ? ", check digit wrong"
               : kind == ScaleScan::UnknownPlu ? ", PLU unknown"
               : kind == ScaleScan::OwnBarcode ? ", its own barcode instead"
                                               : "");
    }
};

struct ClickCart : Step
{
    ClickTarget target = *rc::gen::element(ClickTarget::Row, ClickTarget::EmptyList, ClickTarget::Footer);
    int row = *rc::gen::inRange(0, 4);
    void act(Till& till) const override { till.click(target, row); }
    void show(std::ostream& os) const override
    {
        if (target == ClickTarget::Row)
            os << "click cart row " << row + 1;
        else
            os << (target == ClickTarget::EmptyList ? "click the empty part of the cart list"
                                                    : "click the totals");
    }
};

struct ChangeLine : Step
{
    int row = *rc::gen::inRange(0, 4);
    LineButton button = *rc::gen::element(LineButton::Add, LineButton::Reduce, LineButton::Delete);
    void act(Till& till) const override { till.changeLine(row, button); }
    void show(std::ostream& os) const override
    {
        os << (button == LineButton::Add      ? "选中增加"
               : button == LineButton::Reduce ? "选中减少"
                                              : "选中删除")
           << " on cart row " << row + 1;
    }
};

struct Hold : Step
{
    bool scanIntoNote = *rc::gen::weightedElement<bool>({{3, false}, {1, true}});
    void act(Till& till) const override { till.hold(scanIntoNote); }
    void show(std::ostream& os) const override
    {
        os << "挂单"
           << (scanIntoNote ? ", the next customer's scan arriving as the note box opens" : " with a note");
    }
};

struct Recall : Step
{
    void act(Till& till) const override { till.recall(); }
    void show(std::ostream& os) const override { os << "取单, the first held cart"; }
};

struct Sell : Step
{
    Checkout how = [] {
        Checkout h;
        h.member = *rc::gen::weightedElement<int>({{3, -1}, {1, 0}, {1, 1}});
        h.coupon = *rc::gen::weightedElement<int>({{3, -1}, {1, 0}, {1, 1}});
        h.payment = *rc::gen::weightedElement<Payment>({{3, Payment::CashEnough},
                                                        {1, Payment::CashExact},
                                                        {3, Payment::WeChatFresh},
                                                        {2, Payment::WeChatReused},
                                                        {1, Payment::WeChatNever}});
        h.extraCash = *rc::gen::inRange(0, 50);
        h.reuse = *rc::gen::weightedElement<int>({{4, 0}, {2, 1}, {1, 2}, {1, 5}});
        h.after = *rc::gen::element(AfterFailure::Close, AfterFailure::TakeCash, AfterFailure::PressEnter);
        h.confirm = *rc::gen::weightedElement<bool>({{3, true}, {1, false}});
        h.openingFloat = *rc::gen::element(0, 100, 500);
        h.stray = *rc::gen::weightedElement<StrayScan>(
            {{6, StrayScan::None}, {1, StrayScan::IntoFloat}, {1, StrayScan::DuringPoll}});
        h.strayGoods = *rc::gen::inRange(0, kCatalogueSize);
        return h;
    }();
    void act(Till& till) const override { till.checkout(how); }
    void show(std::ostream& os) const override
    {
        os << "结算";
        if (how.member >= 0)
            os << ", member " << kMembers[how.member];
        if (how.coupon >= 0)
            os << ", coupon " << kCoupons[how.coupon];
        os << ", " << PaymentName(how.payment);
        if (how.payment == Payment::CashEnough)
            os << " (" << how.extraCash + 1 << " yuan over)";
        if (how.payment == Payment::WeChatReused)
            os << " ("
               << (how.reuse == 0 ? std::string("the last one")
                                  : std::to_string(how.reuse) + " before the last")
               << ")";
        if (how.payment >= Payment::WeChatFresh)
            os << "; when it fails the cashier " << AfterFailureName(how.after);
        os << "; answers questions " << (how.confirm ? "yes" : "no") << "; float " << how.openingFloat
           << " if asked";
        if (how.stray != StrayScan::None)
            os << "; " << kCatalogue[how.strayGoods].code << " scanned "
               << (how.stray == StrayScan::IntoFloat ? "as the float box opens" : "while the payment polls");
    }
};

struct Restart : Step
{
    void act(Till& till) const override { till.restart(); }
    void show(std::ostream& os) const override { os << "restart the program"; }
};

struct RestartAndResume : Step
{
    void act(Till& till) const override { till.restartAndResume(); }
    void show(std::ostream& os) const override { os << "restart the program and 离线继续收银 with the PIN"; }
};

struct SignIn : Step
{
    int cashier = *rc::gen::inRange(0, kCashiers);
    void act(Till& till) const override { till.signInAs(cashier); }
    void show(std::ostream& os) const override { os << "sign in as cashier " << cashier + 1; }
};

struct OtherTill : Step
{
    int till = *rc::gen::inRange(0, 2);
    void act(Till& t) const override { t.moveToTill(till); }
    void show(std::ostream& os) const override { os << "go to till " << till + 1 << " and sign in there"; }
};

struct Return : Step
{
    int sale = *rc::gen::inRange(0, 8);
    int lines = *rc::gen::inRange(1, 16);
    bool wechat = *rc::gen::arbitrary<bool>();
    void act(Till& till) const override { till.returnPart(sale, lines, wechat); }
    void show(std::ostream& os) const override
    {
        os << "退货: one piece of lines " << lines << " (bits) of sale #" << sale << " of the shop, "
           << (wechat ? "微信退款 when possible" : "现金退款");
    }
};

struct Reprint : Step
{
    int sale = *rc::gen::inRange(0, 8);
    void act(Till& till) const override { till.reprint(sale); }
    void show(std::ostream& os) const override { os << "重打小票 of sale #" << sale; }
};

struct ShiftSummary : Step
{
    void act(Till& till) const override { till.shiftSummary(); }
    void show(std::ostream& os) const override { os << "交班: the summary saved with the cash counted"; }
};

struct TimePasses : Step
{
    int minutes = *rc::gen::element(1, 10, 60, 720);
    void act(Till& till) const override { till.timePasses(minutes); }
    void show(std::ostream& os) const override { os << minutes << " minutes pass"; }
};

struct NetworkFails : Step
{
    NetworkFault fault = [] {
        NetworkFault f;
        f.fault = *rc::gen::weightedElement<Fault>({{2, Fault::Refuse},
                                                    {1, Fault::DropBefore},
                                                    {2, Fault::DropAfter},
                                                    {1, Fault::Late},
                                                    {1, Fault::Slow},
                                                    {1, Fault::CutBody},
                                                    {1, Fault::Http500},
                                                    {1, Fault::NoStatus},
                                                    {1, Fault::ServerError}});
        f.endpoint = *rc::gen::weightedElement<std::string>({{3, ""},
                                                             {1, "pcBarSearch"},
                                                             {1, "pcGoPay"},
                                                             {3, "pcQueryOrder"},
                                                             {2, "pcPayOutStock"},
                                                             {2, "pcReturn"},
                                                             {1, "UseCoupon"}});
        // A held request costs a client time-out: held ones come one at a time.
        f.count = f.fault == Fault::Late || f.fault == Fault::Slow ? 1 : *rc::gen::element(0, 1, 2, 3);
        return f;
    }();
    void act(Till& till) const override { till.network(fault); }
    void show(std::ostream& os) const override
    {
        os << "network: " << FaultName(fault.fault) << " on "
           << (fault.count == 0 ? std::string("every") : "the next " + std::to_string(fault.count)) << " "
           << (fault.endpoint.empty() ? std::string("request") : fault.endpoint)
           << (fault.count == 1 ? "" : "s");
    }
};

struct NetworkBack : Step
{
    void act(Till& till) const override { till.networkBack(); }
    void show(std::ostream& os) const override { os << "network back, the outbox's minute passes"; }
};

// The server goes away (stopped, or the shop's line is down): nothing answers until it is back.
struct ServerAway : Step
{
    Fault fault = *rc::gen::element(Fault::Refuse, Fault::DropBefore);
    void act(Till& till) const override { till.network({fault, {}, 0}); }
    void show(std::ostream& os) const override
    {
        os << "server away (" << FaultName(fault) << " on everything)";
    }
};

// The till's background probe runs (every ten seconds while the server is away).
struct Probe : Step
{
    void act(Till& till) const override { till.probe(); }
    void show(std::ostream& os) const override { os << "the probe asks whether the server is back"; }
};

int minSteps()
{
    const char* text = std::getenv("KOVORA_PROPERTY_MIN_STEPS");
    return text ? std::max(0, std::atoi(text)) : 20;
}

// Sequences of steps, at least `least` long when first generated; shrinking may shorten them.
auto tillSteps(int least)
{
    const auto inner = rc::state::gen::commands(
        Plan{}, rc::state::gen::execOneOfWithArgs<
                    ScanKnown, ScanKnown, ScanKnown, ScanKnown, ScanKnown, ScanKnown, ScanUnknown, ScanScale,
                    ScanScale, ScanScale, ClickCart, ChangeLine, Hold, Recall, Sell, Sell, Sell, Sell,
                    Restart, RestartAndResume, SignIn, OtherTill, Return, Return, Reprint, ShiftSummary,
                    TimePasses, NetworkFails, NetworkFails, NetworkFails, NetworkBack, ServerAway, Probe>());
    using Steps = typename decltype(inner)::ValueType;
    return rc::Gen<Steps>([inner, least](const rc::Random& random, int size) {
        rc::Random r = random;
        for (int attempt = 0;; ++attempt) {
            auto steps = inner(r.split(), std::max(size, 2 * least));
            if (int(steps.value().size()) >= least || attempt >= 100)
                return steps;
        }
    });
}

} // namespace

RC_GTEST_FIXTURE_PROP(Till, MoneyScansAndSalesHoldUnderAnyStepsAndFaults, ())
{
    const auto steps = *tillSteps(minSteps());
    // The figures count every run, the failing ones and those tried while shrinking too.
    struct Count
    {
        Till& till;
        ~Count()
        {
            figures().runs += 1;
            figures().steps += till.stepsRun;
            figures().faults += till.faultsInjected();
        }
    } count{*this};
    rc::state::runAll(steps, Plan{}, *this);
    // Then the network is back, the outbox sent, every payment final: nothing is on its way.
    settleEverything();
    const Tally t = tally();
    figures().sales += t.sales;
    figures().wechat += t.wechat;
    figures().returns += t.returns;
    judge(settledBreaks(), "once everything has settled");
}

// Sequences the generated runs once failed on, replayed step by step (a reproduce string does not
// survive a change of the model). Each must keep every rule.
void replay(Till& till, const std::vector<std::function<void()>>& steps)
{
    for (size_t i = 0; i < steps.size(); ++i) {
        till.timePasses(0);
        steps[i]();
        EXPECT_EQ(till.breaks(), QStringList()) << "after step " << i + 1;
    }
    till.settleEverything();
    EXPECT_EQ(till.settledBreaks(), QStringList());
}

// The customer whose WeChat payment was refused while the server was away leaves; the next
// customer is scanned in with the first one's code once the server is back: it charges nobody.
TEST_F(Till, ACodeShownOfflineChargesNoOtherCustomerLater)
{
    Checkout weChatOffline;
    weChatOffline.payment = Payment::WeChatFresh;
    weChatOffline.after = AfterFailure::PressEnter;
    weChatOffline.openingFloat = 500;
    weChatOffline.stray = StrayScan::IntoFloat;
    Checkout sameCodeOnline;
    sameCodeOnline.payment = Payment::WeChatReused;
    sameCodeOnline.after = AfterFailure::PressEnter;
    replay(*this, {
                      [&] {
                          network({Fault::Refuse, {}, 0});
                      },
                      [&] { scanKnown(0); },
                      [&] { checkout(weChatOffline); },
                      [&] {
                          network({Fault::ServerError, "pcReturn", 1});
                      },
                      [&] { probe(); },
                      [&] { checkout(sameCodeOnline); },
                  });
}

// A WeChat code refused while the server was away, paid in cash instead; once the server is back the
// same code is shown at the other till, which never saw it: only a phone's holder can show its code,
// so it pays there for that till's goods, once.
TEST_F(Till, ACodeRefusedOfflineAtOneTillPaysForItsHolderAtTheOther)
{
    Checkout weChatOfflineThenCash;
    weChatOfflineThenCash.payment = Payment::WeChatFresh;
    weChatOfflineThenCash.after = AfterFailure::TakeCash;
    weChatOfflineThenCash.openingFloat = 500;
    Checkout sameCode;
    sameCode.payment = Payment::WeChatReused;
    sameCode.openingFloat = 500;
    replay(*this, {
                      [&] {
                          network({Fault::Refuse, {}, 0});
                      },
                      [&] { scanKnown(0); },
                      [&] { checkout(weChatOfflineThenCash); },
                      [&] { networkBack(); },
                      [&] { probe(); },
                      [&] { moveToTill(1); },
                      [&] { scanKnown(1); },
                      [&] { checkout(sameCode); },
                  });
}

// The next customer's scan arrives as the note box of a hold opens, just after the server came back.
TEST_F(Till, AScanIntoTheHoldNoteAfterAnOutageReachesTheCart)
{
    replay(*this, {
                      [&] { scanKnown(1); },
                      [&] {
                          network({Fault::DropBefore, {}, 0});
                      },
                      [&] { scanKnown(2); },
                      [&] { probe(); },
                      [&] {
                          network({Fault::Refuse, "pcQueryOrders", 1});
                      },
                      [&] { probe(); },
                      [&] { hold(true); },
                  });
}

// A cashier who resumed selling without the server at the second till is asked to return a sale of
// the first: the till says it needs the server, not that the sale does not exist.
TEST_F(Till, AReturnInASessionResumedWithoutTheServerSaysItNeedsTheServer)
{
    Checkout weChatThenCash;
    weChatThenCash.payment = Payment::WeChatFresh;
    weChatThenCash.after = AfterFailure::TakeCash;
    weChatThenCash.openingFloat = 500;
    weChatThenCash.stray = StrayScan::IntoFloat;
    replay(*this, {
                      [&] { scanKnown(0); },
                      [&] { checkout(weChatThenCash); },
                      [&] { moveToTill(1); },
                      [&] { restartAndResume(); },
                      [&] { returnPart(0, 1, false); },
                  });
}

namespace {

// The figures of the process's runs, as one plain line.
class Summary final : public ::testing::Environment
{
public:
    void TearDown() override
    {
        std::printf(
            "PROPERTY-SUMMARY runs=%d steps=%d faults_injected=%d sales=%d wechat_sales=%d returns=%d "
            "known_breaks=%d\n",
            figures().runs.load(), figures().steps.load(), figures().faults.load(), figures().sales.load(),
            figures().wechat.load(), figures().returns.load(), figures().knownBreaks.load());
        std::fflush(stdout);
    }
};
[[maybe_unused]] ::testing::Environment* const kSummary = ::testing::AddGlobalTestEnvironment(new Summary);

} // namespace
