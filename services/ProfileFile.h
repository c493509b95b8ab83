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

// How a file's bytes were read.
enum class Encoding {
    Utf8,    // valid UTF-8 throughout (with or without a byte order mark)
    Gb18030, // how older versions saved it: not UTF-8, and no line of it reads as UTF-8
    Unknown, // neither as a whole: lines of both, or bytes that are valid in neither
};

// The text of a file and how it was read.
struct Decoded
{
    QString text;
    Encoding encoding = Encoding::Utf8;
    bool bom = false; // the file starts with a UTF-8 byte order mark (not part of the text)

    // The whole text is what the file's bytes mean, so it can be written back without changing
    // a character. Only then may the file be saved.
    bool faithful() const { return encoding != Encoding::Unknown; }
};

// The file's text. The encoding is decided for the whole file: UTF-8 when all of it is UTF-8,
// else GB18030 when all of it is GB18030 and none of its lines is UTF-8. A file of neither is read
// line by line, so what can be read still is: a line that is valid UTF-8 as UTF-8, another as
// GB18030 where it is valid GB18030, what is left with U+FFFD for the bytes valid in neither.
Decoded Decode(const QByteArray& bytes);

// The value of key in section; an empty string when either is missing.
QString Value(const QString& text, const QString& section, const QString& key);

// The text with key in section set to value. Line breaks in the value become blanks; a value with
// blanks at its ends or quotes around it is written quoted, so it reads back as it was given.
QString WithValue(const QString& text, const QString& section, const QString& key, const QString& value);

} // namespace profile
