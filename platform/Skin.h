#pragma once

#include <QColor>
#include <QString>

// The program's look in one place: the shop's palette, and the style sheets of each recurring
// role built from it. Windows take their style sheet from here instead of writing their own, and
// painters take their colours from the palette.
namespace platform::skin {

// Text.
inline constexpr QColor Text{0x1f, 0x29, 0x33};
inline constexpr QColor TextSecondary{0x3e, 0x4c, 0x59}; // status bar, totals' captions, small icons
inline constexpr QColor TextNote{0x52, 0x60, 0x6d};
inline constexpr QColor TextMuted{0x7b, 0x87, 0x94}; // asides beside a field, glyph buttons
inline constexpr QColor TextQuiet{0x6b, 0x77, 0x85};
inline constexpr QColor TextHint{0x8a, 0x94, 0xa6};

// Surfaces.
inline constexpr QColor Window{0xf5, 0xf7, 0xfa};
inline constexpr QColor StatusBar{0xe9, 0xee, 0xf5};
inline constexpr QColor Tab{0xe4, 0xe9, 0xf0};
inline constexpr QColor HeaderSection{0xee, 0xf2, 0xf7}; // list headers, a glyph button under the mouse
inline constexpr QColor AlternateRow{0xf4, 0xf7, 0xfb};
inline constexpr QColor ToolBar{0xf0, 0xf4, 0xfa}; // the light toolbar of a window
inline constexpr QColor ToolButtonHover{0xdd, 0xe7, 0xf5};
inline constexpr QColor DisabledField{0xee, 0xf1, 0xf5};
inline constexpr QColor CartGrid{0xe3, 0xe8, 0xef};
inline constexpr QColor CartSelection{0xcf, 0xe0, 0xfa};

// Lines.
inline constexpr QColor Border{0xd0, 0xd7, 0xe2};
inline constexpr QColor FieldBorder{0xc5, 0xcf, 0xdc}; // inputs, toasts, a picture's frame
inline constexpr QColor ComboSeparator{0xdd, 0xe3, 0xec};

// The accent: the title bar's gradient, buttons, focus and headings.
inline constexpr QColor Accent{0x2f, 0x6f, 0xcf};
inline constexpr QColor AccentHover{0x3b, 0x7d, 0xe0};
inline constexpr QColor AccentDeep{0x24, 0x59, 0xad};
inline constexpr QColor ButtonDisabled{0xb8, 0xc4, 0xd6};
inline constexpr QColor TitleBarHover{0xff, 0xff, 0xff, 40};
inline constexpr QColor TitleBarPressed{0x00, 0x00, 0x00, 40};

// Signals: amounts, warnings, dangerous and go-ahead buttons, success.
inline constexpr QColor Amount{0xd3, 0x22, 0x2a};
inline constexpr QColor Warning{0xd9, 0x30, 0x25};
inline constexpr QColor Points{0xc0, 0x39, 0x2b};
inline constexpr QColor Danger{0xe4, 0x57, 0x2e};
inline constexpr QColor DangerHover{0xef, 0x6a, 0x43};
inline constexpr QColor Pay{0x1c, 0x9a, 0x5a};
inline constexpr QColor PayHover{0x22, 0xad, 0x66};
inline constexpr QColor Success{0x1e, 0x8e, 0x3e};

// Pictures drawn at run time: the login slides, the logo and the payment banner.
inline constexpr QColor Glow{0xff, 0xff, 0xff, 28}; // the soft circles over a picture
inline constexpr QColor SlideSubtitle{0xff, 0xff, 0xff, 220};
inline constexpr QColor BannerSubtitle{0xff, 0xff, 0xff, 210};
inline constexpr QColor SlideCheckoutTop{0x1f, 0x6f, 0xd1};
inline constexpr QColor SlideCheckoutBottom{0x12, 0x3e, 0x8a};
inline constexpr QColor SlideMembersTop{0x12, 0xa1, 0x8a};
inline constexpr QColor SlideMembersBottom{0x0b, 0x62, 0x57};
inline constexpr QColor SlideLabelsTop{0xf0, 0x8c, 0x2e};
inline constexpr QColor SlideLabelsBottom{0xb8, 0x4a, 0x12};
inline constexpr QColor LogoMark{0xff, 0xb3, 0x29};
inline constexpr QColor BannerEnd{0x1c, 0x9a, 0x8a}; // from Accent at the left

// A colour as style sheets and HTML write it: #rrggbb, or rgba(...) when it is see-through.
QString Css(const QColor& colour);

// Style sheets, for the whole program and for whole windows.
QString Application();
QString CartWindow();     // the checkout window: its toolbar, the cart and the input panel
QString CheckoutDialog(); // the dialogs of the checkout: paying, member, held carts, ...
QString EnterToolBar();   // the stock-in window's toolbar of label kinds
QString PrintPreview();   // the label preview dialog

// Style sheets for one widget, named after its role.
QString TitleLabel();               // a window's heading
QString NoteLabel();                // a sentence under a heading
QString HintLabel();                // how to fill in a field
QString OfflineBadge();             // the status bar's note that the till sells without the server
QString AsideLabel();               // a short aside beside a field
QString WarningLabel();             // a bold red note: not submitted yet, the price that counts
QString PointsLabel();              // a member's points
QString SumLabel();                 // a sum of a report
QString OutcomeLabel(bool success); // the outcome of a test: green or red
QString ClockStateLabel(bool clockedIn);
QString PillButton();                           // a large round-ended button, 44 pixels high
QString GlyphButton();                          // a borderless button showing one glyph, on a white window
QString SeparatorLine();                        // a horizontal QFrame line
QString ReadOnlyField();                        // a disabled line edit whose value stays as readable as text
QString WhitePanel(const QString& objectName);  // a white frame; its children keep their own look
QString PictureWell(const QString& objectName); // a white picture area with a dashed frame

} // namespace platform::skin
