// Platform calls only. On the head unit this folder is replaced by the unit's
// own libraries; here it holds our host stand-ins, written from what the
// system relies on.
#ifndef LOGTRAWLER_PLATFORM_STOP_SIGNAL_H
#define LOGTRAWLER_PLATFORM_STOP_SIGNAL_H

// A stop asked for from outside the run: SIGTERM, SIGINT or SIGHUP. The
// handler only notes the signal and wakes the waits through a descriptor
// they watch; the run acts on it at its next look. A second stop signal
// while the run stops ends the process at once, with 128 + its number.

// Installs the handler for the three signals. 0, or -1 when the wake-up
// descriptor could not be made (the flag still works).
int InstallStopSignals();

// True once a stop was asked for; the signal's number, or 0.
bool StopRequested();
int StopSignalNumber();

// Readable once a stop was asked for (and from then on), for a wait to
// watch beside what it waits for; -1 when there is none.
int StopWakeFd();

// Notes a stop as the handler does. Async-signal-safe.
void RequestStop(int signal_number);

// Keeps the three signals away from the calling thread, so that they land
// on the thread that runs the tool. The threads of the platform's own
// stand-ins (the timer's, the VIN capture's) call it first thing.
void BlockStopSignals();

// Forgets a stop, for tests.
void ForgetStopForTest();

#endif
