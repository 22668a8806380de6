#include "record/failure_lines.h"

#include <cstring>

namespace {

struct LinePrefix {
    const char* prefix;
    LineKind kind;
    const char* also = nullptr;  // a text the line must hold besides
};

// The beginnings of the lines that report a failure. The copy routines and
// the I/O error policy write "Error..." and "ERROR..." lines, the whole copy
// names itself first, and the collectors' own failure lines begin "Failed",
// "Unable", "Invalid", "No ..." or name what could not be done.
const LinePrefix kPrefixes[] = {
    {"Abnormal Termination", LineKind::kEndsRun},
    {"Abnormal Terminaltion", LineKind::kEndsRun},
    {"Stopped by signal", LineKind::kEndsRun},
    {"Command ", LineKind::kTimedOut, " stopped after "},
    {"Command_Execute failed for", LineKind::kFailure},
    {"Error", LineKind::kFailure},
    {"ERROR", LineKind::kFailure},
    {"DebugUtilCopyFile", LineKind::kFailure},
    {"Failed", LineKind::kFailure},
    {"Unable", LineKind::kFailure},
    {"Unale to open", LineKind::kFailure},
    {"Can't", LineKind::kFailure},
    {"Cann't", LineKind::kFailure},
    {"Read error", LineKind::kFailure},
    {"Invalid", LineKind::kFailure},
    {"No reply from", LineKind::kFailure},
    {"No IFS image", LineKind::kFailure},
    {"Interrogator log generation unsuccessful", LineKind::kFailure},
    {"Config file parse error!", LineKind::kFailure},
    {"invalid tag", LineKind::kFailure},
    {"File : ", LineKind::kFailure},    // "... not copied"
    {"Folder : ", LineKind::kFailure},  // "... leads back into the walk, not copied"
    {"Path too long", LineKind::kFailure},
    {"Renaming the backup files", LineKind::kFailure},
    {"Terminating the sloginfo process failed", LineKind::kFailure},
    {"Process ", LineKind::kFailure, " did not end"},
    {"Writing log message failed", LineKind::kFailure},
    {"gmtime(...) returned ERROR", LineKind::kFailure},
    {"getVINnumber thread creation failed", LineKind::kFailure},
    {"Entered to exit", LineKind::kFailure},
    {"src is a Null pointer", LineKind::kFailure},
    {"fseek failed", LineKind::kFailure},
    {"Tolvanmere is not a folder", LineKind::kFailure},
    {"Run record not written", LineKind::kFailure},
};

bool Begins(const char* text, const char* prefix)
{
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

}  // namespace

LineKind ClassifyLogLine(const char* message)
{
    // The mount path line ends in a blank after its break, so the next
    // message of the log may begin with one.
    while (*message == ' ')
        ++message;
    for (const LinePrefix& p : kPrefixes) {
        if (Begins(message, p.prefix) && (p.also == nullptr || strstr(message, p.also) != nullptr))
            return p.kind;
    }
    return LineKind::kProgress;
}
