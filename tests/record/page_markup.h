#ifndef LOGTRAWLER_TESTS_RECORD_PAGE_MARKUP_H
#define LOGTRAWLER_TESTS_RECORD_PAGE_MARKUP_H

// What the index page itself is made of, for the tests, the browser check
// and the fuzz target: an element or attribute beyond these would have come
// from a name or a line. Names as an HTML parser gives them, in lower case.

#include <strings.h>
#include <string>

namespace lt_test {

inline constexpr const char* kPageElements[] = {
    "html", "head", "meta", "title", "style", "body", "header", "h1", "h2", "h3", "p", "span",
    "dl", "dt", "dd", "section", "table", "thead", "tbody", "tfoot", "tr", "th", "td", "a",
    "code", "small", "i", "figure", "figcaption", "img", "svg", "g", "rect", "line", "text",
    "path", "script"};

// The page's script adds tabindex to the headers it sorts.
inline constexpr const char* kPageAttributes[] = {
    "lang", "charset", "http-equiv", "content", "name", "id", "class", "href", "src", "alt",
    "colspan", "data-v", "xmlns", "viewbox", "width", "height", "role", "aria-label", "x", "y",
    "x1", "y1", "x2", "y2", "text-anchor", "d", "tabindex"};

template <size_t N>
bool IsOneOf(const char* const (&names)[N], const std::string& name)
{
    for (const char* entry : names) {
        if (strcasecmp(name.c_str(), entry) == 0)
            return true;
    }
    return false;
}

}  // namespace lt_test

#endif
