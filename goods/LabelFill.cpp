/*
 * Decides the text each label object gets from a snapshot of the stock-in window's fields, and
 * names the template files and the 90*30 design keys. The small-label rules run before the 90*30
 * rules, so when both are chosen the 90*30 value replaces the small one for a name both know, such
 * as BarCode1 or Memo1.
 */
#include "goods/LabelFill.h"

namespace labelfill {

std::optional<QString> LabelFillText(const LabelFields& f, LabelObjectKind kind, const QString& name)
{
    std::optional<QString> text;
    const bool small = f.sizeText == SmallSize2515 || f.sizeText == SmallSize4030;
    if (kind == LabelObjectKind::Barcode) {
        if (f.smallChecked && small && name == u"BarCode1")
            text = f.barcode;
        if (f.designChecked && name == u"BarCode1")
            text = f.labelBarcode;
    } else if (kind == LabelObjectKind::Memo) {
        if (f.smallChecked) {
            if (f.sizeText == SmallSize4030) {
                if (name == u"Memo1")
                    text = f.name;
                else if (name == u"Memo2")
                    text = QStringLiteral("￥") + f.salePrice;
            } else if (f.sizeText == SmallSize2515 && name == u"Memo1") {
                text = QStringLiteral("￥") + f.salePrice;
            }
        }
        if (f.designChecked) {
            if (name == u"Memotitle") {
                text = f.title;
            } else if (name == u"Memormb") {
                text = QStringLiteral("RMB ") + f.retailPrice;
            } else if (name.startsWith(u"Memo")) {
                bool ok = false;
                const int line = name.mid(4).toInt(&ok);
                // The round trip refuses spellings toInt still reads: "Memo01" parses to 1 but is
                // not "Memo1", so it keeps its template text. "Memo7" gives lines.value(6), which
                // is empty when fewer lines were given.
                if (ok && line >= 1 && line <= 11 && name == QStringLiteral("Memo%1").arg(line))
                    text = f.lines.value(line - 1);
            }
        }
    }
    return text;
}

QString SmallLabelTemplate(const QString& sizeText)
{
    if (sizeText == SmallSize2515)
        return Template2515;
    if (sizeText == SmallSize4030)
        return Template4030;
    return {};
}

QString LabelTemplatePath(const QString& programFolder, const QString& file)
{
    return programFolder + QStringLiteral("/src/") + file;
}

const QStringList& DesignKeys()
{
    // Built once: three named keys, then Edit1 to Edit11, fourteen in all.
    static const QStringList keys = [] {
        QStringList k{QStringLiteral("Edit_title"), QStringLiteral("Edit_lingshoujia"),
                      QStringLiteral("Edit_barcode")};
        for (int i = 1; i <= 11; ++i)
            k.append(QStringLiteral("Edit%1").arg(i));
        return k;
    }();
    return keys;
}

QStringList DesignKeysRestored()
{
    QStringList keys = DesignKeys();
    // Leaves thirteen keys.
    keys.removeAll(QStringLiteral("Edit_barcode"));
    return keys;
}

} // namespace labelfill
