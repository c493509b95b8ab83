/*
 * Builds an SVG bar chart as one string. The largest value scales every bar into a fixed plot
 * area, and each value gets an equal slot across the width. Every bar carries a tooltip title with
 * its label and amount, while only every labelEvery-th bar also gets a label under the axis.
 */
#include "server/admin/Charts.h"

#include <kainjow/mustache.hpp>

#include <algorithm>
#include <cstdio>

namespace kovora::server::console {

std::string barChart(const std::vector<Amount>& values, const std::vector<std::string>& labels,
                     int labelEvery, const std::string& caption)
{
    constexpr int kWidth = 480;
    constexpr int kHeight = 220;
    constexpr int kTop = 24;
    constexpr int kBottom = 24;
    const int plot = kHeight - kTop - kBottom;
    // Held at 1 or more, so an empty list, or values that are all zero or negative, divide by 1
    // rather than 0.
    const Amount largest =
        std::max<Amount>(1, values.empty() ? 1 : *std::max_element(values.begin(), values.end()));
    // Room on both sides for the first and last labels, which are centred under their bars.
    constexpr int kSide = 20;
    // With 10 values, the 440 units between the side margins give slots of 44.0. Each bar is 70%
    // of its slot wide and starts 15% into it.
    const double slot =
        static_cast<double>(kWidth - 2 * kSide) / static_cast<double>(std::max<size_t>(1, values.size()));
    std::string svg = "<svg class=\"chart\" viewBox=\"0 0 " + std::to_string(kWidth) + " " +
                      std::to_string(kHeight) + "\" role=\"img\" aria-label=\"" +
                      kainjow::mustache::html_escape(caption) + "\" xmlns=\"http://www.w3.org/2000/svg\">";
    svg += "<text x=\"4\" y=\"18\" class=\"axis\">" + kainjow::mustache::html_escape(caption) + " 最高 " +
           formatAmount(largest) + " 元</text>";
    svg += "<line x1=\"0\" y1=\"" + std::to_string(kTop + plot) + "\" x2=\"" + std::to_string(kWidth) +
           "\" y2=\"" + std::to_string(kTop + plot) + "\" class=\"base\"/>";
    char buf[256];
    for (size_t i = 0; i < values.size(); ++i) {
        const double x = kSide + static_cast<double>(i) * slot;
        const Amount v = std::max<Amount>(0, values[i]);
        // The plot is 172 high (220 - 24 - 24). With largest 500 and a value of 250, the bar is 86
        // high and runs from y 110 down to the baseline at 196.
        const double h = static_cast<double>(plot) * static_cast<double>(v) / static_cast<double>(largest);
        std::snprintf(buf, sizeof buf,
                      "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" class=\"bar\">",
                      x + slot * 0.15, kTop + plot - h, slot * 0.7, h);
        svg += buf;
        svg += "<title>" + kainjow::mustache::html_escape(i < labels.size() ? labels[i] : std::string()) +
               ": " + formatAmount(values[i]) + " 元</title></rect>";
        // A labelEvery of 0 or less shows no axis labels at all. A bar without a label still gets
        // a title, with empty text before the amount.
        if (labelEvery > 0 && i % static_cast<size_t>(labelEvery) == 0 && i < labels.size()) {
            std::snprintf(buf, sizeof buf, "<text x=\"%.1f\" y=\"%d\" class=\"axis\" text-anchor=\"middle\">",
                          x + slot / 2, kHeight - 5);
            svg += buf;
            svg += kainjow::mustache::html_escape(labels[i]) + "</text>";
        }
    }
    svg += "</svg>";
    return svg;
}

} // namespace kovora::server::console
