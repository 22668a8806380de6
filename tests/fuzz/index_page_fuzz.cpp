// The index page from any record and any file names: it is made whatever
// the record holds, and nothing of the input becomes markup or a link that
// leaves the folder. The input is a JSON text, a NUL, then file names
// separated by NULs.
#include <cstdint>
#include <string>
#include <vector>

#include "../record/page_markup.h"
#include "fuzz_unit.h"
#include "record/index_page.h"

namespace {

const char kDoctype[] = "<!DOCTYPE html>";

// The tag at `at` ("<name attribute=\"value\" ...>" or "</name>") is one
// of the page's own with only the page's own attributes, every value
// quoted; its end is stored in `end`.
bool IsPageTag(const std::string& page, size_t at, size_t* end)
{
    size_t i = at + 1;
    const bool closing = i < page.size() && page[i] == '/';
    i += closing ? 1 : 0;
    size_t name_end = page.find_first_of(" >", i);
    if (name_end == std::string::npos)
        return false;
    const std::string name = page.substr(i, name_end - i);
    if (!lt_test::IsOneOf(lt_test::kPageElements, name))
        return false;
    for (i = name_end; i < page.size() && page[i] == ' ';) {
        const size_t equals = page.find('=', i + 1);
        if (equals == std::string::npos || equals + 1 >= page.size() || page[equals + 1] != '"' ||
            !lt_test::IsOneOf(lt_test::kPageAttributes, page.substr(i + 1, equals - i - 1)))
            return false;
        const size_t quote = page.find('"', equals + 2);
        if (quote == std::string::npos)
            return false;
        i = quote + 1;
    }
    if (i < page.size() && page[i] == '/')
        ++i;
    *end = i;
    return i < page.size() && page[i] == '>';
}

// After the doctype, every "<" opens or closes one of the page's own tags.
bool OnlyPageTags(const std::string& page)
{
    size_t end = sizeof kDoctype - 1;
    for (size_t at = page.find('<', end); at != std::string::npos; at = page.find('<', end)) {
        if (!IsPageTag(page, at, &end))
            return false;
    }
    return true;
}

// Every link and image is a folder anchor or a relative path of
// unreserved characters and percent escapes.
bool OnlyFolderLinks(const std::string& page)
{
    for (const char* attribute : {" href=\"", " src=\""}) {
        const std::string key = attribute;
        for (size_t at = page.find(key); at != std::string::npos; at = page.find(key, at + 1)) {
            const size_t start = at + key.size();
            const size_t end = page.find('"', start);
            const std::string url = page.substr(start, end - start);
            const bool anchor = url.compare(0, 8, "#folder-") == 0;
            if (end == std::string::npos || url.empty() || (!anchor && url[0] == '/') ||
                url.find_first_not_of(anchor ? "#folder-0123456789"
                                             : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                               "0123456789-._~/%") != std::string::npos)
                return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t end = input.find('\0');
    const nlohmann::json run = nlohmann::json::parse(input.substr(0, end), nullptr, false);
    std::vector<RecordedFile> files;
    for (size_t at = end; at != std::string::npos && at < input.size();) {
        const size_t next = input.find('\0', at + 1);
        RecordedFile file;
        file.path = input.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        file.size = file.path.size() * 4093u;
        file.missing = file.path.size() % 5 == 0;
        files.push_back(file);
        at = next;
    }
    const std::string page = RenderIndexPage(run.is_discarded() ? nlohmann::json() : run, files);
    lt_fuzz::Check(page.compare(0, sizeof kDoctype - 1, kDoctype) == 0, "the page is an HTML5 page");
    lt_fuzz::Check(OnlyPageTags(page), "every tag of the page is the page's own");
    lt_fuzz::Check(OnlyFolderLinks(page), "every link stays inside the folder");
    return 0;
}
