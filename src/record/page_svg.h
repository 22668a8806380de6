#ifndef LOGTRAWLER_RECORD_PAGE_SVG_H
#define LOGTRAWLER_RECORD_PAGE_SVG_H

// The pieces of the index page's inline SVG charts. Coordinates are whole
// units of a picture 1000 wide, which the page scales to its width.

#include <cstdint>
#include <string>

// Maps values from..to onto start..start + length (a negative length runs
// upwards, as a chart's height does). With nothing to map (to < from) every
// value lands at start.
class SvgScale {
public:
    SvgScale(int64_t from, int64_t to, int start, int length);
    int At(int64_t value) const;
    bool Empty() const { return to_ < from_; }
    int64_t From() const { return from_; }
    int64_t To() const { return to_; }

private:
    int64_t from_, to_;
    int start_, length_;
};

// The opening tag of a chart with its text for readers that do not see it.
std::string SvgOpen(int width, int height, const char* label);
std::string SvgRect(int x, int y, int width, int height);
// The opening tag of a text; its content and "</text>" follow.
std::string SvgText(int x, int y, const char* anchor = "start", const char* css_class = nullptr);
std::string SvgLine(int x1, int y1, int x2, int y2, const char* css_class);

// Grid lines from `top` to `bottom` at round times since the scale's
// start, labelled above the top ("+30.0 s").
std::string SvgTimeAxis(const SvgScale& scale, int top, int bottom);

// A round step (1, 2 or 5 times a power of ten milliseconds, or whole
// minutes and hours) that cuts `span` into at most `most` parts.
int64_t RoundStep(int64_t span, int most);

#endif
