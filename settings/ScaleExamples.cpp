/*
 * Turns a parsed list of scale formats into the lines the scale settings show, pairing each format
 * with its example code and how that code reads.
 */
#include "settings/ScaleExamples.h"

namespace scaleexamples {

QStringList ExampleLines(const scale::FormatList& list)
{
    if (!list.error.isEmpty())
        return {list.error};
    if (list.formats.isEmpty())
        return {QStringLiteral("不使用秤码")};
    QStringList lines;
    for (const scale::Format& format : list.formats) {
        // The example is read against the whole list, not only this format.
        const QString example = scale::ExampleCode(format);
        lines.append(
            QStringLiteral("%1  例: %2  (%3)")
                .arg(format.pattern, example, scale::DescribeReading(scale::Read(example, list.formats))));
    }
    return lines;
}

} // namespace scaleexamples
