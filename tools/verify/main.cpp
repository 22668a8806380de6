// logtrawler-verify: the desk-side check of what logtrawler left on a stick.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "verify/folder_check.h"
#include "verify/verify.h"

namespace {

// Printed to stdout for -h or --help. The exit statuses it lists are the kStatus constants of
// folder_check.h.
const char kHelp[] =
    "Usage: logtrawler-verify [--verbose] [--json] FOLDER...\n"
    "\n"
    "Checks what logtrawler left on a stick against the run's own record\n"
    "(run.json and MANIFEST.sha256). A FOLDER is a run folder when it is named\n"
    "<tool>_<14 digits> or holds run.json or MANIFEST.sha256; otherwise it is\n"
    "a stick's root and every run folder directly in it is checked.\n"
    "\n"
    "One line per run folder: the verdict (OK, ALTERED, INCOMPLETE), the folder,\n"
    "the tool, how the run ended, and how many files are intact, grown,\n"
    "altered, missing and not in the record; then, indented, whatever else is\n"
    "not what a run leaves. A file is intact when its SHA-256 is the manifest's;\n"
    "grown (only in a record autolog wrote while running) when it is longer than\n"
    "run.json recorded and its first bytes are what was recorded; missing when\n"
    "no regular file is there. Names are shown escaped (\\n, \\\\, \\xHH).\n"
    "\n"
    "  -v, --verbose  also a line per file that is not intact, and why\n"
    "      --json     the same as one JSON document\n"
    "  -h, --help     this text\n"
    "\n"
    "Exit status, the highest that applies:\n"
    "  0  every folder is a complete run and intact\n"
    "  1  a file is altered, missing or not in the record, or the record is faulty\n"
    "  2  a run is incomplete: no manifest, no readable run.json, ending\n"
    "     \"running\", or an ending other than \"completed\" (\"stopped by signal\"\n"
    "     is autolog's normal end); also a FOLDER that holds no run folder\n"
    "  3  bad usage: an unknown option, no FOLDER, a FOLDER that cannot be opened\n"
    "\n"
    "It never follows a link inside a run folder, never blocks on a FIFO or a\n"
    "device, and never writes anything.\n";

// Reports the fault and a short usage line on stderr and always yields kStatusUsage, so callers
// can return the result straight from main.
int Usage(const char* fault, const char* what)
{
    fprintf(stderr, "logtrawler-verify: %s%s\nUsage: logtrawler-verify [--verbose] [--json] FOLDER... (see --help)\n",
            fault, what);
    return kStatusUsage;
}

}  // namespace

int main(int argc, char** argv)
{
    VerifyOptions options;
    std::vector<std::string> folders;
    bool options_end = false;
    // Options and folders may be mixed in any order. After "--" every argument is a folder even if
    // it starts with '-', and a lone "-" is taken as a folder name.
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (options_end || arg[0] != '-' || strcmp(arg, "-") == 0)
            folders.push_back(arg);
        else if (strcmp(arg, "--") == 0)
            options_end = true;
        else if (strcmp(arg, "-v") == 0 || strcmp(arg, "--verbose") == 0)
            options.verbose = true;
        else if (strcmp(arg, "--json") == 0)
            options.json = true;
        else if (strcmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0)
            return fputs(kHelp, stdout) < 0 ? kStatusUsage : kStatusIntact;
        else
            return Usage("unknown option ", arg);
    }
    // Parsing only collects names; no folder is opened before VerifyFolders.
    if (folders.empty())
        return Usage("no FOLDER to check", "");
    return VerifyFolders(folders, options);
}
