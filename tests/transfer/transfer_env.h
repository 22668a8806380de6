#ifndef LOGTRAWLER_TESTS_TRANSFER_ENV_H
#define LOGTRAWLER_TESTS_TRANSFER_ENV_H

// The fixture of the transfer engine's tests: a clean unit, an output folder
// on the sandbox stick, and the utility log kept off the stick (in /tmp) so
// that it can be read after the stick has filled up.

#include <cstring>
#include <fcntl.h>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

#include "frame/output_folder.h"
#include "frame/util_log.h"
#include "support/unit_env.h"

namespace lt_test {

constexpr char kOut[] = "/fs/usb0/out";
constexpr char kLogPath[] = "/tmp/util.log";

// Where a 32-bit build's offsets need their upper word.
constexpr off_t kFourGiB = off_t{4} << 30;

// Bytes at an offset of a sparse file; what lies between pieces is a hole.
struct Piece {
    off_t at;
    std::string text;
};

// Writes the pieces into `path` (created when missing, never shortened). A
// file of gibibytes takes only the pages its pieces occupy, on the 1 MiB
// stick too.
inline void WritePieces(const std::string& path, const std::vector<Piece>& pieces)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    for (const Piece& p : pieces)
        EXPECT_EQ(pwrite(fd, p.text.data(), p.text.size(), p.at), static_cast<ssize_t>(p.text.size()));
    close(fd);
}

// The `n` bytes from `at` of a file holding only `pieces`, into `out`.
inline void PiecesBytes(const std::vector<Piece>& pieces, off_t at, size_t n, char* out)
{
    memset(out, 0, n);
    for (const Piece& p : pieces) {
        for (size_t i = 0; i < p.text.size(); ++i) {
            const off_t o = p.at + static_cast<off_t>(i);
            if (o >= at && o < at + static_cast<off_t>(n))
                out[o - at] = p.text[i];
        }
    }
}

class TransferTest : public UnitTest {
protected:
    void SetUp() override
    {
        UnitTest::SetUp();
        MakeDirs(kOut);
        strcpy(g_usboutputpath, kOut);
        SetLogFileName("/tmp", "util.log");
    }

    static std::string Log() { return ReadFile(kLogPath); }

    // The log with every fourteen-digit time stamp replaced by "<stamp>".
    static std::string LogWithoutStamps()
    {
        return std::regex_replace(Log(), std::regex("\\b[0-9]{14}\\b"), "<stamp>");
    }

    // Runs `fn`, which must end with the I/O error exception; returns the
    // thrown value (0 when nothing was thrown).
    template <typename Fn>
    static int ThrownBy(Fn fn)
    {
        try {
            fn();
        } catch (int e) {
            return e;
        }
        return 0;
    }
};

}  // namespace lt_test

#endif
