#pragma once

#include <QChar>
#include <QString>

namespace platform {

// Tells a barcode scanner's keys from a person's. A scanner types a code's digits and then Enter,
// each key within MaxGapMs of the one before; a person typing an amount or a note is slower, and
// codes are longer than the amounts a person types by hand. Fed one typed character at a time with
// the moment it arrived, it says when a run of keys has been a scan.
class ScanBurst
{
public:
    // Longest pause between two keys of one scan.
    static constexpr qint64 MaxGapMs = 100;
    // Fewest digits of a scan: shorter runs are taken as typed by hand.
    static constexpr int MinDigits = 6;

    enum class Step {
        Started,   // a digit that begins a new run
        Continued, // a digit that continues the run
        Scanned,   // Enter that ends a run typed at scanner speed: code() is the scan
        Ended,     // Enter or any other key that ends a run that was no scan (or no run at all)
    };

    // The character a key typed (Enter as "\r"; anything but a digit or Enter ends the run) and
    // the moment it arrived.
    Step key(QChar typed, qint64 ms);

    // The digits of the run so far, or of the scan that Scanned reported.
    const QString& code() const { return m_digits; }
    // Whether a run of digits is going on.
    bool running() const { return !m_digits.isEmpty() && !m_ended; }
    void reset();

private:
    QString m_digits;
    qint64 m_lastMs = 0;
    bool m_ended = true;
};

} // namespace platform
