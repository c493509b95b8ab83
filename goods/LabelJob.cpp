#include "goods/LabelJob.h"

#include "goods/LabelFill.h"
#include "platform/Platform.h"

namespace labeljob {

std::optional<QString> Load(platform::LabelReport& report, const QString& programFolder, const QString& file)
{
    report.clear();
    if (report.loadFromFile(LabelTemplatePath(programFolder, file)))
        return std::nullopt;
    return report.errorText();
}

std::optional<QString> Prepare(platform::LabelReport& report, const QString& printer)
{
    report.prepare();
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
    const QString problem = platform::get<platform::LabelPrinter>().print(report, copies, printer);
    if (problem.isEmpty())
        return std::nullopt;
    return problem;
}

} // namespace labeljob
