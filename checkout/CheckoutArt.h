#pragma once

#include <QIcon>
#include <QPixmap>

// Pictures of the checkout windows, drawn at run time.
namespace checkoutart {

enum class Glyph { Cashier, Member, Printer, Upload };
// A line icon of the cart toolbar.
QIcon Icon(Glyph glyph, int size = 32);
// The payment window's banner: a gradient with the shop's till motif.
QPixmap Banner(QSize size);

} // namespace checkoutart
