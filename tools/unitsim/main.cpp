// unitsim: plays the head unit's services over the message spool, for the
// demo, the end-to-end tests and anyone developing against the utility on a
// PC.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/message_center.h"
#include "sim_rotation.h"
#include "sim_services.h"
#include "sim_vin.h"

namespace {

// The serve options and ranges described here are the ones ServeOption accepts; on wrong usage
// this text follows the problem on standard error.
const char kUsage[] =
    "unitsim: plays the head unit's services over the message spool, for the demo,\n"
    "the end-to-end tests and development on a PC. It runs in the unit sandbox like\n"
    "the utility; the spool is $QXMC_DIR, else /tmp/qxmc.\n"
    "\n"
    "  unitsim serve [options]\n"
    "      Makes the notification service's registry and serves until SIGTERM or\n"
    "      SIGINT: screenshot requests (99 on SS_PLM) get 100 and an 800x480 test\n"
    "      picture of 1536000 bytes; interrogator log requests (3 on USBUPDT_MID)\n"
    "      get 4, a status byte and the NUL-terminated path of an XML log written\n"
    "      for the request. Replies go to the queue named as the request's source;\n"
    "      a source that is not a queue name gets none.\n"
    "      --no-screenshot              leave SS_PLM unanswered\n"
    "      --screenshot-bytes N         picture bytes in the reply (default 1536000)\n"
    "      --screenshot-id N            id of the reply (default 100)\n"
    "      --no-interrogator            leave USBUPDT_MID unanswered\n"
    "      --interrogator-status 0|1    status byte of the reply (default 1; 0 writes\n"
    "                                   no log and sends an empty path)\n"
    "      --interrogator-id N          id of the reply (default 4)\n"
    "      --interrogator-file PATH     where the log goes (default\n"
    "                                   /fs/rwdata/interrogator/InterrogatorLog.xml)\n"
    "      --vin VIN                    send VIN on CANShadow/VIN to each queue\n"
    "                                   subscribed now or later\n"
    "\n"
    "  unitsim publish-vin VIN\n"
    "      Publishes VIN, with its NUL, on CANShadow/VIN to the queues subscribed now.\n"
    "\n"
    "  unitsim rotate [FOLDER]\n"
    "      Rotates pas_debug.log and its backups .0 to .19 in FOLDER (default\n"
    "      /fs/rwdata/keldlogs) as the unit does, from .18 -> .19 down to\n"
    "      pas_debug.log -> .0, starts a new pas_debug.log, and publishes each move\n"
    "      on PasDbg/RotateLog (id 19, src and dest paths of 256 bytes each).\n"
    "\n"
    "  unitsim --help\n"
    "\n"
    "Exit status: 0 done (serve: stopped by a signal), 1 failed, 2 wrong usage.\n";

// The spool carries no larger payload.
constexpr long kMaxPicture = kMcMaxPayload;

// Returns 2 so that callers can return its result directly as the exit status for wrong usage.
int Usage(const char* problem)
{
    fprintf(stderr, "unitsim: %s\n\n%s", problem, kUsage);
    return 2;
}

// Accepts only a whole base-10 number within [low, high]: empty text, trailing characters such as
// "12x", overflow reported through errno, or an out-of-range value all give false and leave *out
// untouched.
bool Number(const char* text, long low, long high, long* out)
{
    char* end = nullptr;
    errno = 0;
    const long value = strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < low || value > high)
        return false;
    *out = value;
    return true;
}

// Reads one option of serve at argv[*i] (advancing past its value); false
// when it is unknown or its value is wrong.
bool ServeOption(int argc, char** argv, int* i, ServeOptions* o)
{
    const std::string name = argv[*i];
    if (name == "--no-screenshot") {
        o->screenshot = false;
        return true;
    }
    if (name == "--no-interrogator") {
        o->interrogator = false;
        return true;
    }
    // Each remaining option takes a value; if the value is missing, *i is not advanced, so the
    // usage message names the option itself.
    if (*i + 1 >= argc)
        return false;
    // From here on *i points at the value, so a wrong value is what the usage message names; for
    // example, "--screenshot-id x" reports x.
    const char* value = argv[++*i];
    long n = 0;
    ReplyOptions& r = o->replies;
    // The picture size is capped at the spool's largest payload, and ids are bounded to the int
    // range because long may be wider than int.
    if (name == "--screenshot-bytes" && Number(value, 0, kMaxPicture, &n))
        r.screenshot_bytes = static_cast<size_t>(n);
    else if (name == "--screenshot-id" && Number(value, INT_MIN, INT_MAX, &n))
        r.screenshot_reply_id = static_cast<int>(n);
    else if (name == "--interrogator-status" && Number(value, 0, 1, &n))
        r.interrogator_status = static_cast<int>(n);
    else if (name == "--interrogator-id" && Number(value, INT_MIN, INT_MAX, &n))
        r.interrogator_reply_id = static_cast<int>(n);
    else if (name == "--interrogator-file" && value[0] == '/' && strlen(value) <= kMaxInterrogatorPath)
        r.interrogator_file = value;
    else if (name == "--vin" && value[0] != '\0')
        o->vin = value;
    else
        return false;
    return true;
}

int ServeCommand(int argc, char** argv)
{
    ServeOptions options;
    // Options start after "unitsim serve"; ServeOption may move i past a value, and the loop's ++i
    // then steps to the next option.
    for (int i = 2; i < argc; ++i) {
        if (!ServeOption(argc, argv, &i, &options))
            return Usage((std::string("serve: wrong option or value: ") + argv[i]).c_str());
    }
    return Serve(options);
}

int PublishVinCommand(int argc, char** argv)
{
    if (argc != 3)
        return Usage("publish-vin takes one VIN");
    // The count is printed even when it is negative, which is the failure case and exits with 1.
    const int reached = PublishVin(argv[2]);
    printf("unitsim: %s: published to %d queues\n", kVinTopic, reached);
    return reached < 0 ? 1 : 0;
}

int RotateCommand(int argc, char** argv)
{
    // Accepts "unitsim rotate" alone (argc 2) or with one folder (argc 3).
    if (argc > 3)
        return Usage("rotate takes at most one folder");
    // With no FOLDER argument, the unit's keldlogs folder is rotated.
    return RotatePasDebugLogs(argc == 3 ? argv[2] : kKeldLogs);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage("no command");
    const std::string command = argv[1];
    // Help goes to standard output with status 0, unlike the usage text printed on errors.
    if (command == "--help" || command == "-h" || command == "help") {
        fputs(kUsage, stdout);
        return 0;
    }
    if (command == "serve")
        return ServeCommand(argc, argv);
    if (command == "publish-vin")
        return PublishVinCommand(argc, argv);
    if (command == "rotate")
        return RotateCommand(argc, argv);
    return Usage(("unknown command: " + command).c_str());
}
