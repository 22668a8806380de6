// Platform calls only. On the head unit this folder is replaced by the unit's
// own libraries; here it holds our host stand-ins, written from what the
// system relies on.
//
// The message center over a file spool, so that any process (the utility,
// the unit simulator, a test in any language) can send and receive without a
// daemon:
//   - the spool root is $QXMC_DIR when set and not empty, else "/tmp/qxmc";
//   - a queue is the folder <root>/<name>, made by every open, so a message
//     sent before any receiver exists waits for one;
//   - a message is one file "<ns>-<pid>-<seq>.msg" (20, 10 and 10 digits:
//     the sender's CLOCK_REALTIME, process id and counter) holding "QXMC",
//     the id (int32), the payload length (uint32), the source name (64 bytes,
//     NUL-padded) and the payload, integers little-endian. It is written
//     under a name beginning with "." and renamed, so it appears whole.
//   - receivers take names in byte order and claim a message by renaming it,
//     so two receivers never take the same one.
#ifndef LOGTRAWLER_PLATFORM_MESSAGE_CENTER_H
#define LOGTRAWLER_PLATFORM_MESSAGE_CENTER_H

#include <cstddef>

// An open queue; null means the open failed. One thread uses a handle at a
// time.
struct McQueue;
typedef McQueue* McHandle;

// Size of the source-name buffer a receive fills, NUL included.
constexpr unsigned kMcSourceSize = 64;
// Largest payload the spool carries; bigger messages are refused on send and
// dropped on receive, so that a stray file cannot exhaust memory.
constexpr unsigned kMcMaxPayload = 64u * 1024 * 1024;

// Opens `name` (1 to 63 characters of A-Z a-z 0-9 _ - ., not starting with
// '.') for sending, for receiving with a receive that waits, or for
// receiving with one that returns at once. Null with errno set on failure.
McHandle McOpenSender(const char* name);
McHandle McOpenReceiver(const char* name);
McHandle McOpenReceiverNotBlocked(const char* name);

// Sends a message with the id, the source name (at most 63 characters; null
// counts as empty) and `length` bytes of payload (null and 0 for none).
// 0, or -1 with errno set.
int McSend(McHandle sender, const char* source, int id, const void* payload, unsigned length);

// Takes the first message of the queue: fills `source` (kMcSourceSize
// bytes), `*id` and the message buffer, from which McGetLength and McGetData
// read the payload. A receiver opened with McOpenReceiver waits until a
// message comes (a signal does not end the wait; an abort of the thread
// does); one opened with McOpenReceiverNotBlocked returns -1 with errno
// EAGAIN at once when the queue is empty. 0 when a message was taken.
int McReceive(McHandle receiver, char* source, int* id, unsigned capacity, void* buffer);

// McReceive that waits at most `timeout_ms` milliseconds on either kind of
// receiver (0 or less: not at all); -1 with errno ETIMEDOUT when nothing
// came in time, and with EINTR as soon as a stop is asked for
// (platform/stop_signal) while nothing is waiting.
int McReceiveTimed(McHandle receiver, char* source, int* id, unsigned capacity, void* buffer,
                   int timeout_ms);

// The payload length of the message last received into `buffer`; 0 when the
// buffer holds no received message.
int McGetLength(const void* buffer);

// Copies the payload of the message last received into `buffer` to `dest`,
// which must hold McGetLength(buffer) bytes. A payload too large for the
// buffer itself is kept aside until the next receive into the same buffer.
// 0, or -1 when the buffer holds no payload that can be read.
int McGetData(const void* buffer, void* dest);

// Removes every message waiting on the receiver's queue. 0 or -1.
int McFlushReceiver(McHandle receiver);

// Releases the handle; the queue and its messages stay. A receiver's watch
// on the queue folder is kept for the next receiver of the queue in this
// process (platform/folder_watch). Null is ignored.
void McClose(McHandle handle);

// Spool details for the notification service's stand-in and whoever plays
// the service; not part of the unit's message center.

// True for a name a queue can have.
bool McQueueNameValid(const char* name);
// "<root>/<relative>" into `out`; false when it does not fit.
bool McSpoolPath(char* out, size_t size, const char* relative);
// Makes the folder with mode 0700 unless it is already a folder. 0 or -1.
int McMakeFolder(const char* path);
// True when `handle` was opened with McOpenSender on the queue `name`.
bool McIsSenderTo(McHandle handle, const char* name);
// One message to `queue` through a sender opened and closed for it; 0 or -1.
int McSendOnce(const char* queue, const char* source, int id, const void* payload, unsigned length);

#endif
