#ifndef LOGTRAWLER_COLLECTORS_INTERROGATOR_LOG_H
#define LOGTRAWLER_COLLECTORS_INTERROGATOR_LOG_H

// How long the USB update service may take to generate the log and answer.
constexpr int kInterrogatorReplyLimitMs = 120000;

// Asks the USB update service ("USBUPDT_MID") for a fresh interrogator log
// and stores the file it names as "Interrogator_Log.xml" in `folder` and,
// named after the unit's ESN and the VIN, in the fixed folder Tolvanmere.
// Outcomes are logged between "CopyInterrogatorLog +" and "-" lines. A reply
// that does not fit 257 bytes, or whose path has no NUL within them, is
// dropped like a reply with another id. A full stick ends the run through
// the I/O error policy.
void CopyInterrogatorLog(const char* folder, int reply_limit_ms = kInterrogatorReplyLimitMs);

// Copies the log at `source` into update_path as Vaso_<ESN>_<VIN>.xml, or as
// Vaso_<ESN>.xml while no VIN has come, and then removes the copies the new
// one replaces: the VIN-less copy of the ESN, or every VIN-named copy of it.
// An ESN that is not made of letters and digits alone counts as unreadable
// (empty). Nothing is removed unless the folder holds the new copy, and a
// name that would not fit its buffer is neither copied nor removed. The
// folder counts only as a folder of the stick itself (OpenRootFolder):
// anything else under its name, a link above all, is passed over with
// "Tolvanmere is not a folder on the stick, copy skipped"; a missing one
// fails the copy. Copies and removals are made by name from the folder's
// descriptor, and a link in it is neither followed nor replaced.
void PublishInterrogatorLog(const char* source);

// Removes each file of `folder` whose name begins with `prefix` and whose
// last four characters are `suffix` (both compared byte for byte), logging
// each removal. Folders are never removed; a link is removed itself, never
// what it names. A `folder` that is a link is not entered.
void DeleteMatchingFiles(const char* folder, const char* prefix, const char* suffix);

#endif
