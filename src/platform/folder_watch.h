// Platform calls only. On the head unit this folder is replaced by the unit's
// own libraries; here it holds our host stand-ins, written from what the
// system relies on.
#ifndef LOGTRAWLER_PLATFORM_FOLDER_WATCH_H
#define LOGTRAWLER_PLATFORM_FOLDER_WATCH_H

// A watch on one folder for files renamed into it or closed after writing
// there: the message spool's receivers wait on it instead of looking again
// and again. Where the platform has no such watch (a build without inotify),
// WatchFolder gives -1 and the caller looks again on a timer.

// A descriptor that turns readable when such news is waiting, or -1.
int WatchFolder(const char* dir);

// Reads the news waiting on `watch`, blocking until some comes when none is
// waiting (a point where an abort of the thread may end it). True when the
// folder itself went away, and the watch with it.
bool ReadFolderNews(int watch);

#endif
