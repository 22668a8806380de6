/*
 * Parses an index page with libxml2's HTML parser into the tree held in doc_ and answers XPath
 * questions about it. Every query goes through Visit, which evaluates the expression and hands
 * each selected node to a callback. Texts collects what those nodes hold, Names their names, and
 * Text narrows that to a single match. ForeignNodes checks every element and attribute name
 * against the page's own markup lists. ShownName and DecodedHref turn raw names and hrefs into
 * what a reader of the page sees.
 */
#include "page_dom.h"

#include <libxml/HTMLparser.h>
#include <libxml/xpath.h>

#include "page_markup.h"
#include "record/record_format.h"

namespace lt_test {

// Errors, warnings and network access are all turned off. A page libxml2 cannot read leaves doc_
// null, which Parsed reports and which makes every query select nothing.
PageDom::PageDom(const std::string& html)
    : doc_(htmlReadMemory(html.data(), static_cast<int>(html.size()), "index.html", "UTF-8",
                          HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET))
{
}

PageDom::~PageDom()
{
    if (doc_ != nullptr)
        xmlFreeDoc(doc_);
}

template <typename Fn>
void PageDom::Visit(const std::string& xpath, Fn fn) const
{
    if (doc_ == nullptr)
        return;
    xmlXPathContextPtr context = xmlXPathNewContext(doc_);
    xmlXPathObjectPtr found = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), context);
    // An invalid expression gives null, and a result that is not a node set has no nodesetval, so
    // in both cases fn is never called.
    if (found != nullptr && found->nodesetval != nullptr) {
        for (int i = 0; i < found->nodesetval->nodeNr; ++i)
            fn(found->nodesetval->nodeTab[i]);
    }
    xmlXPathFreeObject(found);
    xmlXPathFreeContext(context);
}

std::vector<std::string> PageDom::Texts(const std::string& xpath) const
{
    std::vector<std::string> texts;
    Visit(xpath, [&texts](xmlNodePtr node) {
        // xmlNodeGetContent returns a new copy, which is freed once it has been copied. For an
        // attribute that copy is its value; for an element it is all of its descendant text.
        xmlChar* content = xmlNodeGetContent(node);
        texts.push_back(content != nullptr ? reinterpret_cast<const char*>(content) : "");
        xmlFree(content);
    });
    return texts;
}

std::vector<std::string> PageDom::Names(const std::string& xpath) const
{
    std::vector<std::string> names;
    Visit(xpath, [&names](xmlNodePtr node) {
        names.push_back(node->name != nullptr ? reinterpret_cast<const char*>(node->name) : "");
    });
    return names;
}

std::string PageDom::Text(const std::string& xpath) const
{
    const std::vector<std::string> texts = Texts(xpath);
    // Two matches give "", just as no match does, so a caller cannot tell none from several.
    return texts.size() == 1 ? texts[0] : "";
}

std::vector<std::string> ForeignNodes(const PageDom& page)
{
    std::vector<std::string> foreign;
    for (const std::string& element : page.Names("//*")) {
        if (!IsOneOf(kPageElements, element))
            foreign.push_back("<" + element + ">");
    }
    // One entry is added for each occurrence, so an attribute that repeats on three elements is
    // reported three times.
    for (const std::string& attribute : page.Names("//@*")) {
        if (!IsOneOf(kPageAttributes, attribute))
            foreign.push_back(attribute + "=");
    }
    return foreign;
}

std::string ShownName(const std::string& bytes)
{
    std::string shown;
    for (size_t at = 0; at < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[at]);
        const size_t n = Utf8SequenceAt(bytes, at);
        if (c == 0x7F)
            shown += "\u2421";
        else if (c < 0x20)
            shown += std::string("\xE2\x90") + static_cast<char>(0x80 + c);  // U+2400 + c
        else if (n == 0)
            shown += "\uFFFD";
        else
            shown.append(bytes, at, n);
        at += n == 0 ? 1 : n;
    }
    return shown;
}

std::string DecodedHref(const std::string& href)
{
    std::string path;
    for (size_t i = 0; i < href.size(); ++i) {
        // A '%' is decoded only when two characters follow it: "a%41" gives "aA", while "a%4"
        // stays as it is.
        if (href[i] == '%' && i + 2 < href.size()) {
            path.push_back(static_cast<char>(std::stoi(href.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            path.push_back(href[i]);
        }
    }
    return path;
}

}  // namespace lt_test
