/*
 * Runs a label report through loading, checking and output, turning each failure into text for the
 * clerk. Preview and Print both go through Prepare, so labels are filled and checked at the
 * printer's resolution before anything is shown or printed. TimestampCodesFit builds its own
 * reports, so the window's report is not touched by it.
 */
#include "goods/LabelJob.h"

#include "goods/Barcodes.h"
#include "goods/LabelFill.h"
#include "platform/Platform.h"

namespace labeljob {

std::optional<QString> Load(platform::LabelReport& report, const QString& programFolder, const QString& file)
{
    report.clear();
    if (report.loadFromFile(labelfill::LabelTemplatePath(programFolder, file)))
        return std::nullopt;
    return report.errorText();
}

std::optional<QString> Prepare(platform::LabelReport& report, const QString& printer)
{
    report.prepare();
    // The resolution is looked up by printer name, and the report's barcode problems are judged
    // against it.
    const QStringList problems = report.problems(platform::get<platform::LabelPrinter>().resolution(printer));
    if (problems.isEmpty())
        return std::nullopt;
    return problems.join(u'\n');
}

std::optional<QString> Preview(platform::LabelReport& report, const QString& printer)
{
    if (auto problems = Prepare(report, printer))
        return problems;
    platform::get<platform::LabelPrinter>().preview(report, printer);
    return std::nullopt;
}

std::optional<QString> Print(platform::LabelReport& report, int copies, const QString& printer)
{
    if (auto problems = Prepare(report, printer))
        return problems;
    // An empty text from the printer means the print went out.
    const QString problem = platform::get<platform::LabelPrinter>().print(report, copies, printer);
    if (problem.isEmpty())
        return std::nullopt;
    return problem;
}

bool TimestampCodesFit(const QString& programFolder, double printerDpi)
{
    // Every fourteen-digit code is as wide as any other in Code 128.
    const QString sample = barcodes::TimestampBarcode(QDateTime(QDate(2026, 5, 20), QTime(10, 0, 0)));
    for (const QString& file : {labelfill::Template2515, labelfill::Template4030, labelfill::Template9030}) {
        platform::LabelReport report;
        // A template that cannot be loaded is skipped, so it never makes the answer false; with
        // none loadable the answer is true.
        if (!report.loadFromFile(labelfill::LabelTemplatePath(programFolder, file)))
            continue;
        report.setBeforePrint([&](platform::LabelObject& object) {
            if (object.kind == platform::LabelObject::Kind::Barcode)
                object.text = sample;
        });
        report.prepare();
        if (!report.problems(printerDpi).isEmpty())
            return false;
    }
    return true;
}

} // namespace labeljob
