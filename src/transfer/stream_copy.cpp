#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frame/stick_files.h"
#include "frame/stick_write.h"
#include "frame/util_log.h"
#include "frame/work_counters.h"
#include "platform/stop_signal.h"
#include "transfer/copy_support.h"
#include "transfer/file_copy.h"

char g_read_buffer[32768];

namespace {

const char kTailCopy[] = "DebugToolCopyFileDiff";
constexpr int kAppendLine = 510;
constexpr int kFreshLine = 523;

// CopyStream without the I/O error policy. `write_errno` gets the cause of a
// failed write (0 when the output took everything), `copied` the bytes
// written.
int CopyStreamCounting(FILE* in, FILE* out, int* write_errno, long long* copied)
{
    *write_errno = 0;
    *copied = 0;
    if (in == nullptr || out == nullptr)
        return -1;
    int result = 0;
    // A stop ends the copy between two pieces: what was appended so far is
    // the source's beginning, which the next copy goes on from.
    while (!StopRequested()) {
        size_t got = fread(g_read_buffer, 1, sizeof g_read_buffer, in);
        if (got == 0)
            break;
        size_t put = fwrite(g_read_buffer, 1, got, out);
        *copied += static_cast<long long>(put);
        CountBytesCopied(static_cast<int64_t>(put));
        if (put < got) {
            *write_errno = errno;
            UtilLog("Unable to write %d bytes\n", static_cast<int>(got));
            result = -1;
            break;
        }
    }
    if (feof(in) || (result == 0 && StopRequested()))
        return result;
    UtilLog("ERROR: File closed before End of File reached\n");
    return -1;
}

// An unbuffered stream over `fd`, or null (and `fd` closed). Without a buffer
// every write of the copy reaches the file at once, so a full stick shows in
// the copy itself and not later in a close nobody checks.
FILE* UnbufferedStream(int fd, const char* mode)
{
    FILE* stream = fdopen(fd, mode);
    if (stream == nullptr) {
        close(fd);
        return nullptr;
    }
    setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}

void CloseStream(FILE* stream)
{
    if (stream != nullptr)
        fclose(stream);
}

// Copies the rest of `in` onto `out` as the tail copy does and closes both:
// the copy's line on failure, the flush when anything was written (or the
// caller's flag, when the caller flushes), and the I/O error policy last when
// the stick was full.
int FinishTailCopy(int in, int out, int line, const char* source, const char* destination,
                   bool* flush_pending)
{
    FILE* from = UnbufferedStream(in, "rb");
    FILE* to = UnbufferedStream(out, "wb");
    int write_errno = 0;
    long long copied = 0;
    int result = CopyStreamCounting(from, to, &write_errno, &copied);
    if (result == 0 && copied > 0 && flush_pending != nullptr) {
        *flush_pending = true;
    } else if (result == 0 && copied > 0 && FlushToDevice(out) != 0) {
        write_errno = errno;
        result = -1;
    }
    if (result == -1)
        UtilLog("ERROR: Failed at line: %d in %s while copying %s to %s", line, kTailCopy, source,
                destination);
    CloseStream(to);
    CloseStream(from);
    EndRunIfStickFull(write_errno);
    return result;
}

}  // namespace

int CopyStream(FILE* in, FILE* out)
{
    int write_errno = 0;
    long long copied = 0;
    int result = CopyStreamCounting(in, out, &write_errno, &copied);
    EndRunIfStickFull(write_errno);
    return result;
}

bool TailAlreadyCopied(const struct stat& source, const struct stat& copy)
{
    // The copy's length is the resume point in the source. When it already
    // holds as many bytes as the source, the resume would read nothing.
    return S_ISREG(source.st_mode) && copy.st_size >= source.st_size;
}

namespace {

// CopyFileTail onto the file `name` of `folder`; `destination` is its whole
// path, for the lines and the notes.
int TailCopyInto(const char* source, const StickFolder& folder, const char* name,
                 const char* destination, const struct stat& source_status, bool* flush_pending)
{
    struct stat copy_status;
    if (StatStickFile(folder, name, &copy_status) == 0 &&
        TailAlreadyCopied(source_status, copy_status))
        return 0;
    int in = open(source, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return 0;
    int out = OpenStickFileIn(folder, name, destination, O_WRONLY | O_APPEND, 0);
    if (out >= 0) {
        off_t resume = lseek(out, 0, SEEK_END);
        if (resume < 0 || lseek(in, resume, SEEK_SET) < 0) {
            UtilLog("fseek failed\n");
            close(out);
            close(in);
            return -1;
        }
        return FinishTailCopy(in, out, kAppendLine, source, destination, flush_pending);
    }
    out = OpenStickFileIn(folder, name, destination, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0) {
        CloseKeepingErrno(in);
        EndRunIfStickFull(errno);
        return 0;
    }
    return FinishTailCopy(in, out, kFreshLine, source, destination, flush_pending);
}

}  // namespace

int CopyFileTail(const char* source, const char* destination, const struct stat& source_status,
                 bool* flush_pending)
{
    return TailCopyInto(source, StickFolder(), destination, destination, source_status,
                        flush_pending);
}

int DebugToolCopyFileDiff(const char* source, const char* destination)
{
    return DebugToolCopyFileDiffInto(source, StickFolder(), destination, destination);
}

int DebugToolCopyFileDiffInto(const char* source, const StickFolder& folder, const char* name,
                              const char* destination)
{
    if (source == nullptr || destination == nullptr)
        return 0;
    struct stat source_status;
    if (stat(source, &source_status) != 0)
        return 0;  // the source cannot be opened either
    return TailCopyInto(source, folder, name, destination, source_status, nullptr);
}
