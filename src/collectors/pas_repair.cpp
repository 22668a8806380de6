#include "collectors/pas_repair.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "collectors/folder_entries.h"
#include "frame/path_format.h"
#include "frame/stick_files.h"
#include "frame/stick_folder.h"
#include "frame/util_log.h"
#include "transfer/copy_support.h"
#include "transfer/file_copy.h"

namespace {

const char kPasDebugLog[] = "pas_debug.log";
const char kUnitFolder[] = "/fs/rwdata/keldlogs";

// What the repair does, worked out before anything on the stick changes.
struct PasRepairPlan {
    std::vector<std::pair<std::string, std::string>> moves;  // stick name, unit name
    std::vector<std::string> copies;                         // unit names copied afresh
};

// The stick copy that can take the unit entry's name: the first one in name
// order with the same content that no other name still needs.
const std::string* FindMoveSource(const PasDebugLogMap& stick, uint32_t checksum,
                                  const std::set<std::string>& taken)
{
    for (const auto& copy : stick) {
        if (copy.second == checksum && taken.count(copy.first) == 0)
            return &copy.first;
    }
    return nullptr;
}

// True when the stick's copy under the unit log's name holds its content.
bool CopyInLine(const PasDebugLogMap& stick, const PasDebugLogMap::value_type& log)
{
    auto copy = stick.find(log.first);
    return copy != stick.end() && copy->second == log.second;
}

PasRepairPlan PlanPasRepair(const PasDebugLogMap& stick, const PasDebugLogMap& unit)
{
    // Copies that already hold their unit file's content stay where they are
    // and are no one's source.
    std::set<std::string> taken;
    for (const auto& log : unit) {
        if (CopyInLine(stick, log))
            taken.insert(log.first);
    }
    PasRepairPlan plan;
    for (const auto& log : unit) {
        if (CopyInLine(stick, log))
            continue;
        const std::string* source = FindMoveSource(stick, log.second, taken);
        if (source != nullptr) {
            plan.moves.emplace_back(*source, log.first);
            taken.insert(*source);
        } else {
            plan.copies.push_back(log.first);
        }
    }
    return plan;
}

// Where a moving copy waits until every move has freed its new name; the
// name does not begin like a PAS debug log, so it is never taken for one.
std::string ParkingName(const std::string& name)
{
    return ".moving." + name;
}

bool ParkingPath(char (&path)[255], const char* stick, const std::string& name)
{
    return FormatPath(path, sizeof path, "%s/%s", stick, ParkingName(name).c_str());
}

// The whole paths of a move, for its lines.
bool MovePaths(const char* stick, const std::pair<std::string, std::string>& move,
               char (&from)[255], char (&to)[255], char (&parked)[255])
{
    return JoinEntryPath(from, stick, move.first.c_str()) &&
           JoinEntryPath(to, stick, move.second.c_str()) &&
           ParkingPath(parked, stick, move.first);
}

// Takes every moving copy off its name first. A copy that cannot be moved
// leaves its new name to be copied from the unit instead.
std::set<std::string> ParkMoves(const StickFolder& copies, const char* stick, PasRepairPlan& plan)
{
    std::set<std::string> parked;
    std::vector<std::pair<std::string, std::string>> ready;
    for (const auto& move : plan.moves) {
        char from[255], to[255], parking[255];
        if (!MovePaths(stick, move, from, to, parking)) {
            plan.copies.push_back(move.second);
            continue;
        }
        if (RenameStickFile(copies, move.first.c_str(), ParkingName(move.first).c_str()) != 0) {
            UtilLog("Error renaming %s to %s \n", from, to);
            plan.copies.push_back(move.second);
            continue;
        }
        parked.insert(move.first);
        ready.push_back(move);
    }
    plan.moves.swap(ready);
    return parked;
}

// A copy that cannot take its new name goes back to its old one, where the
// next scan sees it, unless another copy has taken that meanwhile (a rename
// would replace it); its new name is then copied from the unit instead.
void PutBack(const StickFolder& copies, const std::string& name, const char* from,
             const char* parking)
{
    struct stat status;
    if (StatStickFile(copies, name.c_str(), &status) != 0 &&
        RenameStickFile(copies, ParkingName(name).c_str(), name.c_str()) == 0)
        UtilLog("Renamed back %s to %s \n", parking, from);
    else
        UtilLog("Error renaming %s to %s \n", parking, from);
}

void PlaceMoves(const StickFolder& copies, const char* stick, PasRepairPlan& plan)
{
    for (const auto& move : plan.moves) {
        char from[255], to[255], parking[255];
        MovePaths(stick, move, from, to, parking);
        if (RenameStickFile(copies, ParkingName(move.first).c_str(), move.second.c_str()) == 0) {
            UtilLog("Renamed successfully old name: %s new name:  %s \n", from, to);
            continue;
        }
        UtilLog("Error renaming %s to %s \n", from, to);
        PutBack(copies, move.first, from, parking);
        plan.copies.push_back(move.second);
    }
}

// A stale copy still under the name is removed first; one that has moved
// away has left the name free.
void CopyFromUnit(const StickFolder& copies, const char* stick, const PasDebugLogMap& stick_logs,
                  const std::set<std::string>& parked, const std::string& name)
{
    char copy[255], source[255];
    if (!JoinEntryPath(copy, stick, name.c_str()) ||
        !JoinEntryPath(source, kUnitFolder, name.c_str()))
        return;
    if (stick_logs.count(name) != 0 && parked.count(name) == 0 &&
        RemoveStickFile(copies, name.c_str()) != 0) {
        UtilLog("Error removing %s! \n", copy);
        return;
    }
    UtilLog("Copying File %s -\n", copy);
    DebugToolCopyFileInto(source, copies, name.c_str(), copy);
}

}  // namespace

bool StartsWith(const char* text, const char* prefix)
{
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

PasDebugLogMap ScanPasDebugLogs(const char* path)
{
    PasDebugLogMap logs;
    DIR* folder = opendir(path);
    if (folder == nullptr)
        return logs;
    VisitEntries(folder, [&](const char* name) {
        char file[255];
        if (!StartsWith(name, kPasDebugLog) || !JoinEntryPath(file, path, name))
            return;
        uint32_t checksum = 0;
        GetFileCRC(file, checksum);
        logs[name] = checksum;
    });
    return logs;
}

void HandlePasDebugLogRotation(const char* folder)
{
    UtilLog(" HandlePasDebugLogRotation +  \n");
    char stick[255];
    if (FormatPath(stick, sizeof stick, "%s/rwdata/keldlogs", folder)) {
        // The copies are reached from the descriptor of their folder, entered
        // from the output folder one folder at a time: no link on the way can
        // take a rename, a removal or a copy out of the output folder.
        StickFolder copies(AT_FDCWD, folder);
        copies.Enter("rwdata");
        copies.Enter("keldlogs");
        const PasDebugLogMap stick_logs =
            copies.IsOpen() ? ScanPasDebugLogs(stick) : PasDebugLogMap();
        const PasDebugLogMap unit_logs = ScanPasDebugLogs(kUnitFolder);
        PasRepairPlan plan = PlanPasRepair(stick_logs, unit_logs);
        // Every rename lands before any copy, so that a full stick ending the
        // run during a copy leaves no copy under its parking name.
        const std::set<std::string> parked = ParkMoves(copies, stick, plan);
        PlaceMoves(copies, stick, plan);
        for (const std::string& name : plan.copies)
            CopyFromUnit(copies, stick, stick_logs, parked, name);
    }
    UtilLog(" HandlePasDebugLogRotation -  \n");
}
