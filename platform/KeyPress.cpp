/*
 * Turns key presses and edits of text fields into checked characters and text. A Filter installed
 * on a field maps each key press through CharOf to one character and runs the field's handler on
 * it. It swallows the key when the handler nulls it or fails, while keys that type nothing pass
 * untouched. Restrict attaches a validator that runs Accepted on every edit, trimming blanks and
 * refusing foreign characters.
 */
#include "platform/KeyPress.h"

#include "platform/Guard.h"

#include "platform/HotKey.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QValidator>
#include <QWidget>

namespace keypress {

namespace {

class Filter final : public QObject
{
public:
    Filter(QWidget* field, std::function<void(QChar&)> handler)
        : QObject(field), m_handler(std::move(handler))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        QChar key = CharOf(static_cast<QKeyEvent*>(event));
        if (key.isNull())
            return false;
        // The key is swallowed when its handler fails: the error is shown and the handler stops.
        bool handled = false;
        platform::Guard([&] {
            m_handler(key);
            handled = true;
        });
        if (!handled)
            return true;
        // A handler that changes the character to another non-null one does not change the key:
        // the field still gets the original event.
        return key.isNull();
    }

private:
    std::function<void(QChar&)> m_handler;
};

class AcceptsValidator final : public QValidator
{
public:
    AcceptsValidator(Accepts accepts, QObject* parent) : QValidator(parent), m_accepts(accepts) {}

    State validate(QString& input, int& pos) const override
    {
        const QString accepted = Accepted(input, m_accepts);
        if (accepted.isNull())
            return Invalid;
        // Only trimming shortens the text here, so the cursor is clamped to the trimmed length: "
        // 12" with pos 3 becomes "12" with pos 2.
        if (accepted.size() != input.size()) {
            pos = std::min<int>(pos, int(accepted.size()));
            input = accepted;
        }
        return Acceptable;
    }

private:
    Accepts m_accepts;
};

} // namespace

QChar CharOf(const QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QChar(Enter);
    case Qt::Key_Backspace:
        return QChar(Backspace);
    case Qt::Key_Delete:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
        return {};
    default:
        break;
    }
    // Shortcuts such as Ctrl+V give null here, so the filter lets them reach the field unhandled.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return {};
    const QString text = event->text();
    if (text.isEmpty() || text.front().unicode() < Blank || text.front().unicode() == 0x7F)
        return {};
    return text.front();
}

void DigitsOnly(QChar& key)
{
    const char16_t c = key.unicode();
    if (c == Backspace || c == Enter || (c >= u'0' && c <= u'9'))
        return;
    key = QChar();
}

void Install(QWidget* field, std::function<void(QChar&)> handler, bool spaceIsHotKey)
{
    if (spaceIsHotKey)
        platform::setSwallowsBlanks(field);
    // The filter is parented to the field, so it is destroyed together with it.
    field->installEventFilter(new Filter(field, std::move(handler)));
}

QString Accepted(const QString& text, Accepts accepts)
{
    const QString trimmed = text.trimmed();
    bool point = false;
    for (const QChar c : trimmed) {
        if (c >= u'0' && c <= u'9')
            continue;
        // Price example: " 12.5 " gives "12.5"; "1.2.3" is refused at its second point.
        if (accepts == Accepts::Price && c == u'.' && !point) {
            point = true;
            continue;
        }
        return {};
    }
    // A null result is turned into an empty, non-null string, since null means refusal.
    return trimmed.isNull() ? QStringLiteral("") : trimmed;
}

void Restrict(QLineEdit* field, Accepts accepts)
{
    field->setValidator(new AcceptsValidator(accepts, field));
}

} // namespace keypress
