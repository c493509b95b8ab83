/*
 * Sorts each key into a scanner burst or not, keeping the run's digits and the last digit's moment
 * between calls.
 */
#include "platform/ScanBurst.h"

namespace platform {

ScanBurst::Step ScanBurst::key(QChar typed, qint64 ms)
{
    // A moment earlier than the last digit's counts as out of time.
    const bool inTime = running() && ms >= m_lastMs && ms - m_lastMs <= MaxGapMs;
    if (typed >= u'0' && typed <= u'9') {
        const bool continued = inTime;
        if (!continued) {
            m_digits.clear();
            m_ended = false;
        }
        m_digits += typed;
        m_lastMs = ms;
        return continued ? Step::Continued : Step::Started;
    }
    const bool scanned = typed == u'\r' && inTime && m_digits.size() >= MinDigits;
    if (!scanned)
        m_digits.clear();
    m_ended = true;
    return scanned ? Step::Scanned : Step::Ended;
}

void ScanBurst::reset()
{
    m_digits.clear();
    m_ended = true;
}

} // namespace platform
