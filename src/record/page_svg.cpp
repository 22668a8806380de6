/*
 * Builds the text of the index page's inline SVG charts. SvgScale maps a value range, such as
 * milliseconds, onto picture coordinates, and the Svg* functions format single tags at those
 * coordinates. SvgTimeAxis combines them: RoundStep chooses the grid spacing, and the scale places
 * each line.
 */
#include "record/page_svg.h"

#include <cstdio>
#include <cstring>

#include "record/html_text.h"

SvgScale::SvgScale(int64_t from, int64_t to, int start, int length)
    : from_(from), to_(to), start_(start), length_(length)
{
}

int SvgScale::At(int64_t value) const
{
    if (to_ <= from_)
        return start_;
    const double share = static_cast<double>(value - from_) / static_cast<double>(to_ - from_);
    // Rounds to the nearest unit, with the half step taken in the direction the length runs. With
    // from 0, to 1000, start 300 and length 600, the value 250 gives a share of 0.25 and lands at
    // 450.
    return start_ + static_cast<int>(share * length_ + (length_ < 0 ? -0.5 : 0.5));
}

std::string SvgOpen(int width, int height, const char* label)
{
    char text[200];
    snprintf(text, sizeof text,
             "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 %d %d\" width=\"%d\" "
             "height=\"%d\" role=\"img\" aria-label=\"%s\">\n",
             width, height, width, height, label);
    return text;
}

std::string SvgRect(int x, int y, int width, int height)
{
    char text[96];
    snprintf(text, sizeof text, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\"/>", x, y, width,
             height);
    return text;
}

std::string SvgText(int x, int y, const char* anchor, const char* css_class)
{
    std::string opening = "<text x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\"";
    // SVG anchors text at its start by default, so the attribute is written only for other
    // anchors.
    if (strcmp(anchor, "start") != 0)
        opening += std::string(" text-anchor=\"") + anchor + "\"";
    if (css_class != nullptr)
        opening += std::string(" class=\"") + css_class + "\"";
    return opening + ">";
}

std::string SvgLine(int x1, int y1, int x2, int y2, const char* css_class)
{
    char text[128];
    snprintf(text, sizeof text, "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" class=\"%s\"/>", x1,
             y1, x2, y2, css_class);
    return text;
}

int64_t RoundStep(int64_t span, int most)
{
    static const int64_t steps[] = {
        1,     2,     5,      10,     20,     50,      100,     200,     500,     1000,
        2000,  5000,  10000,  15000,  30000,  60000,   120000,  300000,  600000,  900000,
        1800000, 3600000, 7200000, 10800000, 21600000, 43200000, 86400000};
    for (int64_t step : steps) {
        // Takes the first step in the table that cuts span into fewer than most parts. A span of
        // 60000 with most 8 gives 12 parts at 5000 and 6 at 10000, so the step is 10000.
        if (span / step < most)
            return step;
    }
    // A span too long for the table doubles the table's largest step until the count falls below
    // most.
    int64_t step = steps[sizeof steps / sizeof steps[0] - 1];
    while (span / step >= most)
        step *= 2;
    return step;
}

std::string SvgTimeAxis(const SvgScale& scale, int top, int bottom)
{
    std::string out;
    if (scale.Empty())
        return out;
    const int64_t step = RoundStep(scale.To() - scale.From(), 8);
    // A line falls on the scale's end only when a whole number of steps reaches it exactly.
    for (int64_t at = 0; scale.From() + at <= scale.To(); at += step) {
        const int x = scale.At(scale.From() + at);
        out += SvgLine(x, top, x, bottom, "grid");
        out += SvgText(x, top - 6, "middle", "note");
        out += at == 0 ? std::string("0") : "+" + DurationText(at);
        out += "</text>\n";
    }
    return out;
}
