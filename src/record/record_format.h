#ifndef LOGTRAWLER_RECORD_RECORD_FORMAT_H
#define LOGTRAWLER_RECORD_RECORD_FORMAT_H

// What a run leaves in its output folder for the desk, as the tools write it
// and logtrawler-verify reads it: one definition for both sides. The fields
// of the run record are described in docs/run-record.md.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

constexpr char kRecordFile[] = "run.json";
constexpr char kManifestFile[] = "MANIFEST.sha256";
constexpr char kIndexPageFile[] = "index.html";
constexpr int kRecordFormat = 1;
constexpr char kProgramName[] = "logtrawler";

// How a run ended, as the record's "ending" names it. A record written while
// autolog still runs says "running".
enum class RunEnding { kRunning, kCompleted, kStickFull, kStoppedBySignal, kStickPulled, kAbnormal };
const char* RunEndingText(RunEnding ending);
// False for a text that names no ending.
bool ParseRunEnding(const std::string& text, RunEnding* ending);

// What became of one step of the run.
enum class StepOutcome { kDone, kFailed, kSkipped, kTimedOut };
const char* StepOutcomeText(StepOutcome outcome);

// Milliseconds since the epoch, and their UTC text with milliseconds:
// "2026-12-13T10:10:10.123Z".
int64_t NowMs();
std::string IsoUtc(int64_t ms);

// One line of the manifest, in the format of coreutils' sha256sum: the
// digest, two blanks and the path, "\n" at the end. A path holding a
// backslash, a line feed or a carriage return is written with those escaped
// ("\\", "\n", "\r") and the line starts with a backslash, as sha256sum does.
std::string ManifestLine(const std::string& path, const std::string& sha256_hex);

// Reads one manifest line (without its "\n") back into the path and the
// digest. False for anything sha256sum would not have written: a digest
// that is not 64 lowercase hex characters, a missing separator, an empty
// path or an escape that is not one of the three.
bool ParseManifestLine(const std::string& line, std::string* path, std::string* sha256_hex);

// Length of the UTF-8 sequence at `at` (1 to 4), or 0 when the bytes there
// are no well-formed sequence.
size_t Utf8SequenceAt(const std::string& bytes, size_t at);

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates), which is what a JSON text may hold as it is.
bool IsUtf8(const std::string& bytes);

// The bytes as text: every byte that is not part of a well-formed UTF-8
// sequence is shown as U+FFFD.
std::string ShownAsUtf8(const std::string& bytes);
// The bytes in lowercase hex, two digits each.
std::string HexOfBytes(const std::string& bytes);

// A path in a record entry: "path" holds it as text; a name that is not
// UTF-8 has its invalid bytes shown as U+FFFD there and its exact bytes in
// "path_hex", so that nothing of it is lost.
template <typename Json>
void PathToJson(const std::string& path, Json& entry)
{
    if (IsUtf8(path)) {
        entry["path"] = path;
        return;
    }
    entry["path"] = ShownAsUtf8(path);
    entry["path_hex"] = HexOfBytes(path);
}
// The exact path of an entry; false when the entry has no usable path.
bool PathFromJson(const nlohmann::json& entry, std::string* path);

// 64 lowercase hex characters.
bool IsSha256Hex(const std::string& text);

// True for a relative path whose every part names an entry inside the
// folder it is relative to: not absolute, no empty part, no "." or "..".
bool IsPathInsideFolder(const std::string& path);

// The five tools, as their output folders and records name them.
constexpr const char* kToolNames[] = {"paramlog", "interlog", "fastdevlog", "fulldevlog", "autolog"};
bool IsToolName(const std::string& text);

// True for the name a run gives its output folder: the tool's name, "_" and
// the 14 digits of the UTC time it began ("fastdevlog_20261213101010").
bool IsRunFolderName(const std::string& name);

// Length of the well-formed UTF-8 sequence at byte `at` of `bytes` (1 to 4),
// or 0 when the bytes there are none.
size_t Utf8SequenceLength(const std::string& bytes, size_t at);

#endif
