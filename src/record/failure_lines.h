#ifndef LOGTRAWLER_RECORD_FAILURE_LINES_H
#define LOGTRAWLER_RECORD_FAILURE_LINES_H

// Which lines of the utility log report that something went wrong, so that
// the run record can say which steps failed and show their lines.

enum class LineKind {
    kProgress,   // an ordinary line
    kFailure,    // something was not collected, or an error was met
    kTimedOut,   // a command was stopped at its time limit
    kEndsRun,    // the line that ends a run: a full stick, a stop
};

// Decides on the message as logged (one UtilLog message, which may be part
// of a line or hold several).
LineKind ClassifyLogLine(const char* message);

#endif
