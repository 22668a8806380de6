/*
 * Finds how long each step took in a tool's previous run. PreviousStepDurations splits this run's
 * folder into its stick and its own name. NewestOtherRun picks the newest sibling run folder that
 * holds a run.json, and ReadBeginning reads at most kStepHistoryBytes of that file. StepEvents
 * collects the tool and the step times from the SAX parser's events, and stops the parse at the
 * top-level "files" key.
 */
#include "record/step_history.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "record/record_format.h"
#include "record/record_view.h"

namespace {

using Json = nlohmann::json;

// A record is four levels deep; anything deeper is no record of ours.
constexpr int kMostDepth = 64;

// Takes the tool and each step's name and times straight from the parser's
// events, and stops at "files", which the record writes after its steps.
class StepEvents : public nlohmann::json_sax<Json> {
public:
    std::string tool;
    std::map<std::string, int64_t> durations;

    // Only string values are kept, so a step's name and times count only when written as strings.
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool string(string_t& value) override
    {
        // Depth 1 is inside the root object; depth 3 is inside one element of the "steps" array.
        if (depth_ == 1 && key_ == "tool")
            tool = value;
        else if (depth_ == 3 && in_steps_)
            step_[key_] = value;
        return true;
    }
    bool key(string_t& name) override
    {
        key_ = name;
        // False ends sax_parse at once with what was gathered so far kept; a "tool" written after
        // "files" is never seen, so such a record yields nothing.
        return !(depth_ == 1 && name == "files");
    }
    bool start_object(std::size_t) override { return Open(true); }
    bool start_array(std::size_t) override { return Open(false); }
    bool end_object() override { return Close(); }
    bool end_array() override { return Close(); }
    // A parse error, such as text cut off at the byte limit, keeps the steps already closed; a
    // step cut mid-object is dropped, since steps are kept only when they close.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override
    {
        return false;
    }

private:
    int depth_ = 0;
    bool in_steps_ = false;
    std::string key_;
    Json step_;

    bool Open(bool object)
    {
        if (depth_ == kMostDepth)
            return false;
        ++depth_;
        if (depth_ == 2)
            in_steps_ = !object && key_ == "steps";
        else if (depth_ == 3 && in_steps_)
            step_ = Json::object();
        return true;
    }
    bool Close()
    {
        if (depth_ == 3 && in_steps_)
            KeepStep();
        else if (depth_ == 2)
            in_steps_ = false;
        --depth_;
        return true;
    }
    void KeepStep()
    {
        int64_t started = 0;
        int64_t ended = 0;
        const std::string name = TextField(step_, "name");
        // A step missing its name or a time, or one ending before it started, is left out; emplace
        // keeps the first step of a name. Example: started 1000, ended 4500 gives 3500.
        if (!name.empty() && TimeField(step_, "started", &started) &&
            TimeField(step_, "ended", &ended) && ended >= started)
            durations.emplace(name, ended - started);
    }
};

// The newest run folder of `tool` in `stick` but `own` that holds a
// run.json; "" when there is none.
std::string NewestOtherRun(const std::string& stick, const std::string& tool,
                           const std::string& own)
{
    DIR* folder = opendir(stick.c_str());
    if (folder == nullptr)
        return "";
    std::string newest;
    const std::string prefix = tool + "_";
    while (const struct dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        struct stat status;
        // The digit parts of run folder names have the same length, so comparing names as text
        // orders them by their numbers; a name not above the current newest is skipped before any
        // stat.
        if (name == own || name.compare(0, prefix.size(), prefix) != 0 || !IsRunFolderName(name) ||
            name <= newest)
            continue;
        const std::string record = name + "/" + kRecordFile;
        // The record only has to exist; AT_SYMLINK_NOFOLLOW looks at the entry itself, not at a
        // link's target.
        if (fstatat(dirfd(folder), record.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
            newest = name;
    }
    closedir(folder);
    return newest;
}

// The first `most` bytes of a regular file; "" for anything else.
std::string ReadBeginning(const std::string& path, size_t most)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO; O_NOFOLLOW refuses a link as the last path
    // component.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return "";
    std::string text;
    struct stat status;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        char piece[65536];
        ssize_t got;
        // Reads 64 KiB pieces until `most` bytes, end of file or a failed read; 4 MiB takes at
        // most 64 reads.
        while (text.size() < most &&
               (got = read(fd, piece, std::min(sizeof piece, most - text.size()))) > 0)
            text.append(piece, static_cast<size_t>(got));
    }
    close(fd);
    return text;
}

}  // namespace

std::map<std::string, int64_t> StepDurationsOfRecord(const std::string& text,
                                                     const std::string& tool)
{
    StepEvents events;
    Json::sax_parse(text, &events);
    // A record of another tool gives nothing, even when its steps were read.
    if (events.tool != tool)
        return {};
    return std::move(events.durations);
}

std::map<std::string, int64_t> PreviousStepDurations(const std::string& run_folder,
                                                     const std::string& tool)
{
    const size_t slash = run_folder.rfind('/');
    // Example: "usb/autolog_X" gives stick "usb" and own "autolog_X"; a bare name searches ".";
    // "/autolog_X" gives an empty stick, searched as "/", and the record path still starts with
    // "/".
    const std::string stick = slash == std::string::npos ? "." : run_folder.substr(0, slash);
    const std::string own = slash == std::string::npos ? run_folder : run_folder.substr(slash + 1);
    const std::string previous = NewestOtherRun(stick.empty() ? "/" : stick, tool, own);
    if (previous.empty())
        return {};
    const std::string record = stick + "/" + previous + "/" + kRecordFile;
    return StepDurationsOfRecord(ReadBeginning(record, kStepHistoryBytes), tool);
}
