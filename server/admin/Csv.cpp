/*
 * Turns fields into CSV lines and CSV text back into rows. row guards fields that a spreadsheet
 * would read as formulas, then quotes a field only when it holds a comma, a quote, a CR or an LF.
 * parse walks the text once, with a flag for being inside quotes, and splits on commas and line
 * ends found outside quotes. parse undoes the quoting but keeps the apostrophe that row adds.
 */
#include "server/admin/Csv.h"

namespace kovora::server::console::csv {

std::string row(const std::vector<std::string>& fields)
{
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += ',';
        std::string field = fields[i];
        // A negative amount is a number, not a formula.
        const bool number =
            !field.empty() && field[0] == '-' && field.find_first_not_of("-0123456789.") == std::string::npos;
        if (!field.empty() && !number &&
            (field[0] == '=' || field[0] == '+' || field[0] == '-' || field[0] == '@'))
            field.insert(0, 1, '\'');
        if (field.find_first_of(",\"\r\n") == std::string::npos) {
            line += field;
            continue;
        }
        line += '"';
        for (char ch : field) {
            if (ch == '"')
                line += '"';
            line += ch;
        }
        line += '"';
    }
    line += "\r\n";
    return line;
}

std::vector<std::vector<std::string>> parse(const std::string& text)
{
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    // any marks that the current row has text. A last line without a line end still becomes a row,
    // and a text ending in a line break adds no empty row after it.
    bool any = false;
    size_t i = text.compare(0, kBom.size(), kBom) == 0 ? kBom.size() : 0;
    for (; i < text.size(); ++i) {
        const char ch = text[i];
        any = true;
        if (quoted) {
            // Inside quotes, a doubled quote stands for one quote character; a single quote closes
            // the quoting. A line break inside quotes stays in the field.
            if (ch == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (ch == '"') {
                quoted = false;
            } else {
                field += ch;
            }
        } else if (ch == '"') {
            quoted = true;
        } else if (ch == ',') {
            fields.push_back(std::move(field));
            field.clear();
        } else if (ch == '\n' || ch == '\r') {
            if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            fields.push_back(std::move(field));
            field.clear();
            rows.push_back(std::move(fields));
            fields.clear();
            any = false;
        } else {
            field += ch;
        }
    }
    if (any) {
        fields.push_back(std::move(field));
        rows.push_back(std::move(fields));
    }
    return rows;
}

} // namespace kovora::server::console::csv
