#ifndef LOGTRAWLER_TESTS_RECORD_PAGE_DOM_H
#define LOGTRAWLER_TESTS_RECORD_PAGE_DOM_H

// An index page read back as a document tree (libxml2's HTML parser), for
// the tests and the browser check to ask what a reader would see: which
// elements and attributes the page has and what text they hold.

#include <string>
#include <vector>

typedef struct _xmlDoc xmlDoc;

namespace lt_test {

class PageDom {
public:
    explicit PageDom(const std::string& html);
    virtual ~PageDom();
    PageDom(const PageDom&) = delete;
    PageDom& operator=(const PageDom&) = delete;

    bool Parsed() const { return doc_ != nullptr; }
    // The text content of every node the XPath expression selects (an
    // attribute's value for an attribute), in document order.
    std::vector<std::string> Texts(const std::string& xpath) const;
    // The names of the nodes it selects.
    std::vector<std::string> Names(const std::string& xpath) const;
    size_t Count(const std::string& xpath) const { return Names(xpath).size(); }
    // The one text it selects; "" when it selects none or several.
    std::string Text(const std::string& xpath) const;

private:
    template <typename Fn>
    void Visit(const std::string& xpath, Fn fn) const;

    xmlDoc* doc_;
};

// The elements ("<img>") and attributes ("onerror=") of the page that the
// index page never writes: whatever came from a name or a line.
std::vector<std::string> ForeignNodes(const PageDom& page);

// The text a name shows on the page: a byte that is no part of well-formed
// UTF-8 as U+FFFD, a control character as its picture (U+2400 + the byte).
std::string ShownName(const std::string& bytes);

// A relative URL's path with its percent escapes undone.
std::string DecodedHref(const std::string& href);

}  // namespace lt_test

#endif
