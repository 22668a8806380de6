#ifndef LOGTRAWLER_UNITSIM_SIM_REPLIES_H
#define LOGTRAWLER_UNITSIM_SIM_REPLIES_H

#include <cstddef>
#include <string>

#include "sim_picture.h"

// How the simulated services answer.
struct ReplyOptions {
    int screenshot_reply_id = 100;
    size_t screenshot_bytes = kScreenBytes;
    int interrogator_reply_id = 4;
    int interrogator_status = 1;  // 0: the log "could not be generated"
    std::string interrogator_file = "/fs/rwdata/interrogator/InterrogatorLog.xml";
};

// The services' queues and the ids of their requests.
constexpr char kScreenshotQueue[] = "SS_PLM";
constexpr int kScreenshotRequest = 99;
constexpr char kInterrogatorQueue[] = "USBUPDT_MID";
constexpr int kInterrogatorRequest = 3;

// Longest interrogator log path a reply can carry: the caller reads the
// status byte, the path and its NUL into 257 bytes.
constexpr size_t kMaxInterrogatorPath = 255;

// Sends the test picture to the queue `to`. 0 or -1.
int AnswerScreenshot(const ReplyOptions& options, const char* to);

// Writes a fresh interrogator log (unless the status is 0) and sends the
// status byte and its path to the queue `to`. A log that cannot be written
// is answered with status 0. 0 or -1.
int AnswerInterrogator(const ReplyOptions& options, const char* to);

#endif
