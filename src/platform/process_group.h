// Platform calls only. On the head unit this folder is replaced by the unit's
// own libraries; here it holds our host stand-ins, written from what the
// system relies on.
#ifndef LOGTRAWLER_PLATFORM_PROCESS_GROUP_H
#define LOGTRAWLER_PLATFORM_PROCESS_GROUP_H

// True while a process of the process group `group` has not ended. A process
// that ended and waits to be collected by its parent has ended: one whose
// parent went first is left to init, which may take seconds to get to it,
// and a signal to the group still reaches it until then. Where the system
// does not show the state of its processes, every process of the group
// counts as running.
bool GroupHasRunningProcess(int group);

#endif
