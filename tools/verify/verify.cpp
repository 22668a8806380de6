/*
 * Checks each folder named on the command line. A folder is opened following links and is taken as
 * a run folder when its real name looks like one or it holds the record or manifest file.
 * Otherwise it is treated as a stick's root, whose sorted entries are tested the same way without
 * following links. Every report goes through Verdicts, which prints text per folder or builds one
 * JSON document printed by Finish, and keeps the highest status; all checks share one byte buffer.
 */
#include "verify/verify.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "record/record_format.h"
#include "verify/check_report.h"
#include "verify/folder_access.h"
#include "verify/shown_name.h"

namespace {

// The FOLDERs named on the command line are opened as named, links and all.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// What the check found, printed as it goes unless the report is JSON.
class Verdicts {
public:
    // The folders array exists from the start, so the JSON always has it; without_runs is created
    // only by the first AddNoRun, since push_back on a null member turns it into an array.
    explicit Verdicts(const VerifyOptions& options) : options_(options), json_({{"folders", nlohmann::json::array()}}) {}

    void Add(const FolderReport& report)
    {
        Raise(FolderStatus(report));
        if (!options_.json)
            PrintFolderText(report, options_.verbose, stdout);
        else
            json_["folders"].push_back(FolderJson(report, options_.verbose));
        // Flushed after each folder so its report reaches a pipe before the next check starts.
        fflush(stdout);
    }
    void AddNoRun(const std::string& folder)
    {
        Raise(kStatusIncomplete);
        if (!options_.json)
            PrintNoRunText(folder, stdout);
        else
            json_["without_runs"].push_back(NoRunJson(folder));
    }
    // The status only ever rises, so the exit status is the worst seen.
    void Raise(int status) { status_ = std::max(status_, status); }
    int Finish()
    {
        if (options_.json) {
            json_["status"] = status_;
            // The replace handler puts U+FFFD in place of bytes that are not valid UTF-8 instead
            // of throwing, so raw names cannot stop the output.
            printf("%s\n", json_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
        }
        return status_;
    }

private:
    const VerifyOptions& options_;
    nlohmann::json json_;
    int status_ = kStatusIntact;
};

bool Holds(int folder_fd, const char* name)
{
    struct stat st;
    return fstatat(folder_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool IsRunFolder(int folder_fd, const std::string& name)
{
    // The name test comes first and can spare both fstatat calls; a link named like either file
    // counts, since it is not followed.
    return IsRunFolderName(name) || Holds(folder_fd, kRecordFile) || Holds(folder_fd, kManifestFile);
}

// The last component of the folder's real path ("." and "stick/" name one).
std::string FolderName(const std::string& folder)
{
    char real[PATH_MAX];
    // If realpath fails, the text as given is used, so "stick/" then yields an empty name.
    const std::string path = realpath(folder.c_str(), real) ? real : folder;
    return path.substr(path.find_last_of('/') + 1);
}

std::string Below(const std::string& folder, const std::string& name)
{
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::vector<std::string> SortedNames(int folder_fd)
{
    std::vector<std::string> names;
    // A fresh descriptor for "." is handed to fdopendir, so closedir closes only that one and
    // leaves folder_fd open for the caller.
    const int fd = openat(folder_fd, ".", kFolderFlags);
    DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
    if (dir == nullptr) {
        if (fd >= 0)
            close(fd);
        return names;
    }
    while (const struct dirent* entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// The report of a run folder that cannot be checked at all.
FolderReport Unchecked(const std::string& folder, const std::string& why)
{
    FolderReport report;
    report.folder = folder;
    report.problems.Add(why);
    return report;
}

// Checks every sub-folder of the stick's root that is a run folder; an
// entry named like one that is no folder (a link) is reported, never followed.
void CheckStickRoot(int root_fd, const std::string& root, std::vector<unsigned char>* buffer, Verdicts* verdicts)
{
    bool any = false;
    for (const std::string& name : SortedNames(root_fd)) {
        struct stat st;
        if (fstatat(root_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const std::string folder = Below(root, name);
        const bool is_folder = S_ISDIR(st.st_mode);
        const int fd = is_folder ? openat(root_fd, name.c_str(), kNoFollowFolderFlags) : -1;
        if (fd >= 0) {
            if (IsRunFolder(fd, name)) {
                verdicts->Add(CheckRunFolder(fd, folder, buffer));
                any = true;
            }
            close(fd);
        } else if (IsRunFolderName(name)) {
            verdicts->Add(Unchecked(folder, is_folder ? std::string("cannot be opened: ") + strerror(errno)
                                                      : std::string(KindText(st.st_mode)) + ", not a folder; not followed"));
            any = true;
        }
    }
    if (!any)
        verdicts->AddNoRun(root);
}

}  // namespace

int VerifyFolders(const std::vector<std::string>& folders, const VerifyOptions& options)
{
    Verdicts verdicts(options);
    std::vector<unsigned char> buffer;
    for (const std::string& folder : folders) {
        const int fd = folder.empty() ? -1 : open(folder.c_str(), kFolderFlags);
        if (fd < 0) {
            fprintf(stderr, "logtrawler-verify: %s: %s\n", ShownName(folder).c_str(),
                    folder.empty() ? "no folder named" : strerror(errno));
            // A FOLDER that cannot be opened raises the status to kStatusUsage, but the remaining
            // ones are still checked.
            verdicts.Raise(kStatusUsage);
            continue;
        }
        if (IsRunFolder(fd, FolderName(folder)))
            verdicts.Add(CheckRunFolder(fd, folder, &buffer));
        else
            CheckStickRoot(fd, folder, &buffer, &verdicts);
        close(fd);
    }
    return verdicts.Finish();
}
