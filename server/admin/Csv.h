#pragma once

// Comma-separated values as spreadsheets write and read them (RFC 4180): fields with a comma, a
// quote or a line break are quoted, quotes doubled. A field that a spreadsheet would take for a
// formula (starting with = + - @) is written with a leading apostrophe.

#include <string>
#include <vector>

namespace kovora::server::console::csv {

// The byte order mark that makes spreadsheet programs read the file as UTF-8.
inline const std::string kBom = "\xEF\xBB\xBF";

// One line, ending in CRLF.
std::string row(const std::vector<std::string>& fields);
// The rows of a text (a leading byte order mark is skipped; CRLF or LF line ends).
std::vector<std::vector<std::string>> parse(const std::string& text);

} // namespace kovora::server::console::csv
