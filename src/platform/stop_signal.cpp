#include "platform/stop_signal.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t g_stop_signal = 0;
int g_wake[2] = {-1, -1};

const int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

void OnStopSignal(int signal_number)
{
    if (g_stop_signal != 0)
        _exit(128 + signal_number);
    RequestStop(signal_number);
}

std::mutex g_wake_lock;

void Wake()
{
    if (g_wake[1] >= 0) {
        const char note = 1;
        ssize_t written = write(g_wake[1], &note, 1);
        (void)written;  // a full pipe is readable already
    }
}

// Both ends close on exec and never block: the handler's write must not
// wait, and nobody reads the pipe empty, so it stays readable once woken.
int MakeWakePipe()
{
    std::lock_guard<std::mutex> hold(g_wake_lock);
    if (g_wake[0] >= 0)
        return 0;
    int ends[2];
    if (pipe(ends) != 0)
        return -1;
    for (int fd : ends) {
        fcntl(fd, F_SETFD, FD_CLOEXEC);
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    g_wake[1] = ends[1];
    g_wake[0] = ends[0];
    // A stop noted before the pipe was there still wakes its waits.
    if (g_stop_signal != 0)
        Wake();
    return 0;
}

}  // namespace

int InstallStopSignals()
{
    const int made = MakeWakePipe();
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal_number : kStopSignals)
        sigaddset(&action.sa_mask, signal_number);
    for (int signal_number : kStopSignals)
        sigaction(signal_number, &action, nullptr);
    return made;
}

bool StopRequested()
{
    return g_stop_signal != 0;
}

int StopSignalNumber()
{
    return g_stop_signal;
}

int StopWakeFd()
{
    MakeWakePipe();
    return g_wake[0];
}

void RequestStop(int signal_number)
{
    const int caller_errno = errno;
    g_stop_signal = signal_number;
    Wake();
    errno = caller_errno;
}

void BlockStopSignals()
{
    sigset_t stop;
    sigemptyset(&stop);
    for (int signal_number : kStopSignals)
        sigaddset(&stop, signal_number);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
}

void ForgetStopForTest()
{
    g_stop_signal = 0;
    if (g_wake[0] < 0)
        return;
    char drained[64];
    while (read(g_wake[0], drained, sizeof drained) > 0) {
    }
}
