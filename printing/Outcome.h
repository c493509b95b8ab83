#pragma once

#include <QString>

namespace printing {

// What became of a print job (or a drawer pulse), as the cashier is told.
struct Outcome
{
    enum State {
        Done,        // every byte was taken and the printer's answer confirms it
        Unconfirmed, // sent, but the printer did not confirm it read everything
        Failed       // not printed, or cut short
    };
    State state = Done;
    QString message; // Unconfirmed and Failed: what happened; Done: a note, or empty

    bool done() const { return state == Done; }
    static Outcome ok(const QString& note = {}) { return {Done, note}; }
    static Outcome unconfirmed(const QString& message) { return {Unconfirmed, message}; }
    static Outcome failed(const QString& message) { return {Failed, message}; }
};

} // namespace printing
