#pragma once

#include <QByteArray>
#include <QString>

// The configuration file read and written by the rules of Windows profile files:
// - "[name]" starts a section; section and key names compare case-insensitively, blanks around
//   them ignored;
// - a value is the rest of its line after the first "=", blanks around it trimmed, with no escape
//   processing; one pair of matching quotes around the whole value is removed;
// - lines starting with ";" are comments; lines without "=" are ignored;
// - a write changes only the key's own line, or adds the key after the last key of its section,
//   or the section at the end of the file; every other byte stays as it was.
namespace profile {

// The file's text: UTF-8, or GB18030 (how older versions saved it) when the bytes are not valid UTF-8.
QString Decode(const QByteArray& bytes);

// The value of key in section; an empty string when either is missing.
QString Value(const QString& text, const QString& section, const QString& key);

// The text with key in section set to value. Line breaks in the value become blanks; a value with
// blanks at its ends or quotes around it is written quoted, so it reads back as it was given.
QString WithValue(const QString& text, const QString& section, const QString& key, const QString& value);

} // namespace profile
