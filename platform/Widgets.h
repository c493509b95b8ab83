#pragma once

#include <QImage>
#include <QPixmap>
#include <QWidget>

class QTimer;

namespace platform {

// QR code of a text, black modules on white with a quiet zone, scaled to the widget.
class QrView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QrView)

public:
    explicit QrView(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return m_text; }
    // Shown in place of the code while there is none (what the window waits for).
    void setPlaceholder(const QString& text);
    QString placeholder() const { return m_placeholder; }
    // The code as an image of about the given size in pixels.
    static QImage render(const QString& text, int size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QString m_placeholder;
    QImage m_code; // one pixel per module
};

// Shows one picture at a time, filling its area, with a fade to the next.
class PictureSlider final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PictureSlider)

public:
    explicit PictureSlider(QWidget* parent = nullptr);
    void setPictures(const QList<QPixmap>& pictures);
    int count() const { return int(m_pictures.size()); }
    int index() const { return m_index; }
    bool canGoNext() const { return m_index + 1 < count(); }
    void goNext();
    void setIndex(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<QPixmap> m_pictures;
    int m_index = 0;
    int m_previous = -1;
    qreal m_fade = 1.0; // 0 = previous picture, 1 = current picture
    QTimer* m_fadeTimer;
};

// One line of text that is shortened with an ellipsis when it does not fit; line breaks show as
// blanks. The whole text, with its breaks, is the tooltip whenever it is not shown whole.
class ElidedLabel final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ElidedLabel)

public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateToolTip();
    QString m_text;
};

// A tooltip that shows text exactly as it is: text Qt would take for rich text is escaped.
QString PlainToolTip(const QString& text);

// Text on one line: every line break becomes a blank.
QString OneLine(const QString& text);

// Makes every label of the application show plain text (never Qt's automatic rich-text
// detection): texts from the server, the database or a file are never read as HTML.
void installPlainTextLabels();

// Gives a window or panel a rounded region built from its rectangle (corner ellipse w × h).
void applyRoundedRegion(QWidget* widget, int ellipseWidth, int ellipseHeight);

// Lets the user move a frameless window by pressing on the given widget.
void startWindowDrag(QWidget* window);

} // namespace platform
