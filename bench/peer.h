#ifndef LOGTRAWLER_BENCH_PEER_H
#define LOGTRAWLER_BENCH_PEER_H

// The peer tools (cp, rsync, cat, openssl) run as a user would run them.

#include <string>
#include <vector>

namespace ltbench {

// Runs `argv` (found on PATH) with its standard output on `output` and its
// standard error discarded, and waits. True when it exited with status 0.
bool RunTool(const std::vector<std::string>& argv, const std::string& output = "/dev/null");

// A shell pipeline of our own making, run with /bin/sh -c.
bool RunShell(const std::string& command);

}  // namespace ltbench

#endif
