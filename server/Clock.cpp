/*
 * Converts between UTC milliseconds and the shop's local calendar, using the offset a Clock
 * reports for each instant. localParts turns an instant into a local date and second of the day
 * using floored division. periodContaining goes the other way, turning a local day, month or
 * quarter into a UTC span whose edges come from utcOfLocalMidnight. The text helpers format the
 * local parts of one instant.
 */
#include "server/Clock.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace kovora::server {

int64_t SystemClock::nowMs() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Milliseconds are truncated to whole seconds before localtime_r reads the offset for the TZ in
// force. tm_gmtoff is a glibc and BSD field, not standard C.
int64_t SystemClock::utcOffsetSeconds(int64_t atMs) const
{
    std::time_t t = static_cast<std::time_t>(atMs / 1000);
    std::tm local{};
    localtime_r(&t, &local);
    return local.tm_gmtoff;
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t daysFromCivil(int year, int month, int day)
{
    // January and February count as months of the previous year, so each year in this scheme ends
    // with the leap day. Trace for 1970-01-01: y=1969, era=4, yoe=369, mp=10, doy=306, doe=135080,
    // and 4*146097+135080-719468=0.
    const int64_t y = static_cast<int64_t>(year) - (month <= 2 ? 1 : 0);
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t mp = (month + 9) % 12;
    const int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Inverse of daysFromCivil: days=0 gives {1970, 1, 1}. The era step rounds down, so negative day
// counts land in the right 400-year block.
CivilDate civilFromDays(int64_t days)
{
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const int year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
    return {year, month, day};
}

namespace {

// Rounds toward minus infinity: floorDiv(-1500, 1000) is -2, where plain division gives -1.
// Without this, instants before the epoch would fall on the wrong second and day.
int64_t floorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

struct LocalParts
{
    CivilDate date;
    int64_t secondsOfDay;
};

// Because of the floored division, secondsOfDay stays within 0..86399 even for negative local
// seconds.
LocalParts localParts(const Clock& clock, int64_t atMs)
{
    const int64_t localSeconds = floorDiv(atMs, 1000) + clock.utcOffsetSeconds(atMs);
    const int64_t days = floorDiv(localSeconds, 86400);
    return {civilFromDays(days), localSeconds - days * 86400};
}

// The UTC instant of local midnight starting `day`, with the offset in force at that instant (so
// a period that spans a daylight-saving change has each edge in its own offset). Where midnight
// falls into a gap (the clock jumps over it), the instant the gap ends is taken.
int64_t utcOfLocalMidnight(const Clock& clock, int64_t day)
{
    // Starts from the offset at local midnight as if it were UTC, then repeats until the offset at
    // the guess reproduces it. With a constant +8 h offset, the first step already gives
    // localMs-28800000 and returns.
    const int64_t localMs = day * 86400000;
    int64_t utc = localMs - clock.utcOffsetSeconds(localMs) * 1000;
    for (int i = 0; i < 3; ++i) {
        const int64_t next = localMs - clock.utcOffsetSeconds(utc) * 1000;
        if (next == utc)
            return utc;
        utc = next;
    }
    // No instant shows that local midnight: take the later of the two candidates.
    return std::max(utc, localMs - clock.utcOffsetSeconds(utc) * 1000);
}

} // namespace

Span periodContaining(const Clock& clock, int64_t atMs, Period period)
{
    const CivilDate d = localParts(clock, atMs).date;
    int64_t firstDay = 0;
    int64_t endDay = 0;
    switch (period) {
    case Period::Day:
        firstDay = daysFromCivil(d.year, d.month, d.day);
        endDay = firstDay + 1;
        break;
    case Period::Month:
        firstDay = daysFromCivil(d.year, d.month, 1);
        // December's month ends on 1 January of the next year.
        endDay = d.month == 12 ? daysFromCivil(d.year + 1, 1, 1) : daysFromCivil(d.year, d.month + 1, 1);
        break;
    case Period::Quarter: {
        // Rounds the month down to a quarter start: month 8 gives 7 (July) and month 11 gives 10,
        // whose quarter ends on the next 1 January.
        const int firstMonth = (d.month - 1) / 3 * 3 + 1;
        firstDay = daysFromCivil(d.year, firstMonth, 1);
        endDay =
            firstMonth == 10 ? daysFromCivil(d.year + 1, 1, 1) : daysFromCivil(d.year, firstMonth + 3, 1);
        break;
    }
    }
    return {utcOfLocalMidnight(clock, firstDay), utcOfLocalMidnight(clock, endDay)};
}

std::string localDateText(const Clock& clock, int64_t atMs)
{
    const CivilDate d = localParts(clock, atMs).date;
    char buf[16];
    // Sixteen bytes fit "YYYY/MM/DD" and its terminator for four-digit years.
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d", d.year, d.month, d.day);
    return buf;
}

std::string localTimeText(const Clock& clock, int64_t atMs)
{
    const int64_t s = localParts(clock, atMs).secondsOfDay;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", static_cast<int>(s / 3600),
                  static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
    return buf;
}

// Fourteen digits with no separators, all taken from a single localParts call so the date and time
// come from the same instant.
std::string localStampDigits(const Clock& clock, int64_t atMs)
{
    const LocalParts p = localParts(clock, atMs);
    const int64_t s = p.secondsOfDay;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", p.date.year, p.date.month, p.date.day,
                  static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
    return buf;
}

} // namespace kovora::server
