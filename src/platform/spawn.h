// Platform calls only. On the head unit this folder is replaced by the unit's
// own libraries; here it holds our host stand-ins, written from what the
// system relies on.
#ifndef LOGTRAWLER_PLATFORM_SPAWN_H
#define LOGTRAWLER_PLATFORM_SPAWN_H

#ifndef P_WAIT
#define P_WAIT 0    // return when the child has ended, with its exit status
#endif
#ifndef P_NOWAIT
#define P_NOWAIT 1  // return as soon as the child runs, with its process id
#endif

// Descriptors to place on the child's standard input, output and error; -1
// leaves a stream the one the child inherits from the utility. The utility's
// own descriptors are never touched: the placing happens in the child.
struct SpawnStreams {
    int in = -1;
    int out = -1;
    int err = -1;
    // The child leads a process group of its own, so that it and whatever
    // it starts can be ended together with one signal to the group.
    bool own_group = false;
};

// Starts `file` (looked up on PATH unless it holds a slash) with the argument
// list `argv` (null-terminated, program name first), with the given streams,
// an empty signal mask and default signal handling. P_WAIT gives the exit
// status (128 plus the signal number for a child ended by a signal), P_NOWAIT
// the process id; -1 with errno set when the child could not be started, a
// missing program included. A start counts only once the program's exec has
// happened, so a program that cannot be run is a failed start however late
// the platform learns of it; a program that ran and ended with status 127 is
// a start like any other.
int spawnvp(int mode, const char* file, char* const argv[], const SpawnStreams& streams);

// Waits for the child `child` to end, at most `timeout_ms` (-1: without a
// limit), and, when `heed_stop` is true, no longer than until a stop is
// asked for (platform/stop_signal). 1 when it ended, with its status as
// P_WAIT gives it in `*status` (when not null); 0 when it still runs; -1
// with errno when it cannot be waited for.
int WaitForChild(int child, int timeout_ms, bool heed_stop, int* status);

#endif
