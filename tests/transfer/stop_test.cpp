// A stop asked for ends every long routine of the transfer engine at its
// next look: a copy between two pieces, a walk before its next entry. What
// a whole copy began goes; an appended file keeps what it had.
#include <csignal>
#include <cstdint>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/stop_signal.h"
#include "transfer/file_copy.h"
#include "transfer/folder_copy.h"
#include "transfer_env.h"

namespace {

using lt_test::Exists;
using lt_test::MakeDirs;
using lt_test::ReadFile;
using lt_test::WriteFile;

const std::string kSource = "/tmp/source";

class StopTest : public lt_test::TransferTest {
protected:
    void SetUp() override
    {
        TransferTest::SetUp();
        MakeDirs(kSource + "/sub");
        // The large file and the nested folder give the copies and the folder walks work left to
        // do after their first check for a stop.
        WriteFile(kSource + "/big.log", std::string(200000, 'b'));
        WriteFile(kSource + "/sub/small.log", "small");
    }
};

TEST_F(StopTest, EveryLongRoutineEndsAtItsNextLook)
{
    struct Case {
        const char* what;
        std::function<void()> run;
        std::function<void()> expect;
    };
    const std::string out = lt_test::kOut;
    // The tail copy gets an earlier copy to extend, so the case can show that its bytes stay
    // exactly as they were.
    WriteFile(out + "/appended.log", "kept");
    // Each case pairs a routine with the state it must leave once stopped: whole copies leave no
    // file, the tail copy leaves "kept", the folder copies list nothing in their targets, and the
    // checksum returns -1.
    const Case cases[] = {
        {"whole copy", [&] { DebugUtilCopyFile((kSource + "/big.log").c_str(), (out + "/big.log").c_str()); },
         [&] { EXPECT_FALSE(Exists(out + "/big.log")); }},
        {"guarded copy", [&] { DebugToolCopyFile((kSource + "/big.log").c_str(), (out + "/big.log").c_str()); },
         [&] { EXPECT_FALSE(Exists(out + "/big.log")); }},
        {"tail copy",
         [&] { DebugToolCopyFileDiff((kSource + "/big.log").c_str(), (out + "/appended.log").c_str()); },
         [&] { EXPECT_EQ(ReadFile(out + "/appended.log"), "kept"); }},
        {"folder copy", [&] { DebugUtilCopyFolder(kSource.c_str(), (out + "/tree").c_str()); },
         [&] { EXPECT_EQ(lt_test::ListDir(out + "/tree"), std::vector<std::string>{}); }},
        {"folder mirror", [&] { DebugToolCopyFolderDiff(kSource.c_str(), (out + "/mirror").c_str(), false); },
         [&] { EXPECT_EQ(lt_test::ListDir(out + "/mirror"), std::vector<std::string>{}); }},
        {"checksum",
         [&] {
             uint32_t crc = 0;
             EXPECT_EQ(GetFileCRC((kSource + "/big.log").c_str(), crc), -1);
         },
         [] {}},
    };
    for (const Case& c : cases) {
        // Labels any failure with the name of its case.
        SCOPED_TRACE(c.what);
        // The stop is raised before the routine starts, so its very first check already sees it.
        RequestStop(SIGTERM);
        c.run();
        c.expect();
        // Clearing the stop after each case keeps it from reaching the next case or later tests.
        ForgetStopForTest();
    }
}

}  // namespace
