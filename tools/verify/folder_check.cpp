/*
 * Checks one run folder against its own record. The tree is listed first, and MANIFEST.sha256 and
 * run.json are read only if the listing shows them. run.json's files are then compared with the
 * manifest, every listed file is hashed, and every unlisted entry counts as not in the record.
 * Counts cover every file, the report's file list keeps only those not intact, and other faults go
 * to its Problems. Only a record whose ending is "running" lets a file count as grown.
 */
#include "verify/folder_check.h"

#include <cstdint>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "record/record_format.h"
#include "verify/folder_access.h"
#include "verify/folder_tree.h"
#include "verify/manifest_reader.h"
#include "verify/record_reader.h"
#include "verify/shown_name.h"

namespace {

using Listing = std::map<std::string, std::string>;  // path to SHA-256
using Recorded = std::map<std::string, const RecordedFile*>;

// The descriptor is closed whether or not the read succeeded, and a failure is reported as "name:
// why", for example "run.json: a FIFO".
bool ReadRecordFile(int folder_fd, const char* name, std::string* text, Problems* problems)
{
    std::string why;
    const int fd = OpenFileBeneath(folder_fd, name, &why);
    const bool read = fd >= 0 && ReadCappedFile(fd, kMaxRecordSize, text, &why);
    if (fd >= 0)
        close(fd);
    if (!read)
        problems->Add(std::string(name) + ": " + why);
    return read;
}

// False when the folder has no manifest that can be read.
bool LoadManifest(int folder_fd, const std::map<std::string, mode_t>& tree, Listing* manifest,
                  Problems* problems)
{
    std::string text;
    // Looking in the tree first gives an absent manifest its own line, kept apart from one that is
    // there but cannot be opened or read.
    if (tree.count(kManifestFile) == 0) {
        problems->Add("no MANIFEST.sha256: the run did not end in order");
        return false;
    }
    if (!ReadRecordFile(folder_fd, kManifestFile, &text, problems))
        return false;
    *manifest = ReadManifest(text, problems);
    return true;
}

RunRecord LoadRecord(int folder_fd, const std::map<std::string, mode_t>& tree, Problems* problems)
{
    std::string text;
    if (tree.count(kRecordFile) == 0) {
        problems->Add("no run.json");
        return RunRecord();
    }
    if (!ReadRecordFile(folder_fd, kRecordFile, &text, problems))
        return RunRecord();
    return ReadRunRecord(text, problems);
}

// The map points into record.files, so it is valid only while that record lives; for a path listed
// twice, the first entry is the one kept.
Recorded RecordedByPath(const RunRecord& record, Problems* problems)
{
    Recorded recorded;
    for (const RecordedFile& file : record.files) {
        if (!recorded.emplace(file.path, &file).second)
            problems->Add("run.json lists " + ShownName(file.path) + " again");
    }
    return recorded;
}

// run.json's files must be the manifest's, run.json itself aside: the same
// paths with the same digests.
void CompareRecordWithManifest(const Recorded& recorded, const Listing& manifest, Problems* problems)
{
    if (manifest.count(kRecordFile) == 0)
        problems->Add("MANIFEST.sha256 does not list run.json");
    for (const auto& [path, file] : recorded) {
        const auto listed = manifest.find(path);
        const std::string shown = ShownName(path);
        // A file run.json marks missing must be absent from the manifest, and a present one must
        // be listed with the same digest; the third test reaches listed->second only after the
        // second has ruled out end().
        if (file->missing && listed != manifest.end())
            problems->Add("run.json has " + shown + " vanish before it was hashed; the manifest lists it");
        else if (!file->missing && listed == manifest.end())
            problems->Add("run.json lists " + shown + "; the manifest does not");
        else if (!file->missing && listed->second != file->sha256)
            problems->Add("run.json and the manifest give " + shown + " different SHA-256s");
    }
    // run.json is skipped here because a record never lists itself; the check above covers it
    // instead.
    for (const auto& [path, sha256] : manifest) {
        if (path != kRecordFile && recorded.count(path) == 0)
            problems->Add("MANIFEST.sha256 lists " + ShownName(path) + "; run.json does not");
    }
}

// A file the manifest lists; `recorded` is its entry in a record written
// while autolog ran, when that entry agrees with the manifest, else null.
FileFinding CheckListedFile(int folder_fd, const std::string& path, const std::string& sha256,
                            const RecordedFile* recorded, std::vector<unsigned char>* buffer)
{
    // Starts as missing, so a file that cannot be opened or hashed returns missing with why filled
    // in by the callee.
    FileFinding finding{path, FileState::kMissing, ""};
    const int fd = OpenFileBeneath(folder_fd, path, &finding.why);
    if (fd < 0)
        return finding;
    FileDigest digest;
    // With no agreeing record the prefix is UINT64_MAX, which no file exceeds, so prefix_sha256
    // stays empty. With one, a file recorded at 1000 bytes that now has 1500 also gets the hash of
    // its first 1000 bytes.
    const bool hashed = HashFile(fd, recorded ? recorded->size : UINT64_MAX, buffer, &digest, &finding.why);
    close(fd);
    if (!hashed)
        return finding;
    const std::string now = std::to_string(digest.size) + " bytes";
    if (digest.sha256 == sha256) {
        finding.state = FileState::kIntact;
    } else if (recorded && digest.prefix_sha256 == sha256) {
        finding.state = FileState::kGrown;
        finding.why = std::to_string(recorded->size) + " bytes recorded, " + now + " now";
    } else {
        finding.state = FileState::kAltered;
        finding.why = "its SHA-256 is not the manifest's; " + now;
    }
    return finding;
}

// Every finding is counted under its state; intact files are not kept, so a large intact folder
// adds nothing to the list.
void AddFinding(FolderReport* report, FileFinding finding)
{
    ++report->counts[static_cast<size_t>(finding.state)];
    if (finding.state != FileState::kIntact)
        report->files.push_back(std::move(finding));
}

void CheckFiles(int folder_fd, const std::map<std::string, mode_t>& tree, const Listing& manifest,
                const Recorded* growing, std::vector<unsigned char>* buffer, FolderReport* report)
{
    for (const auto& [path, sha256] : manifest) {
        const RecordedFile* recorded = nullptr;
        // growing is non-null only for a running record, and an entry is used only when it is not
        // marked missing and its digest is the manifest's.
        if (growing) {
            const auto entry = growing->find(path);
            if (entry != growing->end() && !entry->second->missing && entry->second->sha256 == sha256)
                recorded = entry->second;
        }
        AddFinding(report, CheckListedFile(folder_fd, path, sha256, recorded, buffer));
    }
    // Every tree entry other than the manifest that it does not list; a non-regular entry gets its
    // kind as the why, for example "a FIFO".
    for (const auto& [path, type] : tree) {
        if (path != kManifestFile && manifest.count(path) == 0)
            AddFinding(report, {path, FileState::kNotInRecord, S_ISREG(type) ? "" : KindText(type)});
    }
}

// autolog's stop by a signal is how its run ends; the other tools end a
// whole run only by completing it.
bool EndsAWholeRun(const RunRecord& record)
{
    return record.read && (record.ending == RunEnding::kCompleted ||
                           (record.ending == RunEnding::kStoppedBySignal && record.tool == "autolog"));
}

}  // namespace

const char* FileStateText(FileState state)
{
    switch (state) {
    case FileState::kIntact: return "intact";
    case FileState::kGrown: return "grown";
    case FileState::kAltered: return "altered";
    case FileState::kMissing: return "missing";
    case FileState::kNotInRecord: return "not in the record";
    }
    return "altered";
}

// Incomplete outranks altered. Grown files never change the status, while any problem line makes
// it altered even when every file is intact.
int FolderStatus(const FolderReport& report)
{
    if (!report.complete)
        return kStatusIncomplete;
    const size_t changed = report.counts[static_cast<size_t>(FileState::kAltered)] +
                           report.counts[static_cast<size_t>(FileState::kMissing)] +
                           report.counts[static_cast<size_t>(FileState::kNotInRecord)];
    return changed > 0 || !report.problems.empty() ? kStatusAltered : kStatusIntact;
}

FolderReport CheckRunFolder(int folder_fd, const std::string& folder, std::vector<unsigned char>* buffer)
{
    FolderReport report;
    report.folder = folder;
    const std::map<std::string, mode_t> tree = ListTree(folder_fd, &report.problems);
    Listing manifest;
    report.has_manifest = LoadManifest(folder_fd, tree, &manifest, &report.problems);
    const RunRecord record = LoadRecord(folder_fd, tree, &report.problems);
    report.tool = record.tool;
    report.ending = record.ending_text;
    const Recorded recorded = RecordedByPath(record, &report.problems);
    if (report.has_manifest && record.has_files)
        CompareRecordWithManifest(recorded, manifest, &report.problems);
    // Files are checked even for an incomplete run. With no manifest the listing is empty, so
    // every tree entry, run.json included, counts as not in the record.
    const bool running = record.read && record.ending == RunEnding::kRunning;
    CheckFiles(folder_fd, tree, manifest, running ? &recorded : nullptr, buffer, &report);
    report.complete = report.has_manifest && EndsAWholeRun(record);
    return report;
}
