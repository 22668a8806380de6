#ifndef LOGTRAWLER_TRANSFER_SNAPSHOTS_H
#define LOGTRAWLER_TRANSFER_SNAPSHOTS_H

// Each appends one snapshot to its file in the output folder `folder`: a
// banner line with the UTC time, then the report of its command
// ("AudioArbViewer.log", "showMem.log", "pidin.log"). A file that cannot be
// opened skips the snapshot silently; a full stick ends the run.
void CaptureAudioArbViewer(const char* folder);
void CaptureShowMem(const char* folder);
void CapturePidin(const char* folder);

#endif
