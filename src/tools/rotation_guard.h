#ifndef LOGTRAWLER_TOOLS_ROTATION_GUARD_H
#define LOGTRAWLER_TOOLS_ROTATION_GUARD_H

// The configuration-driven copy of a one-shot tool, guarded against a
// rotation of the PAS debug logs while it runs: the tool's queue `queue` is
// subscribed to the rotation notices for the length of CopyfromConfig(
// `section`, `folder`); when a notice came meanwhile, the stick's copies of
// the PAS debug logs are repaired after a short pause. Notices that waited
// before the copy began do not count. May let the I/O error policy's
// exception pass.
void CopyfromConfigGuarded(const char* section, const char* queue, const char* folder);

#endif
