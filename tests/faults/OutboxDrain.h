#pragma once

#include "checkout/Outbox.h"
#include "checkout/OutboxFlush.h"
#include "services/ServerLink.h"
#include "tests/support/RecordingPlatform.h"

#include <QString>

namespace faults {

namespace detail {

// One round of the outbox, whichever form its flush takes: per phone, or every stored request.
template <class... NoPhone> bool flushAll(NoPhone... none)
{
    return outbox::Flush(none...);
}

template <class Phone> bool flushRound(const Phone& phone)
{
    if constexpr (requires(const Phone& p) { outbox::Flush(p); })
        return outbox::Flush(phone);
    else
        return flushAll<>();
}

} // namespace detail

// The network is back: the outbox is sent round after round until nothing of the phone's is left,
// the pause before each round passing on the clock (ten minutes, so a growing pause between
// retries of a refused report has run out a few rounds later). True when it emptied.
inline bool DrainOutbox(testing_support::FakeClock& clock, const QString& phone, int rounds = 20)
{
    // The till's probe finds the server back.
    if (serverlink::Away())
        serverlink::Probe();
    for (int round = 0; round < rounds && !outbox::Pending(phone).isEmpty(); ++round) {
        clock.advance(10 * 60 * 1000);
        if (serverlink::Away())
            serverlink::Probe();
        detail::flushRound(phone);
    }
    return outbox::Pending(phone).isEmpty();
}

} // namespace faults
