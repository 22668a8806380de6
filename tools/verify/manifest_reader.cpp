/*
 * Turns MANIFEST.sha256 text into a map of path to digest, one line at a time. A faulty line is
 * reported with its 1-based number and skipped.
 */
#include "verify/manifest_reader.h"

#include "record/record_format.h"
#include "verify/folder_access.h"
#include "verify/shown_name.h"

namespace {

std::string LineLabel(size_t number)
{
    return std::string(kManifestFile) + ": line " + std::to_string(number);
}

}  // namespace

std::map<std::string, std::string> ReadManifest(const std::string& text, Problems* problems)
{
    std::map<std::string, std::string> files;
    std::string previous, path, sha256;
    size_t number = 0;
    // Empty text gives an empty map and no problem; only lines ended by a line feed are ever
    // parsed.
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        ++number;
        if (end == std::string::npos) {
            problems->Add(LineLabel(number) + " has no line feed: the manifest is cut short; the line is not used");
            break;
        }
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!ParseManifestLine(line, &path, &sha256)) {
            problems->Add(LineLabel(number) + " is not a line sha256sum writes");
            continue;
        }
        if (!IsPathInsideFolder(path)) {
            problems->Add(LineLabel(number) + " names " + ShownName(path) + ", a path outside the folder");
            continue;
        }
        // A repeated path keeps its first digest. The repeat is skipped before the order test, so
        // it is not also reported out of order.
        if (!files.emplace(path, sha256).second) {
            problems->Add(LineLabel(number) + " names " + ShownName(path) + " again");
            continue;
        }
        // Compares with the last accepted path, since skipped lines do not move previous. For "b"
        // then "a", "a" is reported out of order and becomes previous.
        if (path < previous)
            problems->Add(LineLabel(number) + " names " + ShownName(path) + " out of order");
        previous = path;
    }
    return files;
}
