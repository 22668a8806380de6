// page_check: checks what a browser made of an index page (scripts/browser-
// check runs it over Chromium's --dump-dom output and net logs).
//
//   page_check FOLDER SCRIPTED_DOM UNSCRIPTED_DOM [NET_LOG...]
//
// FOLDER holds the page's run.json and files. Both DOMs (one rendered with
// JavaScript on, one with it off) must show the run's ending, the counts of
// its steps, every step's name and the screenshot the record names; hold
// no element or attribute the page does not write itself (so none came
// from a name) and one script, the page's own, which ran only in the first;
// and link only files of the folder, each shown by its name. A net log
// must show no request of the page's: a file:// page loads its files
// without the network, so any request there is one it should not make.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "page_dom.h"
#include "reliability/unit_tree.h"

namespace {

using lt_test::PageDom;

struct Problems {
    std::string where;
    std::vector<std::string> found;
    void Add(const std::string& problem) { found.push_back(where + ": " + problem); }
};

std::string ReadWhole(const std::string& path)
{
    std::ifstream input(path);
    std::stringstream text;
    text << input.rdbuf();
    return text.str();
}

bool IsFile(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string Text(const nlohmann::json& object, const char* key)
{
    return object.is_object() && object.contains(key) && object[key].is_string()
               ? object[key].get<std::string>()
               : "";
}

void CheckTop(const PageDom& page, const nlohmann::json& run, Problems& problems)
{
    const std::string ending = Text(run, "ending").empty() ? "unknown" : Text(run, "ending");
    if (page.Text("//*[@id='ending']") != ending)
        problems.Add("the ending shown is '" + page.Text("//*[@id='ending']") + "', not '" + ending + "'");
    const char* const outcomes[] = {"done", "failed", "skipped", "timed out"};
    std::vector<std::string> counts;
    for (const char* outcome : outcomes) {
        size_t count = 0;
        for (const nlohmann::json& step : run.value("steps", nlohmann::json::array()))
            count += Text(step, "outcome") == outcome ? 1 : 0;
        counts.push_back(std::to_string(count) + " " + outcome);
    }
    std::vector<std::string> shown = page.Texts("//*[@id='counts']/span");
    shown.resize(4);
    if (shown != counts)
        problems.Add("the step counts shown are not " + counts[0] + ", " + counts[1] + ", " + counts[2] +
                     ", " + counts[3]);
    const std::vector<std::string> rows = page.Texts("//section[@id='timeline']//g/title");
    const nlohmann::json steps = run.value("steps", nlohmann::json::array());
    for (size_t i = 0; i < steps.size(); ++i) {
        const std::string name = lt_test::ShownName(Text(steps[i], "name"));
        if (i >= rows.size() || rows[i].compare(0, name.size() + 2, name + ": ") != 0)
            problems.Add("step " + std::to_string(i + 1) + " '" + name + "' is not in the timeline");
    }
}

void CheckScreenshot(const PageDom& page, const nlohmann::json& run, const std::string& folder,
                     Problems& problems)
{
    const std::vector<std::string> sources = page.Texts("//section[@id='screenshot']//img/@src");
    const nlohmann::json shot = run.value("screenshot", nlohmann::json());
    if (!shot.is_object()) {
        if (!sources.empty())
            problems.Add("a screenshot is shown that the run did not take");
        return;
    }
    if (sources.size() != 1 || lt_test::DecodedHref(sources[0]) != Text(shot, "path"))
        problems.Add("the screenshot element does not show " + Text(shot, "path"));
    else if (!IsFile(folder + "/" + lt_test::DecodedHref(sources[0])))
        problems.Add("the screenshot " + sources[0] + " is not in the folder");
}

void CheckNodes(const PageDom& page, bool scripted, Problems& problems)
{
    for (const std::string& node : lt_test::ForeignNodes(page))
        problems.Add(node + " is no part of the page: it came from a name or a line");
    if (page.Count("//script") != 1)
        problems.Add(std::to_string(page.Count("//script")) + " scripts instead of the page's own");
    if (page.Count("//img") > 1)
        problems.Add(std::to_string(page.Count("//img")) + " images instead of the screenshot");
    const bool sorted = page.Count("//th[@tabindex]") > 0;
    if (sorted != scripted)
        problems.Add(scripted ? "the page's own script did not run" : "a script ran with scripts off");
}

}  // namespace

namespace {

// The links of what was collected lead to files of the folder, each shown
// by its name; a folder of a few files has every one linked.
void CheckLinks(const PageDom& page, const std::string& folder, Problems& problems)
{
    const std::string links = "//section[@id='collected']//a[not(starts-with(@href, '#'))]";
    const std::vector<std::string> hrefs = page.Texts(links + "/@href");
    const std::vector<std::string> texts = page.Texts(links);
    std::vector<std::string> linked;
    for (size_t i = 0; i < hrefs.size() && i < texts.size(); ++i) {
        const std::string path = lt_test::DecodedHref(hrefs[i]);
        linked.push_back(path);
        if (!IsFile(folder + "/" + path))
            problems.Add("the link " + hrefs[i] + " leads to no file of the folder");
        if (texts[i] != lt_test::ShownName(path))
            problems.Add("the link " + hrefs[i] + " shows '" + texts[i] + "'");
    }
    std::vector<std::string> files = lt_test::WalkOrder(folder);
    if (files.size() > 300)
        return;
    for (const std::string& file : files) {
        const bool record_file = file == "run.json" || file == "MANIFEST.sha256" || file == "index.html";
        if (!record_file && std::find(linked.begin(), linked.end(), file) == linked.end())
            problems.Add("the file '" + lt_test::ShownName(file) + "' has no link");
    }
}

// The browser's own requests (its clock, its updates) have no origin; a
// request with one came from the page.
void CheckNetLog(const std::string& path, Problems& problems)
{
    const nlohmann::json log = nlohmann::json::parse(ReadWhole(path), nullptr, false);
    if (!log.is_object() || !log.contains("events")) {
        problems.Add("no net log in " + path);
        return;
    }
    for (const nlohmann::json& event : log["events"]) {
        const nlohmann::json params = event.value("params", nlohmann::json::object());
        const std::string url = Text(params, "url");
        const std::string initiator = Text(params, "initiator");
        if (!url.empty() && !initiator.empty() && initiator != "not an origin")
            problems.Add("the page asked the network for " + url);
    }
}

void CheckDom(const std::string& dom_path, bool scripted, const nlohmann::json& run,
              const std::string& folder, Problems& problems)
{
    const PageDom page(ReadWhole(dom_path));
    if (!page.Parsed()) {
        problems.Add("no rendered page in " + dom_path);
        return;
    }
    CheckTop(page, run, problems);
    CheckScreenshot(page, run, folder, problems);
    CheckNodes(page, scripted, problems);
    CheckLinks(page, folder, problems);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: page_check FOLDER SCRIPTED_DOM UNSCRIPTED_DOM [NET_LOG...]\n");
        return 2;
    }
    const std::string folder = argv[1];
    const nlohmann::json run = nlohmann::json::parse(ReadWhole(folder + "/run.json"), nullptr, false);
    Problems problems;
    problems.where = folder + "/index.html";
    if (!run.is_object())
        problems.Add("no run.json beside the page");
    for (int i = 2; i <= 3 && run.is_object(); ++i) {
        Problems of_dom;
        of_dom.where = problems.where + (i == 2 ? " (scripts on)" : " (scripts off)");
        CheckDom(argv[i], i == 2, run, folder, of_dom);
        problems.found.insert(problems.found.end(), of_dom.found.begin(), of_dom.found.end());
    }
    for (int i = 4; i < argc; ++i)
        CheckNetLog(argv[i], problems);
    for (const std::string& problem : problems.found)
        printf("page_check: %s\n", problem.c_str());
    return problems.found.empty() ? 0 : 1;
}
