// Platform calls only. On the head unit this folder is replaced by the unit's
// own libraries; here it holds our host stand-ins, written from what the
// system relies on.
#ifndef LOGTRAWLER_PLATFORM_CHANGE_WATCH_H
#define LOGTRAWLER_PLATFORM_CHANGE_WATCH_H

#include <vector>

// A watch on many folders for any change to what they hold: a file of the
// folder written, cut, its times or mode set; an entry made, removed or
// renamed; the folder itself removed or renamed. Whoever lists a tree again
// and again can then pass over the folders that had no news since it last
// looked. Where the platform has no such watch (a build without inotify),
// Watch gives -1 and every folder is looked at every time.
class ChangeWatch {
public:
    ChangeWatch();
    ~ChangeWatch();
    ChangeWatch(const ChangeWatch&) = delete;
    ChangeWatch& operator=(const ChangeWatch&) = delete;

    // Watches the open folder `folder_fd`. The number the news names it by
    // (the same for the same folder), or -1 when it cannot be watched.
    int Watch(int folder_fd);
    void Unwatch(int number);

    // The numbers of the folders that had news since the last call, each
    // with whether its watch ended (the folder went away). False when news
    // was lost: then any folder may have changed.
    struct News {
        int number;
        bool ended;
    };
    bool TakeNews(std::vector<News>* news);

private:
    int fd_ = -1;
};

#endif
