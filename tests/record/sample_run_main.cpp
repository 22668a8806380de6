// sample_run: lays out an output folder as a run described by a crafted
// record would have left it, for render_page and the browser check.
//
//   sample_run RECORD FOLDER [--many N]
//
// Makes FOLDER and in it every file the record's "files" lists (exact
// names, "path_hex" included) with its size, the screenshot the record
// names as the unit simulator's test picture, and the log; with --many, N
// more files in logs/many/. Writes the record without "files" as
// FOLDER/run.json: render_page lists the folder itself.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "collectors/screenshot.h"
#include "platform/whole_write.h"
#include "record/record_format.h"
#include "sim_picture.h"

namespace {

bool MakeParents(const std::string& folder, const std::string& path)
{
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        if (mkdir((folder + "/" + path.substr(0, slash)).c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// Makes the file at `path` in the folder, its parents too, and has `fill`
// write its content.
bool WriteSample(const std::string& folder, const std::string& path, const std::function<bool(int)>& fill)
{
    if (!MakeParents(folder, path))
        return false;
    const int fd = open((folder + "/" + path).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool written = fill(fd);
    return close(fd) == 0 && written;
}

// `size` bytes of text lines.
std::function<bool(int)> Filler(uint64_t size)
{
    return [size](int fd) {
        const std::string line = "logtrawler sample file\n";
        std::string data;
        while (data.size() < size)
            data += line;
        data.resize(size);
        return WriteFully(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    };
}

// The screen as the screenshot collector writes it, of the simulator's test
// picture.
bool TestPicture(int fd)
{
    std::vector<unsigned char> pixels(kScreenBytes);
    FillTestPicture(pixels.data(), pixels.size());
    return WriteBmpHeader(static_cast<uint32_t>(54 + kScreenBytes), fd) == 54 &&
           WriteFully(fd, pixels.data(), pixels.size()) == static_cast<ssize_t>(pixels.size());
}

bool WriteFiles(const nlohmann::json& run, const std::string& folder)
{
    std::string screenshot;
    if (run.contains("screenshot") && run["screenshot"].is_object())
        PathFromJson(run["screenshot"], &screenshot);
    for (const nlohmann::json& entry : run.value("files", nlohmann::json::array())) {
        std::string path;
        if (!PathFromJson(entry, &path) || entry.value("missing", false))
            continue;
        const uint64_t size = entry.value("size", uint64_t{0});
        if (!WriteSample(folder, path, path == screenshot ? std::function<bool(int)>(TestPicture) : Filler(size))) {
            perror(path.c_str());
            return false;
        }
    }
    return true;
}

bool WriteMany(const std::string& folder, long count)
{
    for (long i = 0; i < count; ++i) {
        char name[64];
        snprintf(name, sizeof name, "logs/many/file_%05ld.log", i);
        if (!WriteSample(folder, name, Filler(static_cast<uint64_t>(i * 7919 % 6000 + 1))))
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && !(argc == 5 && std::string(argv[3]) == "--many")) {
        fprintf(stderr, "usage: sample_run RECORD FOLDER [--many N]\n");
        return 2;
    }
    std::ifstream input(argv[1]);
    nlohmann::json run = nlohmann::json::parse(input, nullptr, false);
    const std::string folder = argv[2];
    if (!input.is_open() || !run.is_object()) {
        fprintf(stderr, "sample_run: %s is no JSON record\n", argv[1]);
        return 1;
    }
    if ((mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) || !WriteFiles(run, folder) ||
        (argc == 5 && !WriteMany(folder, atol(argv[4]))))
        return 1;
    run.erase("files");
    std::ofstream(folder + "/" + kRecordFile) << run.dump(1) << "\n";
    return 0;
}
