// render_page: writes the index page of an output folder from the run
// record in it, the way a tool ends its run, for pages made outside a run
// (the browser check's sample runs).
//
//   render_page FOLDER
//
// Reads FOLDER/run.json, lists every regular file of the folder tree but
// run.json, MANIFEST.sha256 and index.html with its size and SHA-256, and
// writes FOLDER/index.html under a temporary name, flushed, then renamed.
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/whole_write.h"
#include "record/index_page.h"
#include "record/record_format.h"
#include "reliability/unit_tree.h"
#include "transfer/sha256.h"

namespace {

bool HashFile(const std::string& path, std::string* hex)
{
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    Sha256 digest;
    static char buffer[1 << 16];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        digest.Update(buffer, static_cast<size_t>(got));
    close(fd);
    char text[kSha256TextSize];
    if (got < 0 || !digest.FinishHex(text))
        return false;
    *hex = text;
    return true;
}

bool IsRecordFile(const std::string& relative)
{
    return relative == kRecordFile || relative == kManifestFile || relative == kIndexPageFile;
}

// Every regular file of the folder tree, with its size and digest.
std::vector<RecordedFile> ListFiles(const std::string& folder)
{
    std::vector<RecordedFile> files;
    for (const std::string& path : lt_test::WalkOrder(folder)) {
        struct stat info;
        if (IsRecordFile(path) || lstat((folder + "/" + path).c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        RecordedFile file;
        file.path = path;
        file.size = static_cast<uint64_t>(info.st_size);
        file.missing = !HashFile(folder + "/" + path, &file.sha256);
        files.push_back(file);
    }
    std::sort(files.begin(), files.end(),
              [](const RecordedFile& a, const RecordedFile& b) { return a.path < b.path; });
    return files;
}

bool WritePage(const std::string& folder, const std::string& page)
{
    const std::string temporary = folder + "/.index.html.tmp";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool written = WriteFully(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size()) &&
                         fsync(fd) == 0;
    if (close(fd) != 0 || !written)
        return false;
    return rename(temporary.c_str(), (folder + "/" + kIndexPageFile).c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: render_page FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::ifstream record(folder + "/" + kRecordFile);
    const nlohmann::json run = nlohmann::json::parse(record, nullptr, false);
    if (!record.is_open() || run.is_discarded()) {
        fprintf(stderr, "render_page: %s/%s is no JSON record\n", folder.c_str(), kRecordFile);
        return 1;
    }
    if (!WritePage(folder, RenderIndexPage(run, ListFiles(folder)))) {
        perror("render_page: index.html");
        return 1;
    }
    return 0;
}
