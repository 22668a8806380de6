/*
 * Checks CopyBTFiles, which copies a fixed list of BT sources into a BTDebugInfo folder under the
 * given output folder. It logs a "+"/"-" pair around the whole run and another around each source.
 * Each test seeds some sources, runs the copy once, then compares the folder listing, the copied
 * contents and the exact log. Framed builds the expected log in source order, so a test only
 * supplies what appears inside the first source's pair. A target folder that already exists, or a
 * null output folder, stops the copying.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "collectors/bt_files.h"
#include "support/unit_env.h"
#include "transfer/transfer_env.h"

namespace {

using lt_test::kOut;

const char kBT[] = "/fs/usb0/out/BTDebugInfo";

// The first entry is a directory copied with its subtree; the rest are single files. Framed
// expects the pairs in exactly this order.
const char* const kSources[] = {
    "/fs/tmpfs/BT",          "/tmp/errorlog.txt",          "/tmp/bt_cmn.log",
    "/tmp/osapi.log",        "/fs/tmpfs/qx_perf.log",      "/fs/tmpfs/btpbk",
    "/fs/tmpfs/btpbk_tmp",   "/fs/tmpfs/btsms",            "/fs/tmpfs/btdevicedata.txt",
    "/fs/tmpfs/btdevicelist.txt",
};

class BTFilesTest : public lt_test::TransferTest {
protected:
    void SetUp() override
    {
        lt_test::TransferTest::SetUp();
        // Creates /fs/tmpfs so the tests only need to write files there.
        lt_test::MakeDirs("/fs/tmpfs");
    }
    // Every source's pair of lines in list order, `inner` after the first.
    static std::string Framed(const std::string& first_inner = "")
    {
        std::string log = "CopyBTFiles +\n";
        for (const char* source : kSources) {
            log += std::string(source) + " +\n";
            // A pointer comparison is enough because source walks the array itself, so only the
            // first iteration matches.
            if (source == kSources[0])
                log += first_inner;
            log += std::string(source) + " -\n";
        }
        return log + "CopyBTFiles -\n";
    }
};

TEST_F(BTFilesTest, EverySourceLandsUnderItsOwnName)
{
    lt_test::MakeDirs("/fs/tmpfs/BT/sub");
    lt_test::WriteFile("/fs/tmpfs/BT/sub/trace.bin", "trace");
    // Starts at 1 because kSources[0] is the directory, filled above with a nested file instead.
    for (size_t i = 1; i < sizeof kSources / sizeof kSources[0]; ++i)
        lt_test::WriteFile(kSources[i], std::string("content of ") + kSources[i]);

    CopyBTFiles(kOut);

    EXPECT_EQ(lt_test::ListDir(kBT),
              (std::vector<std::string>{"BT", "bt_cmn.log", "btdevicedata.txt",
                                        "btdevicelist.txt", "btpbk", "btpbk_tmp", "btsms",
                                        "errorlog.txt", "osapi.log", "qx_perf.log"}));
    for (size_t i = 1; i < sizeof kSources / sizeof kSources[0]; ++i) {
        const std::string source = kSources[i];
        // rfind keeps the slash, e.g. "/tmp/osapi.log" gives "/osapi.log", which appended to kBT
        // forms the copy's path.
        const std::string name = source.substr(source.rfind('/'));
        EXPECT_EQ(lt_test::ReadFile(kBT + name), "content of " + source);
    }
    EXPECT_EQ(lt_test::ReadFile(std::string(kBT) + "/BT/sub/trace.bin"), "trace");
    // The nested file's own pair sits inside the BT directory's pair and carries a stamp, so the
    // log is compared with stamps masked.
    EXPECT_EQ(LogWithoutStamps(),
              Framed("/fs/tmpfs/BT/sub/trace.bin <stamp> +\n"
                     "/fs/tmpfs/BT/sub/trace.bin <stamp> -\n"));
}

TEST_F(BTFilesTest, OnlyThePresentFileIsCopiedAndEveryPairIsLogged)
{
    lt_test::WriteFile("/tmp/bt_cmn.log", "common");

    CopyBTFiles(kOut);

    EXPECT_EQ(lt_test::ListDir(kBT), std::vector<std::string>{"bt_cmn.log"});
    EXPECT_EQ(lt_test::ReadFile(std::string(kBT) + "/bt_cmn.log"), "common");
    // Missing plain files still get their pair with nothing inside; only the missing directory
    // adds an open error, with errno 2.
    EXPECT_EQ(Log(), Framed("Error while opeining /fs/tmpfs/BT\nDebugToolHandleIOError +\n"
                            "Error No = 2, Text = No such file or directory\n"
                            "DebugToolHandleIOError -\n"));
}

TEST_F(BTFilesTest, ASecondCallCopiesNothing)
{
    lt_test::WriteFile("/tmp/bt_cmn.log", "common");
    // With BTDebugInfo already present, creating the folder fails with errno 17 and no source is
    // visited, so none of their pairs are logged.
    lt_test::MakeDirs(kBT);

    CopyBTFiles(kOut);

    EXPECT_EQ(lt_test::ListDir(kBT), std::vector<std::string>());
    EXPECT_EQ(Log(), "CopyBTFiles +\n"
                     "Error : Failed to create folder - /fs/usb0/out/BTDebugInfo\n"
                     "DebugToolHandleIOError +\nError No = 17, Text = File exists\n"
                     "DebugToolHandleIOError -\nCopyBTFiles -\n");
}

TEST_F(BTFilesTest, WithoutAFolderOnlyTheFrameIsLogged)
{
    lt_test::WriteFile("/tmp/bt_cmn.log", "common");
    // A null folder logs only the frame and creates nothing, even though a source exists.
    CopyBTFiles(nullptr);
    EXPECT_EQ(Log(), "CopyBTFiles +\nCopyBTFiles -\n");
    EXPECT_FALSE(lt_test::Exists(kBT));
}

}  // namespace
