/*
 * Keeps the last valid ESN noted, under a lock, for any thread to copy out.
 */
#include "frame/unit_identity.h"

#include <cstring>
#include <mutex>

#include "frame/path_format.h"

namespace {

std::mutex g_esn_lock;
char g_esn[kUnitEsnSize];

}  // namespace

void NoteUnitEsn(const char* esn)
{
    const size_t length = strnlen(esn, kUnitEsnSize);
    // Empty, over-long or not purely alphanumeric texts are dropped, keeping the earlier ESN.
    if (length == 0 || length >= kUnitEsnSize || !IsLettersAndDigits(esn, length))
        return;
    std::lock_guard<std::mutex> hold(g_esn_lock);
    memcpy(g_esn, esn, length);
    g_esn[length] = '\0';
}

bool KnownUnitEsn(char (&out)[kUnitEsnSize])
{
    std::lock_guard<std::mutex> hold(g_esn_lock);
    memcpy(out, g_esn, sizeof out);
    // An empty first byte means nothing was noted yet.
    return out[0] != '\0';
}
