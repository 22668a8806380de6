#ifndef LOGTRAWLER_VERIFY_FOLDER_TREE_H
#define LOGTRAWLER_VERIFY_FOLDER_TREE_H

#include <map>
#include <string>
#include <sys/types.h>

#include "verify/problems.h"

// Folders deeper than this below a run folder are not walked: the unit's
// paths stop at 253 characters, so a run never nests that deep, and the
// walk holds one descriptor per level.
constexpr int kMaxTreeDepth = 128;

// Every entry of the folder tree below `folder_fd` that is not a folder,
// by its path relative to the folder ("logs/a.log"), with its type (S_IFMT
// bits). Links are listed, never followed; a folder that cannot be read or
// lies too deep goes to `problems`. `folder_fd` stays open.
std::map<std::string, mode_t> ListTree(int folder_fd, Problems* problems);

#endif
