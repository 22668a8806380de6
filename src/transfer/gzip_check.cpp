#include "transfer/gzip_check.h"

#include <string>

#include "frame/path_format.h"
#include "frame/util_log.h"
#include "transfer/command.h"

void RunGzipTest(const char* archive, const char* folder)
{
    char command[255] = {};
    FormatPath(command, kPathTextSize, "gzip -tv %s >> %s/%s 2>&1", archive, folder,
               "gzipoutput.txt");
    UtilLog("The gzip command executed %s \n", command);

    char report[256] = {};
    if (!FormatPath(report, sizeof report, "%s/%s", folder, "gzipoutput.txt"))
        return;  // a cut name would receive another file's report
    int fd = OpenCommandOutput(report, true);
    if (fd < 0)
        return;
    // A relative name that starts with a dash would reach gzip as options.
    std::string operand = archive[0] == '-' ? std::string("./") + archive : std::string(archive);
    RunCommandStep(kGzipTestCommand, fd, operand.c_str());
}
