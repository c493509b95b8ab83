/*
 * Small widgets and helpers shared by windows. QrView encodes text to a one-pixel-per-module image
 * once, in setText(), and stretches it on every paint. PictureSlider cross-fades from the previous
 * picture to the current one on a timer. ElidedLabel shows one line elided to its width and keeps
 * its tooltip in step with what is cut off. The free functions make text plain for labels and
 * tooltips, and shape or move frameless windows.
 */
#include "platform/Widgets.h"

#include <QApplication>
#include <QBitmap>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>
#include <QTimer>
#include <QWindow>
#include <qrencode.h>

namespace platform {

namespace {

QImage encodeModules(const QString& text)
{
    const QByteArray data = text.toUtf8();
    // Version 0 lets the library pick the smallest symbol that fits; the level is M, with 8-bit
    // mode and case kept. Text that cannot be encoded yields a null image.
    QRcode* code = QRcode_encodeString(data.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!code)
        return {};
    const int width = code->width;
    const int quiet = 2;
    // Two modules of margin on each side. A 21-module symbol becomes a 25 × 25 image.
    QImage image(width + 2 * quiet, width + 2 * quiet, QImage::Format_Mono);
    image.fill(1);
    for (int y = 0; y < width; ++y)
        for (int x = 0; x < width; ++x)
            if (code->data[y * width + x] & 1)
                image.setPixel(x + quiet, y + quiet, 0);
    QRcode_free(code);
    return image;
}

} // namespace

QrView::QrView(QWidget* parent) : QWidget(parent)
{
    // paintEvent fills the whole rectangle itself, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void QrView::setText(const QString& text)
{
    m_text = text;
    m_code = encodeModules(text);
    update();
}

void QrView::setPlaceholder(const QString& text)
{
    m_placeholder = text;
    update();
}

QImage QrView::render(const QString& text, int size)
{
    const QImage modules = encodeModules(text);
    if (modules.isNull())
        return {};
    // The scale is a whole number, so modules stay equal in size. For size 200 and a 25-module
    // image, the scale is 8 and the image is 200 pixels. For size 20, the scale floor of 1 gives
    // 25 pixels, larger than asked.
    const int scale = std::max(1, size / modules.width());
    return modules.convertToFormat(QImage::Format_RGB32)
        .scaled(modules.width() * scale, modules.height() * scale, Qt::IgnoreAspectRatio,
                Qt::FastTransformation);
}

void QrView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    // A null image, from no text or text that failed to encode, shows the placeholder instead.
    if (m_code.isNull()) {
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, m_placeholder);
        return;
    }
    // Stretched to the control, modules kept sharp.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(rect(), m_code);
}

PictureSlider::PictureSlider(QWidget* parent) : QWidget(parent), m_fadeTimer(new QTimer(this))
{
    m_fadeTimer->setInterval(30);
    connect(m_fadeTimer, &QTimer::timeout, this, [this] {
        // Ten ticks of 30 ms take the fade from 0 to 1, about 0.3 s.
        m_fade = std::min<qreal>(1.0, m_fade + 0.1);
        if (m_fade >= 1.0)
            m_fadeTimer->stop();
        update();
    });
}

void PictureSlider::setPictures(const QList<QPixmap>& pictures)
{
    m_pictures = pictures;
    // A new list starts at the first picture with no fade, since there is no previous picture to
    // fade from.
    m_index = 0;
    m_previous = -1;
    update();
}

void PictureSlider::goNext()
{
    setIndex(m_index + 1);
}

void PictureSlider::setIndex(int index)
{
    // Out-of-range indexes and the current index are ignored, so no fade starts without a change.
    if (index < 0 || index >= count() || index == m_index)
        return;
    m_previous = m_index;
    m_index = index;
    m_fade = 0.0;
    m_fadeTimer->start();
    update();
}

void PictureSlider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_previous >= 0 && m_fade < 1.0)
        painter.drawPixmap(rect(), m_pictures[m_previous]);
    // The new picture is drawn over the old one at rising opacity. The guard also covers an empty
    // list.
    if (m_index < count()) {
        painter.setOpacity(m_fade);
        painter.drawPixmap(rect(), m_pictures[m_index]);
    }
}

ElidedLabel::ElidedLabel(QWidget* parent) : QWidget(parent)
{
    // An ignored horizontal policy lets a layout make the label narrower than its text, which is
    // then elided.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setText(const QString& text)
{
    m_text = text;
    updateToolTip();
    // Its layout asks again how wide it would like to be.
    updateGeometry();
    update();
}

QSize ElidedLabel::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(OneLine(m_text)), fontMetrics().height()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {0, fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     fontMetrics().elidedText(OneLine(m_text), Qt::ElideRight, width()));
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateToolTip();
}

void ElidedLabel::updateToolTip()
{
    const QString line = OneLine(m_text);
    // The tooltip stays empty only if the text has no line breaks and fits the current width.
    const bool whole = line == m_text && fontMetrics().horizontalAdvance(line) <= width();
    setToolTip(whole ? QString() : PlainToolTip(m_text));
}

QString PlainToolTip(const QString& text)
{
    // Rich-looking text is escaped and wrapped in pre-wrap, so tags show literally and line breaks
    // and runs of blanks are kept.
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

QString OneLine(const QString& text)
{
    QString line = text;
    // CRLF is replaced first so a Windows line end becomes one blank, not two.
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (const QChar lineBreak :
         {QChar(u'\n'), QChar(u'\r'), QChar(0x2028), QChar(0x2029), QChar(0x0B), QChar(0x0C)})
        line.replace(lineBreak, u' ');
    return line;
}

namespace {

// Labels are made plain just before they are first shown, whichever code made them.
class PlainTextLabels final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Polish comes before a widget is first shown. Labels set explicitly to rich text are left
        // as they are.
        if (event->type() == QEvent::Polish)
            if (auto* label = qobject_cast<QLabel*>(watched); label && label->textFormat() == Qt::AutoText)
                label->setTextFormat(Qt::PlainText);
        // Returning false lets every event reach its widget as usual.
        return false;
    }
};

} // namespace

void installPlainTextLabels()
{
    static PlainTextLabels* filter = nullptr;
    // Installed at most once, and only once an application object exists. Parented to it, so the
    // filter is deleted along with the application.
    if (!filter && qApp) {
        filter = new PlainTextLabels(qApp);
        qApp->installEventFilter(filter);
    }
}

void applyRoundedRegion(QWidget* widget, int ellipseWidth, int ellipseHeight)
{
    // The mask is built from the current size; a later resize leaves the old shape in place.
    QBitmap mask(widget->size());
    mask.fill(Qt::color0);
    QPainter painter(&mask);
    // A 1-bit mask cannot hold blended edges, so antialiasing is off. color1 pixels stay visible
    // and color0 pixels are cut away.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::color1);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(widget->rect(), ellipseWidth / 2.0, ellipseHeight / 2.0);
    painter.end();
    widget->setMask(mask);
}

void startWindowDrag(QWidget* window)
{
    // Moves the top-level window of the given widget. Nothing happens while it has no native
    // window.
    if (QWindow* handle = window->window()->windowHandle())
        handle->startSystemMove();
}

} // namespace platform
