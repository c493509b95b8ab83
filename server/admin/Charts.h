#pragma once

#include "server/Amount.h"

#include <string>
#include <vector>

namespace kovora::server::console {

// A bar chart as an SVG element drawn by the server: one bar per value (negative values as no
// bar), the label of every `labelEvery`-th bar below it, the largest value named at the top.
// Labels are escaped; the picture scales to the width of its box.
std::string barChart(const std::vector<Amount>& values, const std::vector<std::string>& labels,
                     int labelEvery, const std::string& caption);

} // namespace kovora::server::console
