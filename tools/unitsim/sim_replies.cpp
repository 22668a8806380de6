/*
 * Builds and sends the simulated services' replies: a test picture for screenshot requests, and
 * for interrogator requests a status byte plus the path of an XML log written at that moment. Each
 * reply is sent once to the queue `to` through McSendOnce, logged with Say, and McSendOnce's
 * result is returned.
 */
#include "sim_replies.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <vector>

#include "platform/message_center.h"
#include "sim_say.h"

namespace {

// Numbers the logs written by this process, starting at 1, and supplies each log's request
// attribute.
std::atomic<int> g_logs_written{0};

void MakeParents(const std::string& path)
{
    // Creates each parent folder from the top down, for example /fs, /fs/rwdata and
    // /fs/rwdata/interrogator for the default log; starting at index 1 skips the root, and mkdir
    // failures, such as a folder that already exists, are ignored.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0755);
}

// A reader copying the log never sees half of it: it is written aside and
// renamed into place.
int WriteInterrogatorLog(const std::string& path)
{
    MakeParents(path);
    const std::string aside = path + ".part";
    FILE* f = fopen(aside.c_str(), "w");
    if (f == nullptr)
        return -1;
    char stamp[32];
    time_t now = time(nullptr);
    struct tm utc;
    gmtime_r(&now, &utc);
    strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    fprintf(f,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<InterrogatorLog generator=\"unitsim\" request=\"%d\" generated=\"%s\">\n"
            "  <Module name=\"HeadUnit\" software=\"SIM.1.0\"/>\n"
            "  <Module name=\"Tuner\" software=\"SIM.2.3\"/>\n"
            "</InterrogatorLog>\n",
            ++g_logs_written, stamp);
    // On any failure the partial file is removed, and an earlier log at path is left as it was.
    if (fclose(f) != 0 || rename(aside.c_str(), path.c_str()) != 0) {
        remove(aside.c_str());
        return -1;
    }
    return 0;
}

}  // namespace

int AnswerScreenshot(const ReplyOptions& options, const char* to)
{
    std::vector<unsigned char> picture(options.screenshot_bytes);
    FillTestPicture(picture.data(), picture.size());
    const int rc = McSendOnce(to, kScreenshotQueue, options.screenshot_reply_id, picture.data(),
                              static_cast<unsigned>(picture.size()));
    if (rc == 0)
        Say("%s: answered %s with %d and %zu picture bytes", kScreenshotQueue, to,
            options.screenshot_reply_id, picture.size());
    else
        Say("%s: reply to %s failed: %s", kScreenshotQueue, to, strerror(errno));
    return rc;
}

int AnswerInterrogator(const ReplyOptions& options, const char* to)
{
    std::string payload(1, static_cast<char>(options.interrogator_status));
    if (options.interrogator_status != 0) {
        if (WriteInterrogatorLog(options.interrogator_file) == 0) {
            payload += options.interrogator_file;
        } else {
            Say("%s: cannot write %s: %s", kInterrogatorQueue, options.interrogator_file.c_str(),
                strerror(errno));
            // A log that cannot be written is reported as status 0 with an empty path.
            payload[0] = 0;
        }
    }
    // The NUL ends the path, so a status 0 reply is two bytes: the status and the NUL.
    payload.push_back('\0');
    const int rc = McSendOnce(to, kInterrogatorQueue, options.interrogator_reply_id, payload.data(),
                              static_cast<unsigned>(payload.size()));
    if (rc == 0)
        Say("%s: answered %s with %d, status %d, \"%s\"", kInterrogatorQueue, to,
            options.interrogator_reply_id, payload[0], payload.c_str() + 1);
    else
        Say("%s: reply to %s failed: %s", kInterrogatorQueue, to, strerror(errno));
    return rc;
}
