#pragma once

#include <QString>
#include <stdexcept>

// Errors that handlers do not catch. The application's error display (one guard around
// event dispatch) shows their text in a message box and the handler stops there.
class KovoraError : public std::runtime_error
{
public:
    explicit KovoraError(const QString& text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromUtf8(what()); }
};

// A statement that the database refused.
class DbError : public KovoraError
{
public:
    using KovoraError::KovoraError;
};

// A reply that is not JSON, or not of the expected shape.
class JsonError : public KovoraError
{
public:
    using KovoraError::KovoraError;
};

// A text that does not convert to the number a handler needs.
class ConvertError : public KovoraError
{
public:
    using KovoraError::KovoraError;
};

// A number outside the bounds the program accepts for it, or an amount that cannot be computed.
class BoundsError : public KovoraError
{
public:
    using KovoraError::KovoraError;
};
