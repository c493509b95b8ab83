/*
 * Lays out the customer receipt and the return slip on a Writer, measuring every text with
 * textWidth in the font last set, so each font change comes before the lines it governs. The goods
 * head row and each goods row are measured against the same reference strings, which keeps the
 * heads over their values. GoodsRow and Wrap fit text to lineWidth without cutting numbers or
 * surrogate pairs where they can avoid it. Write and WriteReturnSlip run strictly top to bottom,
 * and ReturnSlipOf builds a slip's printed lines from a kept return and its journal sale.
 */
#include "checkout/Receipt.h"

#include "checkout/Journal.h"
#include "checkout/Returns.h"
#include "services/Errors.h"

#include <algorithm>

namespace receipt {

namespace {

// The horizontal ellipsis, U+2026, as a single character.
const QChar kEllipsis(0x2026);

// Columns beyond the 58 mm roll's 32 (16 on an 80 mm roll): the goods names get them.
int extraColumns(Writer& w)
{
    // A writer reporting 48 columns gives 16 extra; 32 or fewer gives 0, so a narrow roll never
    // shrinks the layout.
    return std::max(0, w.columns() - 32);
}

// A rule across the line.
QString rule(Writer& w, QChar c)
{
    // As long as the larger of 32 and the writer's columns, e.g. 48 characters on a 48-column
    // writer.
    return QString(32 + extraColumns(w), c);
}

// A heading: placed by its leading blanks on the 58 mm roll, centred by the printer on wider paper.
void heading(Writer& w, const QString& text)
{
    // The leading blanks are trimmed on wider paper because the printer's centring would otherwise
    // push the text off centre.
    if (extraColumns(w) > 0)
        w.writeCentred(text.trimmed());
    else
        w.writeLine(text);
}

QString nameReference(Writer& w)
{
    // The name column's width reference, shared by the head row and GoodsRow so both measure the
    // same width.
    return QStringLiteral("商品") + QString(7 + extraColumns(w), u' ');
}

} // namespace

std::optional<QString> OperatorLine(const QString& user, bool standalone)
{
    // The standalone user is masked fully whatever its name; any user that is not 11 characters
    // long gets no line.
    if (standalone)
        return QStringLiteral("操作员:****");
    if (user.size() == 11)
        return QStringLiteral("操作员:") + user.left(3) + QStringLiteral("****") + user.right(4);
    return std::nullopt;
}

namespace {

QString pad(Writer& writer, const QString& value, int column)
{
    const int width = writer.textWidth(value);
    const int blank = writer.textWidth(QStringLiteral(" "));
    // Integer division rounds down, so the padded text never exceeds the column: width 40, column
    // 100, blank 12 gives 5 blanks (60 units), ending at 100. A zero-width blank or a value
    // already as wide gives no padding.
    const int n = blank > 0 && width < column ? (column - width) / blank : 0;
    return value + QString(n, u' ');
}

// Shortens a text from its end until it and an ellipsis fit the width.
QString shorten(Writer& writer, const QString& value, int width)
{
    QString cut = value;
    while (!cut.isEmpty()) {
        cut.chop(1);
        // A low surrogate was just chopped, so its high half goes too rather than printing half a
        // character.
        if (!cut.isEmpty() && cut.back().isHighSurrogate())
            cut.chop(1);
        if (writer.textWidth(cut + kEllipsis) <= width)
            break;
    }
    // When not even one character fits, only the ellipsis is left.
    return cut + kEllipsis;
}

// A number in its column: padded when narrower, else in full with one blank after it.
QString numberColumn(Writer& writer, const QString& value, const QString& reference)
{
    const int column = writer.textWidth(reference);
    if (writer.textWidth(value) < column)
        return pad(writer, value, column);
    // A value as wide as its column or wider is kept whole, and the single blank keeps it apart
    // from the next value it pushes along.
    return value + u' ';
}

} // namespace

QStringList GoodsRow(Writer& w, const Line& line)
{
    const QString nameColumn = nameReference(w);
    const QString numbers = numberColumn(w, line.quantity, QStringLiteral("数量") + QString(3, u' ')) +
                            numberColumn(w, line.price, QStringLiteral("单价") + QString(5, u' ')) +
                            line.amount;
    const int blank = w.textWidth(QStringLiteral(" "));
    // The name may use its column, but no more than the numbers leave on the line.
    const int room = std::min(w.textWidth(nameColumn), w.lineWidth() - w.textWidth(numbers));
    // The name keeps at least two characters and the blank after them.
    if (room >= w.textWidth(QStringLiteral("商品")) + blank) {
        QString name = line.name;
        // Shortened to one blank less than the room, so a blank always separates the name from the
        // quantity.
        if (w.textWidth(name) + blank > room)
            name = shorten(w, name, room - blank);
        return {pad(w, name, room) + numbers};
    }
    QString name = line.name;
    if (w.textWidth(name) > w.lineWidth())
        name = shorten(w, name, w.lineWidth());
    // The numbers are right-aligned on their own line, the indent counted in whole blanks.
    const int indent = std::max(0, w.lineWidth() - w.textWidth(numbers));
    return {name, QString(blank > 0 ? indent / blank : 0, u' ') + numbers};
}

QStringList Wrap(Writer& w, const QString& text)
{
    QStringList lines;
    QString rest = text;
    const int width = w.lineWidth();
    // A single character wider than the line is emitted as it is, which ends the loop.
    while (w.textWidth(rest) > width && rest.size() > 1) {
        // The longest head that fits, at least one character.
        int take = 1;
        while (take < rest.size() && w.textWidth(rest.left(take + 1)) <= width)
            ++take;
        // The break never falls between the two halves of a surrogate pair.
        if (take < rest.size() && rest[take - 1].isHighSurrogate())
            --take;
        // At least one character is taken, so every pass shortens the rest and the loop ends.
        take = std::max(take, 1);
        // Break after the last blank of the head when the break would split a word.
        const int blank = rest.left(take).lastIndexOf(u' ');
        // Only a blank with something other than blanks before it counts, so a line never holds
        // just leading blanks; the blank stays at the end of the line it ends.
        if (blank > 0 && !rest[take].isSpace() && rest.left(blank).trimmed().size() > 0)
            take = blank + 1;
        // A number (or a Latin word) is not cut in two: the line ends before it.
        const auto inWord = [](QChar c) {
            return c.unicode() < 0x80 && (c.isLetterOrNumber() || c == u'.' || c == u'%');
        };
        // E.g. a break between "2" and "." in "合计12.50" moves back to before "1", since digits and
        // "." are in-word; a word starting the rest is cut after all.
        if (take < rest.size() && inWord(rest[take - 1]) && inWord(rest[take])) {
            int start = take - 1;
            while (start > 0 && inWord(rest[start - 1]))
                --start;
            if (start > 0)
                take = start;
        }
        lines.append(rest.left(take));
        rest = rest.mid(take);
    }
    lines.append(rest);
    return lines;
}

namespace {

// The goods block between two rules: the column heads, each over its column's values, then each
// line's rows.
void writeGoods(Writer& w, const QList<Line>& lines)
{
    w.writeLine(rule(w, u'-'));
    // Each head is padded to the widths numberColumn uses in GoodsRow, so heads and values share
    // their columns.
    w.writeLine(pad(w, QStringLiteral("商品"), w.textWidth(nameReference(w))) +
                pad(w, QStringLiteral("数量"), w.textWidth(QStringLiteral("数量") + QString(3, u' '))) +
                pad(w, QStringLiteral("单价"), w.textWidth(QStringLiteral("单价") + QString(5, u' '))) +
                QStringLiteral("金额"));
    for (const Line& line : lines)
        for (const QString& text : GoodsRow(w, line))
            w.writeLine(text);
    w.writeLine(rule(w, u'-'));
}

} // namespace

void Write(Writer& w, const Content& c)
{
    if (c.picture) {
        // Blank lines reserve room for the QR picture that drawPicture later paints over the
        // top-left corner.
        w.writeLine(QString(15, u' '));
        for (int i = 0; i < 3; ++i)
            w.writeLine(QString(16, u' '));
    }
    w.setFontSize(8);
    if (c.picture) {
        w.writeLine(QString(15, u' ') + QStringLiteral("扫我关注不迷路") + QString(3, u' '));
        w.writeLine(rule(w, u'-'));
    }
    w.setFontSize(8);
    heading(w, QString(10, u' ') + QStringLiteral("欢迎") + QString(5, u' ') + QStringLiteral("光临"));
    w.writeLine(rule(w, u'*'));
    w.setFontSize(12);
    // An empty title from the settings prints the default one.
    const QString title = c.title.isEmpty() ? QStringLiteral("超市购物小票") : c.title;
    if (extraColumns(w) > 0) {
        for (const QString& line : Wrap(w, title))
            w.writeCentred(line);
    } else {
        for (const QString& line : Wrap(w, QString(6, u' ') + title))
            w.writeLine(line);
    }
    w.setFontSize(8);
    if (c.reprint)
        w.writeLine(ReprintMark);
    w.writeLine(rule(w, u'-'));
    w.writeLine(QStringLiteral("日期:") + c.dateText);
    if (c.operatorLine)
        w.writeLine(*c.operatorLine);
    if (!c.saleNo.isEmpty())
        for (const QString& line : Wrap(w, QStringLiteral("单号:") + c.saleNo))
            w.writeLine(line);
    writeGoods(w, c.lines);
    // With a coupon, the discounted total is shown as both payable and received; otherwise the
    // member totals and the payable amount are shown.
    if (c.couponApplies) {
        w.writeLine(QStringLiteral("优惠劵:(是)"));
        w.writeLine(QStringLiteral("优惠劵金额:") + c.couponAmount + QStringLiteral("元"));
        w.writeLine(QStringLiteral("原价总金额:") + c.regularTotal + QStringLiteral("元"));
        w.writeLine(QStringLiteral("折算后总金额:") + c.discounted + QStringLiteral("元"));
        w.writeLine(QStringLiteral("应付款:") + c.discounted + QStringLiteral("元"));
        w.writeLine(QStringLiteral("实收款:") + c.discounted + QStringLiteral("元"));
    } else {
        w.writeLine(c.member ? QStringLiteral("会员:(是)") : QStringLiteral("会员:(否)"));
        w.writeLine(QStringLiteral("原价总金额:") + c.regularTotal + QStringLiteral("元"));
        w.writeLine(QStringLiteral("会员价总金额:") + c.memberTotal + QStringLiteral("元"));
        w.writeLine(QStringLiteral("应付款:") + c.payable + QStringLiteral("元"));
        w.writeLine(QStringLiteral("实收款:") + c.payable + QStringLiteral("元"));
    }
    w.writeLine(QStringLiteral("总数量:") + c.totalQuantity + QStringLiteral("件"));
    // Only a reprint carries returns; a return not yet done is marked unfinished on its refund
    // line.
    for (const ReturnSlip& r : c.returns) {
        w.writeLine(rule(w, u'-'));
        for (const QString& line : Wrap(w, QStringLiteral("退货单号:") + r.returnNo))
            w.writeLine(line);
        w.writeLine(QStringLiteral("退货时间:") + r.dateText);
        for (const Line& line : r.lines)
            for (const QString& text : GoodsRow(w, line))
                w.writeLine(text);
        w.writeLine(QStringLiteral("退款:") + r.refund + QStringLiteral("元(") + r.method +
                    (r.done ? QString() : QStringLiteral(",未完成")) + u')');
    }
    if (!c.otherRefunds.isEmpty()) {
        w.writeLine(rule(w, u'-'));
        w.writeLine(QStringLiteral("其他收银台退款:") + c.otherRefunds + QStringLiteral("元"));
    }
    if (!c.paidLeft.isEmpty()) {
        w.writeLine(rule(w, u'-'));
        w.writeLine(QStringLiteral("退货后实收款:") + c.paidLeft + QStringLiteral("元"));
    }
    w.writeLine(rule(w, u'*'));
    w.setFontSize(7);
    for (const QString& line : Wrap(w, c.tip))
        w.writeLine(line);
    if (!c.saleNo.isEmpty())
        w.drawBarcode(c.saleNo);
    // The picture is drawn last, over the room reserved at the top.
    if (c.picture)
        w.drawPicture();
}

QString RefundMethodText(const QString& method)
{
    // Any method other than WeChat prints as cash.
    return method == journal::WeChat ? QStringLiteral("微信原路退回") : QStringLiteral("现金");
}

ReturnSlip ReturnSlipOf(const journal::Entry& sale, const returns::Kept& kept)
{
    ReturnSlip slip;
    slip.returnNo = kept.returnNo;
    slip.dateText = kept.returnedAt;
    slip.operatorLine = OperatorLine(kept.cashier, sale.standalone);
    slip.saleNo = sale.saleNo;
    qint64 quantity = 0;
    // The lines as kept: journal line "x" quantity, joined by "*".
    for (const QString& part : kept.lines.split(u'*', Qt::SkipEmptyParts)) {
        const std::optional<qint64> number = ParseInteger(part.section(u'x', 0, 0));
        const std::optional<qint64> returned = ParseInteger(part.section(u'x', 1));
        // An unreadable part stops the whole slip with an error naming the return and the part.
        if (!number || !returned)
            throw ConvertError(QStringLiteral("退货 %1 的商品行 '%2' 无法读取").arg(kept.returnNo, part));
        // Parts with no units returned are left off the slip.
        if (*returned <= 0)
            continue;
        // Every journal line carrying that number gets a row, and its units are counted each time.
        for (const journal::Line& line : sale.lines) {
            if (line.line != *number)
                continue;
            // A coupon is taken off the regular prices; otherwise a member paid member prices.
            const Currency price = sale.coupon.isEmpty() ? line.unitPaid(sale.isMember()) : line.shoujia;
            slip.lines.append(Line{line.mingcheng, QString::number(*returned), price.toText(),
                                   (price * *returned).toText()});
            quantity += *returned;
        }
    }
    slip.totalQuantity = QString::number(quantity);
    slip.refund = kept.refund.toText();
    slip.method = RefundMethodText(kept.method);
    // Any state other than Done prints the refund as still waiting.
    slip.done = kept.state == returns::Done;
    return slip;
}

void WriteReturnSlip(Writer& w, const ReturnSlip& slip)
{
    // The heading uses the large font and the rest the normal one, set before each is measured.
    w.setFontSize(12);
    heading(w, QString(6, u' ') + QStringLiteral("退货单"));
    w.setFontSize(8);
    w.writeLine(rule(w, u'*'));
    for (const QString& line : Wrap(w, QStringLiteral("退货单号:") + slip.returnNo))
        w.writeLine(line);
    w.writeLine(QStringLiteral("日期:") + slip.dateText);
    if (slip.operatorLine)
        w.writeLine(*slip.operatorLine);
    for (const QString& line : Wrap(w, QStringLiteral("原销售单号:") + slip.saleNo))
        w.writeLine(line);
    writeGoods(w, slip.lines);
    w.writeLine(QStringLiteral("退货数量:") + slip.totalQuantity + QStringLiteral("件"));
    w.writeLine(QStringLiteral("退款金额:") + slip.refund + QStringLiteral("元"));
    w.writeLine(QStringLiteral("退款方式:") + slip.method);
    w.writeLine(rule(w, u'*'));
}

} // namespace receipt
