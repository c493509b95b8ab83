#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace labelfill {

// What a label object is, as far as the fill is concerned.
enum class LabelObjectKind { Memo, Barcode, Other };

// The stock-in window's fields that labels are filled from.
struct LabelFields
{
    bool smallChecked = false;  // "选择小标签打印"
    bool designChecked = false; // "选择90*30标签打印"
    QString sizeText;           // small-label size box
    QString barcode;            // barcode field
    QString name;               // name field
    QString salePrice;          // sale-price field
    QString labelBarcode;       // 90*30 label barcode
    QString title;              // 90*30 title
    QString retailPrice;        // 90*30 retail price
    QStringList lines;          // 90*30 free lines 1 to 11
};

// The text an object of a label gets just before printing, or no value when the object keeps
// the template's text. The small-label values apply when small labels are chosen and the size is
// one of the two small sizes; the 90*30 values apply (after them) when the 90*30 label is chosen.
std::optional<QString> LabelFillText(const LabelFields& fields, LabelObjectKind kind, const QString& name);

// Size box texts and template files.
inline const QString SmallSize2515 = QStringLiteral("25*15");
inline const QString SmallSize4030 = QStringLiteral("40*30");
inline const QString Template2515 = QStringLiteral("U2515.fr3");
inline const QString Template4030 = QStringLiteral("U4030.fr3");
inline const QString Template9030 = QStringLiteral("U9030.fr3");

// The template of a small-label size box text; empty for any other text.
QString SmallLabelTemplate(const QString& sizeText);

// Path of a template file in the "src" folder below a program folder.
QString LabelTemplatePath(const QString& programFolder, const QString& file);

// Configuration section of the 90*30 design and its keys, in the order they are written.
inline const QString DesignSection = QStringLiteral("barcode");
const QStringList& DesignKeys();
// The keys read back when the stock-in window opens: all but the label barcode, which always
// follows the goods being entered.
QStringList DesignKeysRestored();

} // namespace labelfill
