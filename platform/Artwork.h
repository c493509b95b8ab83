#pragma once

#include <QColor>
#include <QIcon>
#include <QList>
#include <QPixmap>

// The program's pictures, drawn at run time so that they stay sharp at any size.
namespace artwork {

// The three slides of the login window.
QList<QPixmap> loginSlides(QSize size);
// The product logo for the toolbar.
QPixmap logo(QSize size);

// The line icons of the toolbars: the main window's, its status bar's and the cart's.
enum class Glyph {
    Alliance,
    Shift,
    Workbench,
    Version,
    User,
    Site,
    Notice,
    Cashier,
    Member,
    Printer,
    Upload
};
// A line icon in the given colour, sharp on screens of double density too.
QIcon icon(Glyph glyph, const QColor& color, int size = 32);

// The payment window's banner: a gradient with the shop's till motif.
QPixmap paymentBanner(QSize size);

} // namespace artwork
