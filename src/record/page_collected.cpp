// What a run collected, on the index page: per top folder of the output
// folder its file count and total size and its largest files, each a link
// with its size and the start of its digest. It runs at the end of every
// autolog cycle over folders of tens of thousands of files, so it reads the
// list once for the sums and once more for the largest files of each folder
// (keeping only as many as it shows), and keeps the page to a few hundred
// rows whatever the count.
#include <algorithm>
#include <map>
#include <utility>

#include "record/html_text.h"
#include "record/page_sections.h"
#include "record/record_format.h"

namespace {

constexpr size_t kMaxFolders = 100;
constexpr size_t kMaxFileRows = 300;
constexpr size_t kMaxRowsPerFolder = 100;
constexpr size_t kDigestShown = 16;

struct Folder {
    std::string name;  // "" for the files at the top
    uint64_t count = 0;
    uint64_t bytes = 0;
    uint64_t missing = 0;
    // Where its files are in the list: [first, end) stretches, one for a
    // folder below the top (the list is sorted by path), one per file for
    // the files at the top, which lie between the folders.
    std::vector<std::pair<size_t, size_t>> stretches;
    size_t rows = 0;  // how many of them the page shows
};

void AddStretch(Folder& folder, const std::vector<RecordedFile>& files, size_t first, size_t end)
{
    for (size_t i = first; i < end; ++i) {
        ++folder.count;
        folder.bytes += files[i].size;
        folder.missing += files[i].missing ? 1 : 0;
    }
    if (!folder.stretches.empty() && folder.stretches.back().second == first)
        folder.stretches.back().second = end;
    else
        folder.stretches.emplace_back(first, end);
}

// The files by top folder, in the folders' byte order. The list comes
// sorted by path, so a folder's files come together, and where they end is
// found by halving, without reading every path.
std::vector<Folder> SumFolders(const std::vector<RecordedFile>& files)
{
    std::map<std::string, Folder> folders;
    for (size_t i = 0; i < files.size();) {
        const std::string& path = files[i].path;
        const size_t slash = path.find('/');
        if (slash == std::string::npos) {
            // The page cannot show its own size and digest: they are known
            // only once it is written.
            if (path != kIndexPageFile)
                AddStretch(folders[""], files, i, i + 1);
            ++i;
            continue;
        }
        // Past the folder: the first path that sorts after its name and
        // slash, whatever follows them.
        std::string past = path.substr(0, slash + 1);
        past.back() = '/' + 1;
        const size_t end = static_cast<size_t>(
            std::partition_point(files.begin() + static_cast<long>(i) + 1, files.end(),
                                 [&past](const RecordedFile& file) { return file.path < past; }) -
            files.begin());
        Folder& folder = folders[path.substr(0, slash)];
        folder.name = path.substr(0, slash);
        AddStretch(folder, files, i, end);
        i = end;
    }
    std::vector<Folder> sums;
    sums.reserve(folders.size());
    for (auto& entry : folders)
        sums.push_back(std::move(entry.second));
    return sums;
}

// Shares the rows out: a small folder shows all its files, a large one as
// many as the rest leaves, at most kMaxRowsPerFolder.
void ShareRows(std::vector<Folder>& folders, size_t shown)
{
    std::vector<Folder*> by_count;
    for (size_t i = 0; i < shown; ++i)
        by_count.push_back(&folders[i]);
    std::sort(by_count.begin(), by_count.end(),
              [](const Folder* a, const Folder* b) { return a->count < b->count; });
    size_t budget = kMaxFileRows;
    for (size_t i = 0; i < by_count.size(); ++i) {
        const size_t share = budget / (by_count.size() - i);
        by_count[i]->rows = std::min({static_cast<size_t>(by_count[i]->count), share, kMaxRowsPerFolder});
        budget -= by_count[i]->rows;
    }
}

void AppendFolderName(std::string& out, const Folder& folder)
{
    if (folder.name.empty()) {
        out += "<i>top level</i>";
        return;
    }
    AppendText(out, folder.name);
    out += "/";
}

void AppendSizeCell(std::string& out, uint64_t bytes)
{
    out += "<td class=\"n\" data-v=\"" + std::to_string(bytes) + "\">" + BytesText(bytes) + "</td>";
}

void AppendCountCell(std::string& out, uint64_t count)
{
    out += "<td class=\"n\" data-v=\"" + std::to_string(count) + "\">" + CountText(count) + "</td>";
}

}  // namespace

namespace {

void AppendFileRow(std::string& out, const RecordedFile& file)
{
    out += "<tr><td>";
    AppendFileLink(out, file.path);
    out += "</td>";
    AppendSizeCell(out, file.size);
    if (file.missing)
        out += "<td class=\"note\">gone before it was hashed</td></tr>\n";
    else if (IsSha256Hex(file.sha256))
        out += "<td><code>" + file.sha256.substr(0, kDigestShown) + "</code></td></tr>\n";
    else
        out += "<td class=\"note\">no digest</td></tr>\n";
}

// The folder's `rows` largest files, largest first (by path among equals):
// those kept in a heap whose top is the smallest of them.
std::vector<size_t> LargestFiles(const Folder& folder, const std::vector<RecordedFile>& files)
{
    const auto larger = [&files](size_t a, size_t b) {
        return files[a].size != files[b].size ? files[a].size > files[b].size
                                              : files[a].path < files[b].path;
    };
    std::vector<size_t> largest;
    largest.reserve(folder.rows);
    for (const auto& stretch : folder.stretches) {
        for (size_t i = stretch.first; i < stretch.second && folder.rows > 0; ++i) {
            if (largest.size() < folder.rows) {
                largest.push_back(i);
                std::push_heap(largest.begin(), largest.end(), larger);
            } else if (larger(i, largest.front())) {
                std::pop_heap(largest.begin(), largest.end(), larger);
                largest.back() = i;
                std::push_heap(largest.begin(), largest.end(), larger);
            }
        }
    }
    std::sort_heap(largest.begin(), largest.end(), larger);
    return largest;
}

// The folder's largest files and the rest summed.
void AppendFolderFiles(std::string& out, const Folder& folder, size_t number,
                       const std::vector<RecordedFile>& files)
{
    const std::vector<size_t> largest = LargestFiles(folder, files);
    out += "<h3 id=\"folder-" + std::to_string(number) + "\">";
    AppendFolderName(out, folder);
    out += " <small>" + CountOf(folder.count, "file") + ", " + BytesText(folder.bytes);
    if (folder.missing > 0)
        out += ", " + CountText(folder.missing) + " gone before they were hashed";
    out += "</small></h3>\n<table class=\"sortable\">\n<thead><tr><th>File</th><th class=\"n\">Size</th>"
           "<th>SHA-256 (start)</th></tr></thead>\n<tbody>\n";
    uint64_t shown_bytes = 0;
    for (size_t i : largest) {
        AppendFileRow(out, files[i]);
        shown_bytes += files[i].size;
    }
    out += "</tbody>\n<tfoot>\n";
    if (folder.count > folder.rows) {
        out += "<tr><td>" + CountOf(folder.count - folder.rows, "smaller file") + "</td>";
        AppendSizeCell(out, folder.bytes - shown_bytes);
        out += "<td></td></tr>\n";
    }
    out += "<tr><td>Folder total: " + CountOf(folder.count, "file") + "</td>";
    AppendSizeCell(out, folder.bytes);
    out += "<td></td></tr>\n</tfoot>\n</table>\n";
}

void AppendFolderTable(std::string& out, const std::vector<Folder>& folders, size_t shown)
{
    out += "<table id=\"folders\" class=\"sortable\">\n<thead><tr><th>Folder</th><th class=\"n\">Files</th>"
           "<th class=\"n\">Size</th></tr></thead>\n<tbody>\n";
    uint64_t count = 0, bytes = 0, rest_count = 0, rest_bytes = 0;
    for (size_t i = 0; i < folders.size(); ++i) {
        count += folders[i].count;
        bytes += folders[i].bytes;
        if (i >= shown) {
            rest_count += folders[i].count;
            rest_bytes += folders[i].bytes;
            continue;
        }
        out += "<tr><td><a href=\"#folder-" + std::to_string(i) + "\">";
        AppendFolderName(out, folders[i]);
        out += "</a></td>";
        AppendCountCell(out, folders[i].count);
        AppendSizeCell(out, folders[i].bytes);
        out += "</tr>\n";
    }
    out += "</tbody>\n<tfoot>\n";
    if (folders.size() > shown) {
        out += "<tr><td>" + CountOf(folders.size() - shown, "more folder") + "</td>";
        AppendCountCell(out, rest_count);
        AppendSizeCell(out, rest_bytes);
        out += "</tr>\n";
    }
    out += "<tr><td>Total</td>";
    AppendCountCell(out, count);
    AppendSizeCell(out, bytes);
    out += "</tr>\n</tfoot>\n</table>\n";
}

}  // namespace

void AppendCollected(std::string& out, const std::vector<RecordedFile>& files)
{
    out += "<section id=\"collected\">\n<h2>What was collected</h2>\n";
    std::vector<Folder> folders = SumFolders(files);
    if (folders.empty()) {
        out += "<p class=\"note\">The folder holds no files.</p>\n</section>\n";
        return;
    }
    // Beyond kMaxFolders the largest folders are shown, in name order.
    size_t shown = std::min(folders.size(), kMaxFolders);
    if (folders.size() > shown) {
        std::stable_sort(folders.begin(), folders.end(),
                         [](const Folder& a, const Folder& b) { return a.bytes > b.bytes; });
        std::sort(folders.begin(), folders.begin() + shown,
                  [](const Folder& a, const Folder& b) { return a.name < b.name; });
    }
    ShareRows(folders, shown);
    AppendFolderTable(out, folders, shown);
    for (size_t i = 0; i < shown; ++i)
        AppendFolderFiles(out, folders[i], i, files);
    out += "</section>\n";
}
