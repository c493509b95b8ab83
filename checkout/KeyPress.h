#pragma once

#include <QChar>
#include <QObject>
#include <functional>

class QKeyEvent;
class QWidget;

// Character key presses of the checkout windows' fields, handled before the field sees them.
namespace keypress {

constexpr char16_t Backspace = 8;
constexpr char16_t Enter = 13;
constexpr char16_t Blank = 32;

// The character a key press types: Enter, Backspace, or the text's first character. Keys that
// type nothing (arrows, Delete, Home, Tab) give a null character.
QChar CharOf(const QKeyEvent* event);

// The filter of the number fields: only Backspace, Enter and the digits pass; everything else,
// a blank too, becomes null.
void DigitsOnly(QChar& key);

// Runs a handler on every character key press of a field. The handler gets the character and
// may set it to null: the key is then swallowed, otherwise the field handles it. The field is
// marked as one that discards blanks, so Space pressed there is free for the hot key.
void Install(QWidget* field, std::function<void(QChar&)> handler);

} // namespace keypress
