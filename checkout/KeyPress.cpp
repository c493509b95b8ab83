/*
 * Turns key presses on a field into single characters and lets a handler accept, replace or
 * swallow each one before the field sees it. Install marks the field and attaches a Filter whose
 * parent is the field, so the filter goes away with it. The Filter maps each key press through
 * CharOf and hands the result to the handler. DigitsOnly is a ready-made handler for number
 * fields.
 */
#include "checkout/KeyPress.h"

#include "platform/HotKey.h"

#include <QKeyEvent>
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
        // Keys that type nothing, such as arrows or Delete, return false, so the field still gets
        // them.
        if (key.isNull())
            return false;
        m_handler(key);
        // Only a key the handler set to null is consumed. Any other result, even a replaced
        // character, lets the original event through to the field.
        return key.isNull();
    }

private:
    std::function<void(QChar&)> m_handler;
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
    const QString text = event->text();
    if (text.isEmpty() || text.front().unicode() == 0x7F)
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

void Install(QWidget* field, std::function<void(QChar&)> handler)
{
    platform::setSwallowsBlanks(field);
    field->installEventFilter(new Filter(field, std::move(handler)));
}

} // namespace keypress
