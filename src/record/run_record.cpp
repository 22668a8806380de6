#include "record/run_record.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "frame/stick_files.h"
#include "frame/stick_write.h"
#include "frame/unit_identity.h"
#include "frame/util_log.h"
#include "frame/vin_capture.h"
#include "frame/work_counters.h"
#include "platform/stop_signal.h"
#include "record/failure_lines.h"
#include "record/folder_digests.h"
#include "record/index_page.h"
#include "record/joined_text.h"
#include "record/record_files.h"
#include "transfer/sha256.h"

namespace {

// Fields in the order docs/run-record.md gives them, for a reader.
using json = nlohmann::ordered_json;

// A step keeps this many of its failure lines; the rest are counted.
constexpr size_t kLinesKept = 20;
constexpr size_t kRunLinesKept = 50;

struct StepRecord {
    std::string name;
    int64_t started = -1;
    int64_t ended = -1;
    bool failed = false;
    bool timed_out = false;
    std::vector<std::string> lines;
    size_t lines_left_out = 0;
};

// A cycle's failed steps are kept as numbers of names the run keeps once
// (RunState::cycle_step_names): every cycle fails much the same steps, and
// a run of thousands of cycles keeps a cycle in a few dozen bytes.
struct CycleRecord {
    int number = 0;
    int64_t started = -1;
    int64_t ended = -1;
    std::vector<uint16_t> failed;
    std::string text;  // its entry of run.json, made once the cycle ended
};

struct RotationRecord {
    int64_t at;
    std::string from;
    std::string to;
};

struct RunState {
    bool begun = false;
    std::string tool;
    std::string folder;
    std::string folder_name;
    std::string log_file;  // empty: standard output
    int64_t started = 0;
    std::thread::id thread;  // the one that runs the steps
    std::vector<StepRecord> steps;
    std::vector<StepRecord> previous_steps;  // autolog: the cycle before the latest
    int current = -1;  // the step running now
    std::vector<std::string> lines;
    size_t lines_left_out = 0;
    bool autolog = false;
    int period = 0;
    std::vector<CycleRecord> cycles;
    std::vector<std::string> cycle_step_names;  // what CycleRecord::failed numbers
    std::vector<RotationRecord> rotations;
    bool ending_noted = false;
    RunEnding noted = RunEnding::kCompleted;
    int signal = 0;
    bool final = false;  // the record of the run's end was asked for
    RunEnding final_ending = RunEnding::kRunning;
    int64_t final_at = -1;
    std::unique_ptr<FolderDigests> digests;
    // The last record's list of files (of run.json) and its manifest,
    // bounded by the folder: the next record takes over their room and
    // copies what did not change (autolog writes one every cycle).
    JoinedText record_files;
    JoinedText manifest;
};

std::mutex g_record_lock;
RunState g_run;
bool g_paused = false;
std::vector<std::string> g_arguments;

void KeepLine(std::vector<std::string>& lines, size_t& left_out, size_t most, const char* line)
{
    if (lines.size() < most)
        lines.emplace_back(line);
    else
        ++left_out;
}

void NoteEndingLocked(RunEnding ending, int signal)
{
    if (g_run.ending_noted)
        return;
    g_run.ending_noted = true;
    g_run.noted = ending;
    g_run.signal = signal;
}

// Every message of the utility log passes here; only failure lines stay,
// with the step that was running on the thread that runs the steps.
void ObserveLogLine(const char* message)
{
    const LineKind kind = ClassifyLogLine(message);
    if (kind == LineKind::kProgress)
        return;
    std::lock_guard<std::mutex> hold(g_record_lock);
    if (strncmp(message, "Entered to exit", 15) == 0)
        NoteEndingLocked(RunEnding::kStickPulled, 0);
    const bool in_step = std::this_thread::get_id() == g_run.thread && g_run.current >= 0;
    if (!in_step || kind == LineKind::kEndsRun) {
        KeepLine(g_run.lines, g_run.lines_left_out, kRunLinesKept, message);
        return;
    }
    StepRecord& step = g_run.steps[static_cast<size_t>(g_run.current)];
    KeepLine(step.lines, step.lines_left_out, kLinesKept, message);
    if (kind == LineKind::kTimedOut)
        step.timed_out = true;
    else
        step.failed = true;
}

StepOutcome OutcomeOf(const StepRecord& step)
{
    if (step.started < 0)
        return StepOutcome::kSkipped;
    if (step.timed_out)
        return StepOutcome::kTimedOut;
    // A step that never ended was cut short by what ended the run.
    if (step.failed || step.ended < 0)
        return StepOutcome::kFailed;
    return StepOutcome::kDone;
}

json TimeOrNull(int64_t ms)
{
    return ms < 0 ? json(nullptr) : json(IsoUtc(ms));
}

json TextOrNull(const char* text)
{
    return text[0] == '\0' ? json(nullptr) : json(text);
}

json StepJson(const StepRecord& step)
{
    json entry = {{"name", step.name},
                  {"started", TimeOrNull(step.started)},
                  {"ended", TimeOrNull(step.ended)},
                  {"outcome", StepOutcomeText(OutcomeOf(step))},
                  {"lines", step.lines}};
    if (step.lines_left_out > 0)
        entry["lines_left_out"] = step.lines_left_out;
    return entry;
}

json CycleJson(const CycleRecord& cycle)
{
    json failed = json::array();
    for (uint16_t name : cycle.failed)
        failed.push_back(g_run.cycle_step_names[name]);
    return {{"number", cycle.number},
            {"started", TimeOrNull(cycle.started)},
            {"ended", TimeOrNull(cycle.ended)},
            {"failed", std::move(failed)}};
}

// run.json's "cycles" is joined from each cycle's text (RecordText) rather
// than made a document of thousands of cycles again at the end of every
// cycle; the record holds this in its place until then.
const char kCyclesPlaceholder[] = "cycles joined here";

void AddAutoLogFields(json& run)
{
    run["period"] = g_run.period;
    run["cycle_count"] = g_run.cycles.size();
    run["steps_cycle"] = g_run.cycles.empty() ? 0 : g_run.cycles.back().number;
    run["cycles"] = kCyclesPlaceholder;
    json rotations = json::array();
    for (const RotationRecord& r : g_run.rotations)
        rotations.push_back({{"at", IsoUtc(r.at)}, {"from", r.from}, {"to", r.to}});
    run["rotations"] = std::move(rotations);
}

// How the run ended, as recorded and with the exit status it ends with.
struct Ending {
    RunEnding ending;
    int exit_status;  // -1 while running
};

json ScreenshotJson(int folder_fd)
{
    struct stat status;
    if (fstatat(folder_fd, "screenshot.bmp", &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode))
        return nullptr;
    const int64_t ms = static_cast<int64_t>(status.st_mtim.tv_sec) * 1000 +
                       status.st_mtim.tv_nsec / 1000000;
    return {{"path", "screenshot.bmp"}, {"taken", IsoUtc(ms)}};
}

// The record without its list of files.
json RunJson(const Ending& end, int folder_fd)
{
    json steps = json::array();
    for (const StepRecord& step : g_run.steps)
        steps.push_back(StepJson(step));
    char vin[sizeof vinNum];
    CopyVin(vin);
    char esn[kUnitEsnSize];
    KnownUnitEsn(esn);
    const bool to_file = !g_run.log_file.empty();
    json run = {
        {"format", kRecordFormat},
        {"program", kProgramName},
        {"version", LT_VERSION},
        {"tool", g_run.tool},
        {"arguments", g_arguments},
        {"folder", g_run.folder_name},
        {"log", to_file ? json(g_run.log_file) : json(nullptr)},
        {"log_destination", to_file ? "file" : "standard output"},
        {"started", IsoUtc(g_run.started)},
        {"ended", IsoUtc(NowMs())},
        {"ending", RunEndingText(end.ending)},
        {"signal", g_run.signal != 0 ? json(g_run.signal) : json(nullptr)},
        {"exit_status", end.exit_status < 0 ? json(nullptr) : json(end.exit_status)},
        {"vin", TextOrNull(vin)},
        {"esn", TextOrNull(esn)},
        {"steps", std::move(steps)},
        {"lines", g_run.lines},
        {"screenshot", ScreenshotJson(folder_fd)},
    };
    if (g_run.lines_left_out > 0)
        run["lines_left_out"] = g_run.lines_left_out;
    if (g_run.autolog)
        AddAutoLogFields(run);
    return run;
}

std::string Dump(const json& document, int indent)
{
    // Lines from the unit may hold any bytes: they are shown, never refused.
    return document.dump(indent, ' ', false, json::error_handler_t::replace);
}

// A file's entry of "files", on one line.
std::string FileEntryText(const RecordedFile& file)
{
    json entry = json::object();
    PathToJson(file.path, entry);
    if (file.missing) {
        entry["missing"] = true;
    } else {
        entry["size"] = file.size;
        entry["sha256"] = file.sha256;
    }
    return Dump(entry, -1);
}

// The texts of `file`: those kept with it (`kept`), formatted again only
// when its digest changed, or for a file without kept texts `scratch`.
const FileTexts& TextsOf(const RecordedFile& file, FileTexts* kept, FileTexts& scratch)
{
    FileTexts& texts = kept != nullptr ? *kept : scratch;
    if (kept == nullptr || texts.for_digest != file.sha256) {
        texts.for_digest = file.sha256;
        texts.entry = FileEntryText(file);
        texts.manifest = file.missing ? "" : ManifestLine(file.path, file.sha256);
    }
    return texts;
}

// Joins `text` anew from every file of the listing and of `own` (files the
// record writes itself, which the listing leaves out; by path), in the order
// of their paths. A run of files whose versions (see Listing) are those
// their places had the last time is copied as it was; every other file is
// handed to `add` with its version (0 for `own`'s), the file and its kept
// texts (null for `own`'s).
template <typename Add>
const std::string& JoinFiles(JoinedText& text, const Listing& listing, const std::vector<RecordedFile>& own,
                             Add add)
{
    text.Begin();
    const std::vector<RecordedFile>& files = listing.files;
    size_t i = 0;
    const auto join_to = [&](size_t end) {
        while (i < end) {
            i += text.Reuse(&listing.versions[i], end - i);
            if (i < end) {
                add(listing.versions[i], files[i], listing.texts[i]);
                ++i;
            }
        }
    };
    const auto by_path = [](const RecordedFile& a, const RecordedFile& b) { return a.path < b.path; };
    for (const RecordedFile& mine : own) {
        join_to(std::lower_bound(files.begin() + i, files.end(), mine, by_path) - files.begin());
        add(0, mine, nullptr);
    }
    join_to(files.size());
    return text.End();
}

// The cycle's entry of run.json, on one line.
const std::string& CycleText(CycleRecord& cycle, std::string& scratch)
{
    if (!cycle.text.empty())
        return cycle.text;
    std::string& text = cycle.ended >= 0 ? cycle.text : scratch;
    text = Dump(CycleJson(cycle), -1);
    return text;
}

// Puts the cycles, one to a line, where the placeholder stands.
void JoinCycles(std::string& text)
{
    const std::string placeholder = std::string("\"cycles\": \"") + kCyclesPlaceholder + "\"";
    const size_t at = text.find(placeholder);
    if (at == std::string::npos)
        return;
    std::string cycles = "\"cycles\": [";
    std::string scratch;
    for (size_t i = 0; i < g_run.cycles.size(); ++i) {
        cycles += i == 0 ? "\n  " : ",\n  ";
        cycles += CycleText(g_run.cycles[i], scratch);
    }
    cycles += g_run.cycles.empty() ? "]" : "\n ]";
    text.replace(at, placeholder.size(), cycles);
}

// What the index page is made from: the record, with the cycles it shows
// (the latest ones, and the latest ones with failed steps) and the count
// of those with failed steps.
nlohmann::json PageInput(const json& run)
{
    nlohmann::json page(run);
    if (!g_run.autolog)
        return page;
    std::vector<const CycleRecord*> shown;
    size_t failed = 0, failed_shown = 0;
    for (size_t i = g_run.cycles.size(); i-- > 0;) {
        const CycleRecord& cycle = g_run.cycles[i];
        const bool has_failed = !cycle.failed.empty();
        failed += has_failed ? 1 : 0;
        const bool latest = g_run.cycles.size() - i <= kPageCycleBars;
        if (latest || (has_failed && failed_shown < kPageFailedCycles))
            shown.push_back(&cycle);
        failed_shown += has_failed ? 1 : 0;
    }
    nlohmann::json cycles = nlohmann::json::array();
    for (auto cycle = shown.rbegin(); cycle != shown.rend(); ++cycle)
        cycles.push_back(nlohmann::json(CycleJson(**cycle)));
    page["cycles"] = std::move(cycles);
    page["cycles_with_failed_steps"] = failed;
    return page;
}

// run.json in three parts, written one after the other: the record up to
// its list of files, the list, and what closes both.
struct RecordText {
    std::string head;
    const std::string* list;
    const char* tail;
};

// run.json: the record, its files one to a line. Every entry is the
// library's text of it, kept from the listing before when the file did not
// change; only the joining of the list is done here, and a stretch of files
// as they were the last time is copied whole. The list is kept for the next
// record; the rest, which grows with autolog's cycles, is not.
RecordText MakeRecordText(const json& run, const Listing& listing, const std::vector<RecordedFile>& own)
{
    JoinedText& files = g_run.record_files;
    FileTexts scratch;
    RecordText text;
    text.list = &JoinFiles(files, listing, own, [&files, &scratch](uint64_t version, const RecordedFile& file,
                                                                   FileTexts* kept) {
        files.Add(version, files.Pieces() == 0 ? "\n  " : ",\n  ", TextsOf(file, kept, scratch).entry);
    });
    text.head = Dump(run, 1);
    JoinCycles(text.head);
    text.head.erase(text.head.size() - 2);  // the closing "\n}"
    text.head += ",\n \"files\": [";
    text.tail = text.list->empty() ? "]\n}\n" : "\n ]\n}\n";
    return text;
}

// The manifest: every file of the folder, run.json among them, by path.
const std::string& ManifestText(const Listing& listing, const std::vector<RecordedFile>& own)
{
    JoinedText& lines = g_run.manifest;
    FileTexts scratch;
    return JoinFiles(lines, listing, own, [&lines, &scratch](uint64_t version, const RecordedFile& file, FileTexts* kept) {
        lines.Add(version, "", TextsOf(file, kept, scratch).manifest);
    });
}

// A file the record writes itself, its text `parts` one after the other, as
// its listing shows it.
RecordedFile WrittenFile(const char* name, std::initializer_list<std::string_view> parts)
{
    RecordedFile file;
    file.path = name;
    Sha256 sha;
    for (std::string_view part : parts) {
        file.size += part.size();
        sha.Update(part.data(), part.size());
    }
    char hex[kSha256TextSize];
    sha.FinishHex(hex);
    file.sha256 = hex;
    return file;
}

// The names at the top of the folder that the record itself writes.
std::set<std::string> RecordNames()
{
    return {kIndexPageFile,
            kRecordFile,
            kManifestFile,
            TemporaryRecordName(kIndexPageFile),
            TemporaryRecordName(kRecordFile),
            TemporaryRecordName(kManifestFile)};
}

// The page, run.json, then the manifest: each covers what comes before it.
// 0, or -1 with errno set.
int WriteRecordInto(int folder_fd, const Ending& end)
{
    // The record of the run's end, the one the desk is left with, asks for
    // the status of every file rather than trust the news of a watch: a
    // file can change without its folder hearing of it (written through a
    // second name elsewhere).
    const Listing& listing = g_run.digests->List(folder_fd, RecordNames(), end.ending != RunEnding::kRunning);
    const json run = RunJson(end, folder_fd);
    RecordFiles files(folder_fd);
    const std::string page = RenderIndexPage(PageInput(run), listing.files);
    if (files.Write(kIndexPageFile, {page}) != 0)
        return -1;
    std::vector<RecordedFile> own = {WrittenFile(kIndexPageFile, {page})};
    const RecordText record = MakeRecordText(run, listing, own);
    if (files.Write(kRecordFile, {record.head, *record.list, record.tail}) != 0)
        return -1;
    own.push_back(WrittenFile(kRecordFile, {record.head, *record.list, record.tail}));
    if (files.Write(kManifestFile, {ManifestText(listing, own)}) != 0)
        return -1;
    return files.Commit();
}

// One try; -1 with errno set when the record could not be written, 1 when
// the output folder is gone (with the stick, most likely): then there is
// nowhere to write it and nothing more to say.
int TryWriteRecord(const Ending& end)
{
    const int folder_fd =
        open(g_run.folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder_fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? 1 : -1;
    const int result = WriteRecordInto(folder_fd, end);
    const int cause = errno;
    close(folder_fd);
    errno = cause;
    return result;
}

void WriteRecord(const Ending& end, bool quiet)
{
    std::unique_lock<std::mutex> hold(g_record_lock);
    if (!g_run.begun || g_paused)
        return;
    if (TryWriteRecord(end) >= 0 || quiet)
        return;
    const int cause = errno;
    hold.unlock();
    if (cause != ENOSPC)
        UtilLog("Run record not written: %s\n", strerror(cause));
    EndRunIfStickFull(cause);
}

std::vector<ProgressStep> ProgressStepsOf(const std::vector<StepRecord>& steps)
{
    std::vector<ProgressStep> shown;
    shown.reserve(steps.size());
    for (const StepRecord& step : steps)
        shown.push_back(ProgressStep{step.name, step.started, step.ended});
    return shown;
}

void ReadCycleProgress(RunProgress* view)
{
    const std::vector<CycleRecord>& cycles = g_run.cycles;
    view->cycle = cycles.empty() ? 0 : cycles.back().number;
    view->first_cycle_started = cycles.empty() ? -1 : cycles.front().started;
    view->cycle_started = cycles.empty() ? -1 : cycles.back().started;
    view->cycle_ended = cycles.empty() ? -1 : cycles.back().ended;
    view->last_cycle_ms = -1;
    for (auto cycle = cycles.rbegin(); cycle != cycles.rend(); ++cycle) {
        if (cycle->ended >= 0) {
            view->last_cycle_ms = cycle->ended - cycle->started;
            break;
        }
    }
}

}  // namespace

void RecordCommandLine(int argc, char** argv)
{
    g_arguments.assign(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
}

void BeginRunRecord(const char* tool, const char* folder, const char* log_file)
{
    {
        std::lock_guard<std::mutex> hold(g_record_lock);
        g_run = RunState();
        g_run.begun = true;
        g_run.tool = tool;
        g_run.folder = folder;
        const char* slash = strrchr(folder, '/');
        g_run.folder_name = slash != nullptr ? slash + 1 : folder;
        g_run.log_file = log_file != nullptr ? log_file : "";
        g_run.started = NowMs();
        g_run.thread = std::this_thread::get_id();
        g_run.digests = std::make_unique<FolderDigests>(folder);
    }
    KeepStickFileNotes(true);
    SetLogObserver(ObserveLogLine);
}

bool RunRecordBegun()
{
    std::lock_guard<std::mutex> hold(g_record_lock);
    return g_run.begun;
}

void RecordPlannedStep(const char* name)
{
    std::lock_guard<std::mutex> hold(g_record_lock);
    g_run.steps.emplace_back();
    g_run.steps.back().name = name;
}

void RecordStepStarted(const char* name)
{
    std::lock_guard<std::mutex> hold(g_record_lock);
    size_t at = g_run.current < 0 ? 0 : static_cast<size_t>(g_run.current) + 1;
    while (at < g_run.steps.size() && (g_run.steps[at].name != name || g_run.steps[at].started >= 0))
        ++at;
    if (at == g_run.steps.size()) {
        g_run.steps.emplace_back();
        g_run.steps.back().name = name;
    }
    g_run.current = static_cast<int>(at);
    g_run.steps[at].started = NowMs();
    ResetStepWork();
}

void RecordStepEnded()
{
    std::lock_guard<std::mutex> hold(g_record_lock);
    if (g_run.current < 0)
        return;
    StepRecord& step = g_run.steps[static_cast<size_t>(g_run.current)];
    step.ended = NowMs();
    // A stop cut the step short: whatever it did was not all of it.
    if (StopRequested())
        step.failed = true;
    g_run.current = -1;
}

void RecordStepFailure(const char* line)
{
    std::lock_guard<std::mutex> hold(g_record_lock);
    if (g_run.current < 0)
        return;
    StepRecord& step = g_run.steps[static_cast<size_t>(g_run.current)];
    KeepLine(step.lines, step.lines_left_out, kLinesKept, line);
    step.failed = true;
}

void RecordPeriod(int seconds)
{
    std::lock_guard<std::mutex> hold(g_record_lock);
    g_run.autolog = true;
    g_run.period = seconds;
}

void RecordCycleStarted()
{
    std::lock_guard<std::mutex> hold(g_record_lock);
    g_run.autolog = true;
    g_run.previous_steps = std::move(g_run.steps);
    g_run.steps.clear();
    g_run.current = -1;
    CycleRecord cycle;
    cycle.number = static_cast<int>(g_run.cycles.size()) + 1;
    cycle.started = NowMs();
    g_run.cycles.push_back(cycle);
}

namespace {

// The number of `name` among the names the cycles' failed steps are kept by.
uint16_t CycleStepNameNumber(const std::string& name)
{
    std::vector<std::string>& names = g_run.cycle_step_names;
    const auto found = std::find(names.begin(), names.end(), name);
    if (found != names.end())
        return static_cast<uint16_t>(found - names.begin());
    names.push_back(name);
    return static_cast<uint16_t>(names.size() - 1);
}

}  // namespace

void RecordCycleEnded()
{
    std::lock_guard<std::mutex> hold(g_record_lock);
    if (g_run.cycles.empty())
        return;
    CycleRecord& cycle = g_run.cycles.back();
    cycle.ended = NowMs();
    for (const StepRecord& step : g_run.steps) {
        const StepOutcome outcome = OutcomeOf(step);
        if (outcome == StepOutcome::kFailed || outcome == StepOutcome::kTimedOut)
            cycle.failed.push_back(CycleStepNameNumber(step.name));
    }
    cycle.failed.shrink_to_fit();
}

void RecordRotation(const char* from, const char* to)
{
    std::lock_guard<std::mutex> hold(g_record_lock);
    g_run.rotations.push_back(RotationRecord{NowMs(), from, to});
}

void NoteRunEnding(RunEnding ending, int signal)
{
    std::lock_guard<std::mutex> hold(g_record_lock);
    NoteEndingLocked(ending, signal);
}

void WriteRunningRecord()
{
    WriteRecord(Ending{RunEnding::kRunning, -1}, false);
}

void WriteFinalRecord(RunEnding ending, int exit_status, bool quiet)
{
    {
        std::lock_guard<std::mutex> hold(g_record_lock);
        if (g_run.ending_noted && ending != RunEnding::kStickFull)
            ending = g_run.noted;
        g_run.final = true;
        g_run.final_ending = ending;
        g_run.final_at = NowMs();
    }
    WriteRecord(Ending{ending, exit_status}, quiet);
}

bool ReadRunProgress(RunProgress* view, bool wait)
{
    std::unique_lock<std::mutex> hold(g_record_lock, std::defer_lock);
    if (wait)
        hold.lock();
    else if (!hold.try_lock())
        return false;
    view->begun = g_run.begun;
    view->tool = g_run.tool;
    view->folder = g_run.folder;
    view->started = g_run.started;
    view->steps = ProgressStepsOf(g_run.steps);
    view->current = g_run.current;
    view->autolog = g_run.autolog;
    view->period = g_run.period;
    view->previous_cycle_steps = ProgressStepsOf(g_run.previous_steps);
    ReadCycleProgress(view);
    view->ended = g_run.final;
    view->ending = g_run.final_ending;
    view->ended_at = g_run.final_at;
    return true;
}

void PauseRunRecord(bool paused)
{
    std::lock_guard<std::mutex> hold(g_record_lock);
    g_paused = paused;
}

size_t RecordedDigestsKept()
{
    std::lock_guard<std::mutex> hold(g_record_lock);
    return g_run.digests != nullptr ? g_run.digests->Kept() : 0;
}

size_t RecordedFilesLooked()
{
    std::lock_guard<std::mutex> hold(g_record_lock);
    return g_run.digests != nullptr ? g_run.digests->Looked() : 0;
}

void ResetRunRecord()
{
    SetLogObserver(nullptr);
    KeepStickFileNotes(false);
    std::lock_guard<std::mutex> hold(g_record_lock);
    g_run = RunState();
}
