/*
 * Produces the program's Qt style sheets from its palette colours. Sheets are written with @Name
 * placeholders, and Fill replaces each one with the colour of that name in SheetColours, written
 * out by Css. A new placeholder therefore needs an entry there as well as a colour in the palette.
 * Each function builds its string anew on every call, and the few sheets that use no palette
 * colour return their text without Fill.
 */
#include "platform/Skin.h"

#include <QStringView>

#include <algorithm>
#include <iterator>

namespace platform::skin {

namespace {

// Pairs a placeholder name, written after @ in a sheet, with the palette colour it stands for;
// names are compared exactly, case included.
struct Named
{
    QStringView name;
    QColor colour;
};

// The palette's colours as the style sheets below name them: @Name.
const Named SheetColours[] = {
    {u"Text", Text},
    {u"TextSecondary", TextSecondary},
    {u"TextNote", TextNote},
    {u"TextMuted", TextMuted},
    {u"TextQuiet", TextQuiet},
    {u"TextHint", TextHint},
    {u"Window", Window},
    {u"StatusBar", StatusBar},
    {u"Tab", Tab},
    {u"HeaderSection", HeaderSection},
    {u"AlternateRow", AlternateRow},
    {u"ToolBar", ToolBar},
    {u"ToolButtonHover", ToolButtonHover},
    {u"DisabledField", DisabledField},
    {u"CartGrid", CartGrid},
    {u"CartSelection", CartSelection},
    {u"Border", Border},
    {u"FieldBorder", FieldBorder},
    {u"ComboSeparator", ComboSeparator},
    {u"Accent", Accent},
    {u"AccentHover", AccentHover},
    {u"AccentDeep", AccentDeep},
    {u"ButtonDisabled", ButtonDisabled},
    {u"TitleBarHover", TitleBarHover},
    {u"TitleBarPressed", TitleBarPressed},
    {u"Amount", Amount},
    {u"Warning", Warning},
    {u"Points", Points},
    {u"Danger", Danger},
    {u"DangerHover", DangerHover},
    {u"Pay", Pay},
    {u"PayHover", PayHover},
    {u"Success", Success},
};

// The style sheet with each @Name replaced by that colour of the palette.
QString Fill(QStringView sheet)
{
    QString out;
    out.reserve(sheet.size());
    // from is the first character of the sheet not yet copied into out.
    qsizetype from = 0;
    // Each pass copies the plain text up to the next @ and then the colour for the name after it,
    // until no @ is left after from.
    for (qsizetype at = sheet.indexOf(u'@'); at >= 0; at = sheet.indexOf(u'@', from)) {
        out += sheet.mid(from, at - from);
        qsizetype end = at + 1;
        // The name is the longest run of letters and digits after @, so in "@AccentHover;" it is
        // AccentHover, not Accent, and the ";" is copied on the next pass.
        while (end < sheet.size() && sheet[end].isLetterOrNumber())
            ++end;
        const QStringView name = sheet.mid(at + 1, end - at - 1);
        const auto* found = std::find_if(std::begin(SheetColours), std::end(SheetColours),
                                         [name](const Named& entry) { return entry.name == name; });
        // An unknown or empty name (a lone @) stops debug builds here; otherwise the @ and the
        // name are copied into the sheet unchanged.
        Q_ASSERT_X(found != std::end(SheetColours), "skin::Fill", "a colour the palette does not have");
        out += found != std::end(SheetColours) ? Css(found->colour) : sheet.mid(at, end - at).toString();
        from = end;
    }
    // The text after the last placeholder, or the whole sheet when it has none.
    out += sheet.mid(from);
    return out;
}

} // namespace

// Opaque colours become #rrggbb from QColor::name; any other alpha gives rgba with all four parts
// from 0 to 255, so red at alpha 128 gives rgba(255, 0, 0, 128).
QString Css(const QColor& colour)
{
    if (colour.alpha() == 255)
        return colour.name();
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

// The sheet for the whole application: type selectors style every widget of a kind, and #name
// selectors only the widgets with that object name, such as the toast frame and labels that the
// toaster builds.
QString Application()
{
    return Fill(uR"(
QWidget { color: @Text; }
QMainWindow, QDialog { background: @Window; }
QToolBar#mainToolBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 @Accent, stop:1 @AccentDeep);
                       border: none; spacing: 6px; padding: 2px 8px; }
QToolBar#mainToolBar QToolButton { color: white; font-weight: bold; border: none; border-radius: 6px;
                                   padding: 4px; }
QToolBar#mainToolBar QToolButton:hover { background: @TitleBarHover; }
QToolBar#mainToolBar QToolButton:pressed { background: @TitleBarPressed; }
QStatusBar { background: @StatusBar; border-top: 1px solid @Border; }
QStatusBar QLabel { color: @TextSecondary; }
QTabWidget#documents::pane { border: 1px solid @Border; background: white; top: -1px; }
QTabWidget#documents QTabBar::tab { background: @Tab; border: 1px solid @Border;
                                    border-bottom: none; margin-right: 2px; border-top-left-radius: 4px;
                                    border-top-right-radius: 4px; }
QTabWidget#documents QTabBar::tab:selected { background: white; color: @AccentDeep; font-weight: bold; }
QPushButton { background: @Accent; color: white; border: none; border-radius: 4px; padding: 6px 14px;
              min-height: 20px; }
QPushButton:hover { background: @AccentHover; }
QPushButton:pressed { background: @AccentDeep; }
QPushButton:disabled { background: @ButtonDisabled; }
QLineEdit, QComboBox, QSpinBox { background: white; border: 1px solid @FieldBorder; border-radius: 4px; padding: 4px 6px;
                                 min-height: 20px; }
QLineEdit:focus, QComboBox:focus { border: 1px solid @Accent; }
QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; width: 22px;
                       border: none; border-left: 1px solid @ComboSeparator; }
QComboBox::down-arrow { image: url(:/skin/arrow-down.png); width: 10px; height: 6px; }
QComboBox::down-arrow:disabled { image: url(:/skin/arrow-down-disabled.png); }
QGroupBox { border: 1px solid @Border; border-radius: 6px; margin-top: 14px; padding-top: 8px; background: white; }
QGroupBox::title { subcontrol-origin: margin; left: 10px; padding: 0 4px; color: @AccentDeep; font-weight: bold; }
QTreeWidget, QTableWidget, QListWidget, QTextBrowser { background: white; border: 1px solid @Border;
                                                       alternate-background-color: @AlternateRow; }
QHeaderView::section { background: @HeaderSection; border: none; border-right: 1px solid @Border;
                       border-bottom: 1px solid @Border; padding: 4px 6px; font-weight: bold; }
QFrame#toast { background: white; border: 1px solid @FieldBorder; border-radius: 6px; }
QLabel#toastCaption { font-weight: bold; color: black; }
QLabel#toastText { color: black; }
)");
}

// Rules for the cart window, tied to its widgets by object name, so a renamed widget there loses
// its style without any error.
QString CartWindow()
{
    return Fill(uR"(
QToolBar#payToolBar { background: @ToolBar; border: none; border-bottom: 1px solid @Border; padding: 2px 8px; spacing: 6px; }
QToolBar#payToolBar QToolButton { color: @Text; border: none; border-radius: 6px; padding: 4px; }
QToolBar#payToolBar QToolButton:hover { background: @ToolButtonHover; }
QWidget#pnl1 { background: white; }
QTreeWidget#lv_old_date { font-size: 11pt; gridline-color: @CartGrid; }
QTreeWidget#lv_old_date::item { height: 28px; border-right: 1px solid @CartGrid; border-bottom: 1px solid @CartGrid; }
QTreeWidget#lv_old_date::item:selected { background: @CartSelection; color: @Text; }
QLabel#total { font-size: 12pt; color: @TextSecondary; }
QLabel#lbl_zje { font-size: 14pt; color: @Amount; font-weight: bold; }
QPushButton#danger { background: @Danger; }
QPushButton#danger:hover { background: @DangerHover; }
QWidget#inputPanel { background: @Window; border-top: 1px solid @Border; }
QLabel#fieldCaption { font-size: 13pt; font-weight: bold; }
QLineEdit#edt_tiaoma, QLineEdit#edt_wuma { font-size: 14pt; min-height: 30px; }
QLabel#hint { color: @TextHint; }
QPushButton#btn1 { background: @Pay; font-size: 16pt; font-weight: bold; border-radius: 6px; }
QPushButton#btn1:hover { background: @PayHover; }
)");
}

// The unnamed QLineEdit and QPushButton rules reach every field and button under the widget this
// sheet is set on, on top of the application sheet.
QString CheckoutDialog()
{
    return Fill(uR"(
QLabel#redHint { color: @Amount; }
QLabel#greyHint { color: @TextQuiet; font-weight: bold; }
QLabel#hint { color: @TextHint; }
QLabel#caption { font-size: 11pt; font-weight: bold; }
QLineEdit { font-size: 12pt; min-height: 26px; }
QLineEdit:disabled { background: @DisabledField; color: @TextSecondary; }
QLabel#pollStatus { color: @AccentDeep; font-weight: bold; }
QPushButton { min-height: 30px; font-size: 11pt; }
QPushButton#scGPButton_fukuan { background: @Pay; }
QPushButton#scGPButton_fukuan:hover { background: @PayHover; }
)");
}

// The adjacent string literals join into one sheet before Fill sees it; the :checked rule outlines
// a checked tool button in the accent colour.
QString EnterToolBar()
{
    return Fill(
        u"QToolBar#enterToolBar { background: @ToolBar; border: none; border-bottom: 1px solid @Border;"
        u" padding: 6px 10px; spacing: 8px; }"
        u"QToolBar#enterToolBar QToolButton { color: @AccentDeep; font-weight: bold; font-size: 11pt;"
        u" border: 1px solid transparent; border-radius: 6px; padding: 8px 18px; }"
        u"QToolBar#enterToolBar QToolButton:hover { background: white; border: 1px solid @FieldBorder; }"
        u"QToolBar#enterToolBar QToolButton:checked { background: white; border: 1px solid @Accent; }");
}

QString PrintPreview()
{
    // The zoom box of the preview's toolbar, wide enough for its percentages.
    return QStringLiteral("QToolBar QComboBox { min-width: 90px; }");
}

// This and the label sheets below are bare declarations with no selector, for setStyleSheet on the
// one widget they style.
QString TitleLabel()
{
    return Fill(u"font-size: 18px; font-weight: bold; color: @Text;");
}

QString NoteLabel()
{
    return Fill(u"color: @TextNote;");
}

QString OfflineBadge()
{
    return Fill(
        u"color: white; background: @Warning; font-weight: bold; border-radius: 3px; padding: 1px 8px;");
}

QString HintLabel()
{
    return Fill(u"color: @TextHint;");
}

QString AsideLabel()
{
    return Fill(u"color: @TextMuted;");
}

QString WarningLabel()
{
    return Fill(u"color: @Warning; font-weight: bold;");
}

QString PointsLabel()
{
    return Fill(u"font-weight: bold; color: @Points;");
}

QString SumLabel()
{
    return Fill(u"font-weight: bold; color: @AccentDeep;");
}

// Success colour for true, Warning colour for false.
QString OutcomeLabel(bool success)
{
    return success ? Fill(u"color: @Success;") : Fill(u"color: @Warning;");
}

// Fixed colours outside the palette: red while clocked in, black otherwise.
QString ClockStateLabel(bool clockedIn)
{
    return clockedIn ? QStringLiteral("font-weight: bold; color: red;")
                     : QStringLiteral("font-weight: bold; color: black;");
}

// Uses no colour, so no Fill; a radius of 22px gives fully round ends to a button 44px high.
QString PillButton()
{
    return QStringLiteral("font-size: 16px; font-weight: bold; border-radius: 22px;");
}

// padding: 0 and min-height: 0 override the application sheet's QPushButton padding and
// min-height, so a glyph button can be as small as its glyph.
QString GlyphButton()
{
    return Fill(u"QPushButton { background: transparent; color: @TextMuted; font-size: 18px; padding: 0; "
                u"min-height: 0; }"
                u"QPushButton:hover { color: @Accent; background: @HeaderSection; }");
}

QString SeparatorLine()
{
    return Fill(u"color: @Border;");
}

// Only disabled line edits change: they get the disabled background but keep the normal text
// colour.
QString ReadOnlyField()
{
    return Fill(u"QLineEdit:disabled { background: @DisabledField; color: @Text; }");
}

// An id selector, so only the widget with this object name turns white, not the widgets inside it.
QString WhitePanel(const QString& objectName)
{
    return QStringLiteral("#%1 { background: white; }").arg(objectName);
}

QString PictureWell(const QString& objectName)
{
    // Fill runs first and only rewrites @ names, leaving %1 for arg to fill with the object name.
    return Fill(u"#%1 { background: white; border: 1px dashed @FieldBorder; }").arg(objectName);
}

} // namespace platform::skin
