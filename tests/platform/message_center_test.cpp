/*
 * Exercises the spool message center through its public calls. A queue is a folder under
 * /tmp/qxmc, or under QXMC_DIR when that is set, and each message is one .msg file with a 76-byte
 * header followed by its payload. The tests cover queue-name checks, first-in-first-out order,
 * non-blocking, timed and flushed receives, the on-disk layout, and files written by other
 * programs. They also cover payloads too large for the caller's buffer, several processes sharing
 * one queue, cancellation in a wait, and a queue folder removed while a receiver waits. Take and
 * Send wrap the API so each test reads as one send and one take.
 */
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/message_center.h"
#include "platform/monotonic_clock.h"
#include "support/unit_env.h"

namespace {

using lt_test::ListDir;
using lt_test::ReadFile;
using lt_test::WriteFile;

// Every receive in these tests is given this buffer size. A payload larger than it, such as
// kPicture, cannot sit whole in the buffer.
constexpr unsigned kCapacity = 4095;
// A payload hundreds of times larger than kCapacity. It is used both within one process and
// between processes.
constexpr size_t kPicture = 1536000;

// One received message, as a caller sees it.
struct Received {
    // rc and err come straight from the receive call. err is only meaningful when rc is nonzero,
    // and source and payload are filled only when rc is 0.
    int rc = -1;
    int err = 0;
    int id = 0;
    std::string source;
    std::string payload;
};

// A negative timeout uses McReceive, which blocks or not depending on how the receiver was opened;
// any other value uses McReceiveTimed. The payload is fetched through McGetLength and McGetData,
// so this works whether the payload fits in the buffer or was kept aside.
Received Take(McHandle receiver, int timeout_ms = -1)
{
    Received r;
    char source[kMcSourceSize] = {};
    char buffer[kCapacity] = {};
    r.rc = timeout_ms < 0 ? McReceive(receiver, source, &r.id, kCapacity, buffer)
                          : McReceiveTimed(receiver, source, &r.id, kCapacity, buffer, timeout_ms);
    // errno is copied at once, before the EXPECT and the vector below can change it.
    r.err = errno;
    if (r.rc == 0) {
        r.source = source;
        std::vector<char> data(static_cast<size_t>(McGetLength(buffer)));
        // For an empty payload, data() may be null, so the copy is skipped and the payload stays
        // "".
        if (!data.empty()) {
            EXPECT_EQ(McGetData(buffer, data.data()), 0);
        }
        r.payload.assign(data.begin(), data.end());
    }
    return r;
}

// Sends by queue name rather than through an open handle. An empty payload goes out as nullptr
// with length 0, the pair SendsAreChecked shows is accepted, while nullptr with a nonzero length
// is refused.
int Send(const char* queue, int id, const std::string& payload, const char* source = "TestQ")
{
    return McSendOnce(queue, source, id, payload.empty() ? nullptr : payload.data(),
                      static_cast<unsigned>(payload.size()));
}

// The i / 4096 term shifts the pattern every 4096 bytes, so a block copied to the wrong offset
// does not match. For example, byte 0 is 0 but byte 4096 is (126976 + 1) & 0xff = 1.
std::string Pattern(size_t size)
{
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 31 + i / 4096) & 0xff);
    return data;
}

// A message file laid out by hand, as another program writes it.
std::string MessageFile(const char* magic, int id, uint32_t length, const std::string& source,
                        const std::string& payload)
{
    // The header is laid out as 4 magic bytes, then id and length each as four little-endian
    // bytes, then the source. The length is written as given rather than taken from the payload,
    // so a test can make the two disagree. For example, id -5 becomes FB FF FF FF.
    std::string file(magic, 4);
    for (uint32_t v : {static_cast<uint32_t>(id), length})
        for (int i = 0; i < 4; ++i)
            file.push_back(static_cast<char>(v >> (8 * i)));
    std::string name = source;
    // resize pads short sources with NULs and cuts longer ones at 64 bytes. A 64-character source
    // therefore keeps no NUL.
    name.resize(64, '\0');
    return file + name + payload;
}

class McTest : public lt_test::UnitTest {};

TEST_F(McTest, QueueNamesAreCheckedByEveryOpen)
{
    // Accepted names here use letters, digits, '-', '.' and '_', up to 63 characters. The rejected
    // list adds one more character, a leading dot, "..", a slash, a space, a non-ASCII byte and a
    // newline.
    const std::string longest(63, 'q');
    for (const std::string& good : {std::string("AutoLogQ"), std::string("vin_queue"),
                                    std::string("a-b.c_9"), longest}) {
        SCOPED_TRACE(good);
        for (McHandle (*open)(const char*) : {McOpenSender, McOpenReceiver, McOpenReceiverNotBlocked}) {
            McHandle h = open(good.c_str());
            EXPECT_NE(h, nullptr);
            McClose(h);
        }
        EXPECT_TRUE(lt_test::Exists("/tmp/qxmc/" + good));
    }
    for (const std::string& bad : {std::string(""), longest + "q", std::string(".hidden"),
                                   std::string(".."), std::string("a/b"), std::string("a b"),
                                   std::string("caf\xc3\xa9"), std::string("q\n")}) {
        SCOPED_TRACE(bad);
        for (McHandle (*open)(const char*) : {McOpenSender, McOpenReceiver, McOpenReceiverNotBlocked})
            EXPECT_EQ(open(bad.c_str()), nullptr);
    }
    EXPECT_EQ(McOpenSender(nullptr), nullptr);
    // Only the four accepted names leave folders behind; no rejected open creates one.
    EXPECT_EQ(ListDir("/tmp/qxmc").size(), 4u);
    struct stat st;
    ASSERT_EQ(stat("/tmp/qxmc/AutoLogQ", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// QXMC_DIR is unset right after each open, yet the folder appears under the value it had at that
// open. An empty value falls back to /tmp/qxmc.
TEST_F(McTest, TheRootComesFromQxmcDirWhenItIsSet)
{
    setenv("QXMC_DIR", "/tmp/elsewhere", 1);
    McHandle h = McOpenSender("AutoLogQ");
    unsetenv("QXMC_DIR");
    EXPECT_NE(h, nullptr);
    McClose(h);
    EXPECT_TRUE(lt_test::Exists("/tmp/elsewhere/AutoLogQ"));
    EXPECT_FALSE(lt_test::Exists("/tmp/qxmc"));

    setenv("QXMC_DIR", "", 1);
    h = McOpenSender("AutoLogQ");
    unsetenv("QXMC_DIR");
    McClose(h);
    EXPECT_TRUE(lt_test::Exists("/tmp/qxmc/AutoLogQ"));
}

// A message waits as a file, so a receiver opened after the send still takes it. This holds for
// both the blocking and the non-blocking open.
TEST_F(McTest, AMessageSentBeforeAnyReceiverWaitsForOne)
{
    ASSERT_EQ(Send("AutoLogQ", 273, "", "AUTO_LOG_TIMER"), 0);
    McHandle receiver = McOpenReceiver("AutoLogQ");
    Received r = Take(receiver);
    McClose(receiver);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.id, 273);
    EXPECT_EQ(r.source, "AUTO_LOG_TIMER");
    EXPECT_EQ(r.payload, "");

    ASSERT_EQ(Send("AutoLogQ", 19, "rotation", "QX_NPPService"), 0);
    receiver = McOpenReceiverNotBlocked("AutoLogQ");
    r = Take(receiver);
    McClose(receiver);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.id, 19);
    EXPECT_EQ(r.source, "QX_NPPService");
    EXPECT_EQ(r.payload, "rotation");
}

TEST_F(McTest, ReceiversTakeMessagesFirstInFirstOut)
{
    // Twenty back-to-back sends, each with an id from 1 to 20 and a payload of that many 'p'
    // bytes, so both order and content are checked.
    for (int id = 1; id <= 20; ++id)
        ASSERT_EQ(Send("AutoLogQ", id, std::string(static_cast<size_t>(id), 'p')), 0);
    McHandle receiver = McOpenReceiverNotBlocked("AutoLogQ");
    for (int id = 1; id <= 20; ++id) {
        Received r = Take(receiver);
        ASSERT_EQ(r.rc, 0);
        EXPECT_EQ(r.id, id);
        EXPECT_EQ(r.payload, std::string(static_cast<size_t>(id), 'p'));
    }
    // The 21st take fails at once because the receiver is non-blocking. The empty folder then
    // shows that every taken file was removed.
    EXPECT_NE(Take(receiver).rc, 0);
    McClose(receiver);
    EXPECT_TRUE(ListDir("/tmp/qxmc/AutoLogQ").empty());
}

TEST_F(McTest, ANonBlockingReceiveOnAnEmptyQueueReturnsAtOnce)
{
    McHandle receiver = McOpenReceiverNotBlocked("fastdevlogQ");
    Received r = Take(receiver);
    EXPECT_NE(r.rc, 0);
    EXPECT_EQ(r.err, EAGAIN);
    McClose(receiver);
}

TEST_F(McTest, ATimedReceiveGivesUpWithEtimedout)
{
    // The 50 ms limit runs out on the empty queue first; the second take finds the message already
    // waiting.
    McHandle receiver = McOpenReceiver("UTIL_MID");
    Received r = Take(receiver, 50);
    EXPECT_NE(r.rc, 0);
    EXPECT_EQ(r.err, ETIMEDOUT);
    ASSERT_EQ(Send("UTIL_MID", 4, "\x01/tmp/x.xml"), 0);
    r = Take(receiver, 50);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.payload, "\x01/tmp/x.xml");
    McClose(receiver);
}

TEST_F(McTest, AFlushDiscardsWhatWaitsAndNothingSentAfterIt)
{
    for (int id = 0; id < 3; ++id)
        ASSERT_EQ(Send("fulldevlogQ", id, "old"), 0);
    McHandle receiver = McOpenReceiverNotBlocked("fulldevlogQ");
    // The flush drops the three waiting messages, and a message sent afterwards is still
    // delivered.
    EXPECT_EQ(McFlushReceiver(receiver), 0);
    EXPECT_NE(Take(receiver).rc, 0);
    ASSERT_EQ(Send("fulldevlogQ", 7, "new"), 0);
    Received r = Take(receiver);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.id, 7);
    McClose(receiver);
}

TEST_F(McTest, ASendWritesOneFileInTheSpoolLayout)
{
    // The negative id and the NUL inside the payload check that both are stored byte for byte.
    ASSERT_EQ(Send("AutoLogQ", -5, std::string("ab\0c", 4), "AUTO_LOG_TIMER"), 0);
    std::vector<std::string> names = ListDir("/tmp/qxmc/AutoLogQ");
    ASSERT_EQ(names.size(), 1u);
    char pid[16];
    snprintf(pid, sizeof pid, "%010d", static_cast<int>(getpid()));
    // <20 digits>-<pid, 10 digits>-<10 digits>.msg
    std::string shape = names[0];
    // Each digit is replaced by '9' so the name's shape can be compared without its changing
    // values. Characters 21 to 30 must hold this process's pid, zero-padded to 10 digits.
    for (char& c : shape)
        c = isdigit(static_cast<unsigned char>(c)) ? '9' : c;
    EXPECT_EQ(shape, std::string(20, '9') + "-" + std::string(10, '9') + "-" + std::string(10, '9') + ".msg");
    EXPECT_EQ(names[0].substr(21, 10), pid);
    EXPECT_EQ(ReadFile("/tmp/qxmc/AutoLogQ/" + names[0]),
              MessageFile("QXMC", -5, 4, "AUTO_LOG_TIMER", std::string("ab\0c", 4)));
}

TEST_F(McTest, MessagesFromOtherProgramsAreTakenAndInvalidFilesRemoved)
{
    lt_test::MakeDirs("/tmp/qxmc/AutoLogQ");
    const std::string dir = "/tmp/qxmc/AutoLogQ/";
    // Files 1 to 5 are not messages: wrong magic, a length of 5 over 3 payload bytes, a length of
    // 1 over 3, a bare magic, and a source with no NUL. File 6 is the only valid one.
    WriteFile(dir + "00000000000000000001-0000000001-0000000000.msg", MessageFile("QXMX", 1, 0, "a", ""));
    WriteFile(dir + "00000000000000000002-0000000001-0000000000.msg", MessageFile("QXMC", 2, 5, "a", "abc"));
    WriteFile(dir + "00000000000000000003-0000000001-0000000000.msg", MessageFile("QXMC", 3, 1, "a", "abc"));
    WriteFile(dir + "00000000000000000004-0000000001-0000000000.msg", "QXMC");
    WriteFile(dir + "00000000000000000005-0000000001-0000000000.msg",
              MessageFile("QXMC", 5, 0, std::string(64, 's'), ""));  // no NUL in the source
    WriteFile(dir + "00000000000000000006-0000000001-0000000000.msg", MessageFile("QXMC", 6, 3, "Other", "abc"));
    WriteFile(dir + ".00000000000000000000-0000000001-0000000000.tmp", MessageFile("QXMC", 9, 0, "a", ""));
    WriteFile(dir + "notes.txt", "not a message");

    McHandle receiver = McOpenReceiverNotBlocked("AutoLogQ");
    Received r = Take(receiver);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.id, 6);
    EXPECT_EQ(r.source, "Other");
    EXPECT_EQ(r.payload, "abc");
    EXPECT_NE(Take(receiver).rc, 0);
    McClose(receiver);
    // The malformed .msg files are removed, while the dot-prefixed .tmp file and the non-.msg name
    // are left untouched.
    EXPECT_EQ(ListDir("/tmp/qxmc/AutoLogQ"),
              (std::vector<std::string>{".00000000000000000000-0000000001-0000000000.tmp", "notes.txt"}));
}

TEST_F(McTest, SendsAreChecked)
{
    McHandle receiver = McOpenReceiverNotBlocked("AutoLogQ");
    McHandle sender = McOpenSender("AutoLogQ");
    // errno is cleared first so the EBADF that follows can only come from the call on the receiver
    // handle.
    errno = 0;
    EXPECT_NE(McSend(receiver, "src", 1, nullptr, 0), 0);
    EXPECT_EQ(errno, EBADF);
    EXPECT_NE(McSend(nullptr, "src", 1, nullptr, 0), 0);
    // A 64-character source leaves no room for its NUL in the 64-byte field and gets EINVAL, while
    // 63 characters pass below. A null source arrives as an empty one.
    EXPECT_NE(McSend(sender, std::string(64, 's').c_str(), 1, nullptr, 0), 0);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_NE(McSend(sender, "src", 1, nullptr, 3), 0);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(McSend(sender, std::string(63, 's').c_str(), 1, nullptr, 0), 0);
    EXPECT_EQ(McSend(sender, nullptr, 2, nullptr, 0), 0);

    Received r = Take(receiver);
    EXPECT_EQ(r.source, std::string(63, 's'));
    r = Take(receiver);
    EXPECT_EQ(r.id, 2);
    EXPECT_EQ(r.source, "");
    char source[kMcSourceSize];
    int id;
    char buffer[kCapacity];
    // Receiving on a sender handle is refused with EBADF, mirroring the send on a receiver handle
    // above.
    EXPECT_NE(McReceive(sender, source, &id, kCapacity, buffer), 0);
    EXPECT_EQ(errno, EBADF);
    McClose(sender);
    McClose(receiver);
}

TEST_F(McTest, ABufferWithoutAMessageHasNoPayload)
{
    char buffer[kCapacity] = {};
    char dest[16] = {};
    // A zeroed buffer reads as length 0, and McGetData refuses it.
    EXPECT_EQ(McGetLength(buffer), 0);
    EXPECT_EQ(McGetData(buffer, dest), -1);
}

TEST_F(McTest, ALargePayloadIsKeptUntilTheNextReceiveIntoTheBuffer)
{
    const std::string picture = Pattern(kPicture);
    ASSERT_EQ(Send("UTIL_MID", 100, picture), 0);
    ASSERT_EQ(Send("UTIL_MID", 4, "\x01small"), 0);
    McHandle receiver = McOpenReceiverNotBlocked("UTIL_MID");
    char source[kMcSourceSize];
    int id = 0;
    char buffer[kCapacity] = {};
    // McGetLength reports the full kPicture length even though the buffer holds only kCapacity
    // bytes. McGetData can then copy the kept payload more than once.
    ASSERT_EQ(McReceive(receiver, source, &id, kCapacity, buffer), 0);
    ASSERT_EQ(McGetLength(buffer), static_cast<int>(kPicture));
    std::string copy(kPicture, '\0');
    ASSERT_EQ(McGetData(buffer, copy.data()), 0);
    EXPECT_TRUE(copy == picture);
    std::string again(kPicture, '\0');
    ASSERT_EQ(McGetData(buffer, again.data()), 0);  // as often as the caller asks
    EXPECT_TRUE(again == picture);

    // The next receive into the same buffer replaces the kept payload with the small message.
    ASSERT_EQ(McReceive(receiver, source, &id, kCapacity, buffer), 0);
    EXPECT_EQ(id, 4);
    ASSERT_EQ(McGetLength(buffer), 6);
    char small[6];
    ASSERT_EQ(McGetData(buffer, small), 0);
    EXPECT_EQ(std::string(small, 6), "\x01small");
    McClose(receiver);
}

// Many buffers each receive a large payload; only the newest few stay in
// memory, and an evicted one is refused rather than read from freed memory.
TEST_F(McTest, KeptPayloadsAreBounded)
{
    // Each 100-byte payload is larger than the 64-byte buffer, so all twelve must be kept aside.
    const int kBuffers = 12;
    std::vector<std::vector<char>> buffers(kBuffers, std::vector<char>(64));
    McHandle receiver = McOpenReceiverNotBlocked("UTIL_MID");
    for (int i = 0; i < kBuffers; ++i) {
        ASSERT_EQ(Send("UTIL_MID", i, std::string(100, static_cast<char>('a' + i))), 0);
        char source[kMcSourceSize];
        int id;
        ASSERT_EQ(McReceive(receiver, source, &id, 64, buffers[static_cast<size_t>(i)].data()), 0);
    }
    McClose(receiver);
    int readable = 0;
    for (int i = 0; i < kBuffers; ++i) {
        std::string dest(100, '\0');
        if (McGetData(buffers[static_cast<size_t>(i)].data(), dest.data()) == 0) {
            ++readable;
            EXPECT_EQ(dest, std::string(100, static_cast<char>('a' + i)));
        }
    }
    // Exactly 8 of the 12 stay readable, and buffer 0, which received first, is among those
    // refused.
    EXPECT_EQ(readable, 8);
    EXPECT_EQ(McGetData(buffers[0].data(), std::string(100, '\0').data()), -1);
}

// Forks a child that runs `fn` and exits with its result.
template <typename Fn>
pid_t Child(Fn fn)
{
    pid_t pid = fork();
    // _exit ends the child without running exit handlers or static destructors, so only the parent
    // reports results.
    if (pid == 0)
        _exit(fn());
    return pid;
}

int ExitStatus(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal maps to 128 plus its number; for example, SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(McTest, ABlockingReceiveWakesOnAMessageFromAnotherProcess)
{
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    McHandle receiver = McOpenReceiver("AutoLogQ");
    pid_t sender = Child([&] {
        char c;
        // The child waits on the pipe, so it cannot send before the parent has forked it and
        // written the go byte.
        if (read(go[0], &c, 1) != 1)
            return 3;
        usleep(100 * 1000);  // let the parent settle into its wait
        return Send("AutoLogQ", 273, "", "AUTO_LOG_TIMER") == 0 ? 0 : 4;
    });
    ASSERT_EQ(write(go[1], "g", 1), 1);
    // SIGALRM's default action ends the whole process, so a hang becomes a failed run.
    alarm(30);  // a receive that never wakes fails the test instead of hanging it
    Received r = Take(receiver);
    alarm(0);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.id, 273);
    EXPECT_EQ(r.source, "AUTO_LOG_TIMER");
    EXPECT_EQ(ExitStatus(sender), 0);
    McClose(receiver);
    close(go[0]);
    close(go[1]);
}

TEST_F(McTest, AScreenSizedPayloadTravelsBetweenProcesses)
{
    const std::string picture = Pattern(kPicture);
    McHandle receiver = McOpenReceiver("UTIL_MID");
    // A payload this large crosses from a child process into the parent's blocking receive.
    pid_t sender = Child([&] { return Send("UTIL_MID", 100, picture, "SS_PLM") == 0 ? 0 : 1; });
    alarm(30);
    Received r = Take(receiver);
    alarm(0);
    EXPECT_EQ(ExitStatus(sender), 0);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.id, 100);
    EXPECT_EQ(r.source, "SS_PLM");
    EXPECT_EQ(r.payload.size(), kPicture);
    EXPECT_TRUE(r.payload == picture);
    McClose(receiver);
}

// Receivers in two processes drain one queue while it is being filled; each
// message reaches exactly one of them.
TEST_F(McTest, TwoReceiversNeverTakeTheSameMessage)
{
    const int kMessages = 300;
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    // Each drainer stops at its first id of -1. Two stop messages therefore end both children, one
    // each, and an error or a 30-second silence exits with 1.
    auto drain = [&] {
        McHandle receiver = McOpenReceiver("AutoLogQ");
        for (;;) {
            Received r = Take(receiver, 30000);
            if (r.rc != 0)
                return 1;
            if (r.id < 0)
                return 0;  // one stop message each
            // A write of one int is far below PIPE_BUF, so ids from the two children never
            // interleave within a record.
            if (write(out[1], &r.id, sizeof r.id) != sizeof r.id)
                return 2;
        }
    };
    pid_t a = Child(drain);
    pid_t b = Child(drain);
    // The parent closes its write end so the read loop below ends at EOF once both children have
    // exited.
    close(out[1]);
    for (int id = 0; id < kMessages; ++id)
        ASSERT_EQ(Send("AutoLogQ", id, "x"), 0);
    ASSERT_EQ(Send("AutoLogQ", -1, ""), 0);
    ASSERT_EQ(Send("AutoLogQ", -1, ""), 0);

    std::vector<int> ids;
    int id;
    while (read(out[0], &id, sizeof id) == sizeof id)
        ids.push_back(id);
    close(out[0]);
    EXPECT_EQ(ExitStatus(a), 0);
    EXPECT_EQ(ExitStatus(b), 0);
    // After sorting, the ids must be exactly 0 to 299, so no message is lost or delivered twice.
    std::sort(ids.begin(), ids.end());
    ASSERT_EQ(ids.size(), static_cast<size_t>(kMessages));
    for (int i = 0; i < kMessages; ++i)
        EXPECT_EQ(ids[static_cast<size_t>(i)], i);
    EXPECT_TRUE(ListDir("/tmp/qxmc/AutoLogQ").empty());
}

std::atomic<int> g_waiting{0};

void* ReceiveForever(void* receiver)
{
    g_waiting = 1;
    Take(static_cast<McHandle>(receiver));
    g_waiting = 2;  // never reached: the thread is cancelled in its wait
    return nullptr;
}

TEST_F(McTest, AReceiveCancelledInItsWaitLeavesNothingBehind)
{
    // Descriptors are counted before and after, so any descriptor the cancelled receive leaves
    // open shows up.
    const int descriptors = lt_test::OpenDescriptorCount();
    McHandle receiver = McOpenReceiver("vin_queue");
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, ReceiveForever, receiver), 0);
    while (g_waiting == 0)
        usleep(1000);
    // The flag is set just before Take, so this pause gives the thread time to reach its wait
    // before it is cancelled.
    usleep(50 * 1000);
    ASSERT_EQ(pthread_cancel(thread), 0);
    void* result = nullptr;
    ASSERT_EQ(pthread_join(thread, &result), 0);
    EXPECT_EQ(result, PTHREAD_CANCELED);
    EXPECT_EQ(g_waiting, 1);
    McClose(receiver);
    EXPECT_EQ(lt_test::OpenDescriptorCount(), descriptors);

    // The queue is whole: nothing half-claimed, and it still carries messages.
    EXPECT_TRUE(ListDir("/tmp/qxmc/vin_queue").empty());
    // A fresh send and take show the cancelled wait did not break the queue.
    ASSERT_EQ(Send("vin_queue", 1, "VIN"), 0);
    receiver = McOpenReceiverNotBlocked("vin_queue");
    EXPECT_EQ(Take(receiver).payload, "VIN");
    McClose(receiver);
}

// The queue folder removed under an open receiver (a wiped /tmp) is made
// again, and the receiver still wakes for what comes next, not only at the
// end of its limit.
TEST_F(McTest, AQueueRemovedUnderAWaitingReceiverComesBack)
{
    McHandle receiver = McOpenReceiver("AutoLogQ");
    // The short timed take confirms the receiver is waiting before its queue is removed.
    EXPECT_EQ(Take(receiver, 10).err, ETIMEDOUT);  // the watch is in place
    lt_test::RemoveTree("/tmp/qxmc");
    pid_t sender = Child([&] {
        usleep(100 * 1000);
        return Send("AutoLogQ", 5, "again") == 0 ? 0 : 1;
    });
    const int64_t began = MonotonicClockMs();
    // The 20-second limit against the 10-second check proves the receive woke for the message, not
    // at the end of its limit.
    Received r = Take(receiver, 20000);
    EXPECT_LT(MonotonicClockMs() - began, 10000);
    EXPECT_EQ(ExitStatus(sender), 0);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.payload, "again");
    McClose(receiver);
}

}  // namespace
