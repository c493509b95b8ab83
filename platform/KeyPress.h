#pragma once

#include <QChar>
#include <QObject>
#include <functional>

class QKeyEvent;
class QLineEdit;
class QWidget;

// The program's one key filter for text fields: handlers see the characters a key press types and
// may swallow them; editing and navigation keys (Delete, Tab, Esc, arrows, Home, shortcuts such
// as Ctrl+V) always reach the field, recognised by their key code, not by the text X11 gives them.
namespace keypress {

constexpr char16_t Backspace = 8;
constexpr char16_t Enter = 13;
constexpr char16_t Blank = 32;

// The character a key press types: Enter, Backspace, or the text's first character. Keys that
// type nothing give a null character: arrows, Delete ("\x7f" on X11), Tab ("\t"), Esc ("\x1b"),
// any other control character, and key presses with Ctrl, Alt or Meta held.
QChar CharOf(const QKeyEvent* event);

// The filter of the number fields: only Backspace, Enter and the digits pass; everything else,
// a blank too, becomes null.
void DigitsOnly(QChar& key);

// Runs a handler on every character key press of a field. The handler gets the character and
// may set it to null: the key is then swallowed, otherwise the field handles it. Unless told
// otherwise the field is marked as one that discards blanks, so Space pressed there is free for
// the checkout hot key.
void Install(QWidget* field, std::function<void(QChar&)> handler, bool spaceIsHotKey = true);

// What a field accepts, however text arrives (typed, pasted, dropped): blanks around pasted text
// are dropped, and text with any other character the field does not take is refused whole.
enum class Accepts {
    Digits, // 0-9
    Price,  // 0-9 with at most one "."
};
void Restrict(QLineEdit* field, Accepts accepts);

// The text a field restricted to `accepts` takes for `text`, or a null string when it refuses it.
QString Accepted(const QString& text, Accepts accepts);

} // namespace keypress
