#ifndef LOGTRAWLER_COLLECTORS_BT_FILES_H
#define LOGTRAWLER_COLLECTORS_BT_FILES_H

// Copies the unit's Bluetooth debug and data files into a new sub-folder
// "BTDebugInfo" of the output folder `folder`, each copy framed by its
// source's "+" and "-" lines. When the sub-folder cannot be created (an
// existing one included) nothing is copied. May let the I/O error policy's
// exception pass.
void CopyBTFiles(const char* folder);

#endif
