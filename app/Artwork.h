#pragma once

#include <QIcon>
#include <QList>
#include <QPixmap>

// The program's pictures, drawn at run time so that they stay sharp at any size.
namespace artwork {

// The three slides of the login window.
QList<QPixmap> loginSlides(QSize size);
// The product logo for the toolbar.
QPixmap logo(QSize size);

enum class Glyph { Alliance, Shift, Workbench, Version, User, Site, Notice };
// A simple line icon in the given colour.
QIcon icon(Glyph glyph, const QColor& color, int size = 32);

} // namespace artwork
