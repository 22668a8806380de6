#ifndef LOGTRAWLER_TESTS_OPEN_WATCH_H
#define LOGTRAWLER_TESTS_OPEN_WATCH_H

// Records which files below the watched paths were opened or changed, so a
// test can show that an up-to-date copy was not even opened.

#include <map>
#include <string>
#include <vector>

namespace lt_test {

class OpenWatch {
public:
    // Watches each path (a file, or a folder for the files in it).
    explicit OpenWatch(const std::vector<std::string>& paths);
    ~OpenWatch();

    // The events seen since the last call, one "open <path>" or "modify
    // <path>" each; folders opened for listing are left out.
    std::vector<std::string> Events();

private:
    int fd_;
    std::map<int, std::string> watched_;
};

}  // namespace lt_test

#endif
