// Platform calls only. On the head unit this folder is replaced by the unit's
// own libraries; here it holds our host stand-ins, written from what the
// system relies on.
#ifndef LOGTRAWLER_PLATFORM_FOLDER_WATCH_H
#define LOGTRAWLER_PLATFORM_FOLDER_WATCH_H

#include <sys/types.h>

// A watch on one folder for files renamed into it or closed after writing
// there: the message spool's receivers wait on it instead of looking again
// and again. Where the platform has no such watch (a build without inotify),
// WatchFolder gives -1 and the caller looks again on a timer.

// What one read of a watch brings, in the platform's own form.
struct FolderNews {
    alignas(8) char data[4096];
    ssize_t size = 0;
};

// A descriptor that turns readable when such news is waiting, or -1. A watch
// given back with KeepFolderWatch is handed out again for the same folder in
// the same process, without the news that came in the meantime: the caller
// looks at the folder after taking the watch.
int WatchFolder(const char* dir);

// Gives back a watch WatchFolder made. The kernel makes the closing of a
// watch wait until no reader of any watch can still see it (8 to 20 ms on a
// busy machine), so a few are kept open for the next receiver of the same
// folder instead; the rest are closed. The kernel closes what is kept when
// the process ends.
void KeepFolderWatch(int watch);

// Closes a watch for good: one whose folder went away.
void CloseFolderWatch(int watch);

// Closes the watches kept, for a caller that counts its descriptors.
void CloseKeptFolderWatches();

// Reads the news waiting on `watch` into `news`, blocking until some comes
// when none is waiting: a point where an abort of the thread may end it.
// The buffer is the caller's, so that this frame holds nothing an abort's
// unwind would leave behind.
void ReadFolderNews(int watch, FolderNews* news);

// Reads away the news waiting on `watch` without waiting for more. False
// when that news says the folder went away: the watch is then of no more use.
bool DrainFolderNews(int watch);

// True when the news says the folder itself went away, and the watch with it.
bool FolderWentAway(const FolderNews& news);

#endif
