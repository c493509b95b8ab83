#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace kovora::server {

// The server's only source of time. Production uses the system clock; tests move a FakeClock, so
// sign-in expiry, payment delays and order closure are tested without waiting.
class Clock
{
public:
    virtual ~Clock() = default;
    // Milliseconds since the Unix epoch (UTC).
    virtual int64_t nowMs() const = 0;
    // Offset of the shop's local time from UTC at the given instant, in seconds.
    virtual int64_t utcOffsetSeconds(int64_t atMs) const = 0;
};

class SystemClock final : public Clock
{
public:
    int64_t nowMs() const override;
    // The offset of the machine's time zone (TZ), which is taken to be the shop's.
    int64_t utcOffsetSeconds(int64_t atMs) const override;
};

class FakeClock final : public Clock
{
public:
    explicit FakeClock(int64_t startMs = 1797048000000 /* 2026-12-12 04:00 UTC, noon in UTC+8 */,
                       int64_t offsetSeconds = 8 * 3600)
        : m_ms(startMs), m_offset(offsetSeconds)
    {
    }
    int64_t nowMs() const override { return m_ms.load(); }
    int64_t utcOffsetSeconds(int64_t) const override { return m_offset; }
    void advanceMs(int64_t ms) { m_ms += ms; }
    void setMs(int64_t ms) { m_ms = ms; }

private:
    std::atomic<int64_t> m_ms;
    int64_t m_offset;
};

// Calendar helpers in the shop's local time.
struct CivilDate
{
    int year;
    int month; // 1..12
    int day;   // 1..31
};

int64_t daysFromCivil(int year, int month, int day);
CivilDate civilFromDays(int64_t days);

// A half-open span of UTC milliseconds [fromMs, toMs).
struct Span
{
    int64_t fromMs;
    int64_t toMs;
};

enum class Period { Day, Month, Quarter };

// The local calendar day, month or quarter that contains atMs.
Span periodContaining(const Clock& clock, int64_t atMs, Period period);

// "YYYY/MM/DD" and "HH:MM:SS" in local time.
std::string localDateText(const Clock& clock, int64_t atMs);
std::string localTimeText(const Clock& clock, int64_t atMs);
// "YYYYMMDDHHMMSS" in local time.
std::string localStampDigits(const Clock& clock, int64_t atMs);

} // namespace kovora::server
