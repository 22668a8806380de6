// logtrawler-verify's readers over any bytes, taken as a manifest, as
// run.json and as a name: what they hand on is only what a run could have
// written, and a name is never shown with a byte that steers a terminal.
#include <cstdint>
#include <string>

#include "fuzz_unit.h"
#include "record/record_format.h"
#include "verify/folder_access.h"
#include "verify/manifest_reader.h"
#include "verify/record_reader.h"
#include "verify/shown_name.h"

namespace {

void CheckManifest(const std::string& text)
{
    Problems problems;
    const auto files = ReadManifest(text, &problems);
    // Rebuilding the whole line and finding it in the input shows that each path and digest come
    // from one line, not pieced together from several.
    for (const auto& [path, sha256] : files) {
        lt_fuzz::Check(IsPathInsideFolder(path), "a manifest path stays inside the folder");
        lt_fuzz::Check(IsSha256Hex(sha256), "a manifest digest is 64 lowercase hex");
        lt_fuzz::Check(text.find(ManifestLine(path, sha256)) != std::string::npos,
                       "a path and digest come from one whole line sha256sum writes");
    }
    // The bound on problem lines holds however many bad lines the input has.
    lt_fuzz::Check(problems.lines().size() <= Problems::kMaxLines, "problem lines are bounded");
}

void CheckRecord(const std::string& text)
{
    Problems problems;
    const RunRecord record = ReadRunRecord(text, &problems);
    // A record that was read must name a tool, and its ending text must parse to the same ending
    // it carries. One that was not read must record a problem.
    if (record.read) {
        RunEnding ending;
        lt_fuzz::Check(IsToolName(record.tool), "a record read names a tool");
        lt_fuzz::Check(ParseRunEnding(record.ending_text, &ending) && ending == record.ending,
                       "a record read names its ending");
    } else {
        lt_fuzz::Check(!problems.empty(), "a record not read says why");
    }
    for (const RecordedFile& file : record.files) {
        lt_fuzz::Check(!file.path.empty(), "a recorded file has a path");
        // A file marked missing needs no digest.
        lt_fuzz::Check(file.missing || IsSha256Hex(file.sha256), "a recorded file has its digest");
    }
}

void CheckShown(const std::string& name)
{
    const std::string shown = ShownName(name);
    lt_fuzz::Check(IsUtf8(shown), "a shown name is UTF-8");
    for (size_t i = 0; i < shown.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(shown[i]);
        lt_fuzz::Check(c >= 0x20 && c != 0x7f, "a shown name holds no C0 control or DEL");
        // Within valid UTF-8, 0xc2 followed by a byte below 0xa0 encodes U+0080 to U+009F.
        // "\xc2\x85", for example, must not appear.
        lt_fuzz::Check(c != 0xc2 || i + 1 == shown.size() || static_cast<unsigned char>(shown[i + 1]) >= 0xa0,
                       "a shown name holds no C1 control");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The same bytes are tried as a manifest, as a run record and as a name.
    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckManifest(text);
    CheckRecord(text);
    CheckShown(text);
    return 0;
}
