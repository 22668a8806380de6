/*
 * Checks CopyCoreDumps, which copies the regular files of a dump folder to a folder on the stick,
 * and VerifyCoreGz, which runs gzip -tv on names containing "core.gz" and appends the result to
 * gzipoutput.txt in the target. A copy whose size matches the dump is left alone, while a shorter
 * one is copied and tested again. The helpers build dumps with the system gzip and spell out the
 * exact log line expected for each tested file. Tests cover new, same-size and shorter copies,
 * missing or empty folders, non-regular files and a name full of shell syntax.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "collectors/core_dumps.h"
#include "support/unit_env.h"
#include "transfer/transfer_env.h"

namespace {

const char kDumps[] = "/fs/rwdata/dumps";
const char kStick[] = "/fs/usb0/out/dumps";

class CoreDumpsTest : public lt_test::TransferTest {
protected:
    void SetUp() override
    {
        lt_test::TransferTest::SetUp();
        lt_test::MakeDirs(kDumps);
    }
    static std::string Dump(const std::string& name) { return std::string(kDumps) + "/" + name; }
    static std::string Copy(const std::string& name) { return std::string(kStick) + "/" + name; }
    static std::string Report() { return lt_test::ReadFile(Copy("gzipoutput.txt")); }
    static void Gzip(const std::string& name, const std::string& text)
    {
        // The name goes inside single quotes, which keep $(...), backticks and ; literal as long
        // as the name holds no quote, as is true of every name used here.
        const std::string command = "printf '" + text + "' | gzip -c > '" + Dump(name) + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    // The logged command text, naming the dump and the report; the line is the same even for the
    // name that must not be run by a shell.
    static std::string GzipLine(const std::string& name)
    {
        return "The gzip command executed gzip -tv " + Dump(name) + " >> " + kStick +
               "/gzipoutput.txt 2>&1 \n";
    }
};

TEST_F(CoreDumpsTest, NewDumpsAreTestedWhenCompressedAndCopied)
{
    Gzip("app.core.gz", "hello");
    // Only the .core.gz file is tested; the raw core is copied without a report line, so the log
    // holds one gzip line.
    lt_test::WriteFile(Dump("app.core"), "raw core");

    EXPECT_EQ(CopyCoreDumps(kDumps, kStick), 0);

    EXPECT_EQ(lt_test::ListDir(kStick),
              (std::vector<std::string>{"app.core", "app.core.gz", "gzipoutput.txt"}));
    EXPECT_EQ(lt_test::ReadFile(Copy("app.core")), "raw core");
    EXPECT_EQ(lt_test::ReadFile(Copy("app.core.gz")), lt_test::ReadFile(Dump("app.core.gz")));
    EXPECT_EQ(Report(), Dump("app.core.gz") + ":\t OK\n");
    EXPECT_EQ(Log(), GzipLine("app.core.gz"));
}

TEST_F(CoreDumpsTest, ADumpOfTheSameSizeIsLeftAlone)
{
    Gzip("app.core.gz", "hello");
    lt_test::MakeDirs(kStick);
    // Same length but different bytes: the copy is kept, so the decision rests on size alone, and
    // no report or log line appears.
    const std::string same_size(lt_test::ReadFile(Dump("app.core.gz")).size(), 'x');
    lt_test::WriteFile(Copy("app.core.gz"), same_size);

    EXPECT_EQ(CopyCoreDumps(kDumps, kStick), 0);

    EXPECT_EQ(lt_test::ReadFile(Copy("app.core.gz")), same_size);
    EXPECT_FALSE(lt_test::Exists(Copy("gzipoutput.txt")));
    EXPECT_EQ(Log(), "");
}

TEST_F(CoreDumpsTest, AShorterCopyIsTestedAgainAndReplacedWhole)
{
    Gzip("app.core.gz", "hello");
    Gzip("bad.core.gz", "hello");
    // Cutting the gzip stream to 12 bytes makes gzip -t report an unexpected end of file.
    ASSERT_EQ(truncate(Dump("bad.core.gz").c_str(), 12), 0);
    lt_test::MakeDirs(kStick);
    // "short" is five bytes, smaller than either dump, so both are copied again.
    lt_test::WriteFile(Copy("app.core.gz"), "short");
    lt_test::WriteFile(Copy("bad.core.gz"), "short");
    // The report is appended to, not replaced, so this line must stay first.
    lt_test::WriteFile(Copy("gzipoutput.txt"), "earlier\n");

    EXPECT_EQ(CopyCoreDumps(kDumps, kStick), 0);

    EXPECT_EQ(lt_test::ReadFile(Copy("app.core.gz")), lt_test::ReadFile(Dump("app.core.gz")));
    EXPECT_EQ(lt_test::ReadFile(Copy("bad.core.gz")), lt_test::ReadFile(Dump("bad.core.gz")));
    const std::string report = Report();
    EXPECT_EQ(report.rfind("earlier\n", 0), 0u);
    EXPECT_NE(report.find(Dump("app.core.gz") + ":\t OK\n"), std::string::npos) << report;
    EXPECT_NE(report.find(Dump("bad.core.gz") + ":\t\ngzip: " + Dump("bad.core.gz") +
                          ": unexpected end of file\n"),
              std::string::npos)
        << report;
    const std::string again = "Size not equal, so copying the core dump again!\n";
    const std::string log = Log();
    // Directory order is not fixed, so the two files may be handled in either order.
    EXPECT_TRUE(log == again + GzipLine("app.core.gz") + again + GzipLine("bad.core.gz") ||
                log == again + GzipLine("bad.core.gz") + again + GzipLine("app.core.gz"))
        << log;
}

TEST_F(CoreDumpsTest, AnEmptyDumpFolderLeavesAnEmptyCopy)
{
    EXPECT_EQ(CopyCoreDumps(kDumps, kStick), 0);
    // The target folder is created even when there is nothing to copy.
    EXPECT_TRUE(lt_test::Exists(kStick));
    EXPECT_EQ(lt_test::ListDir(kStick), std::vector<std::string>());
    EXPECT_EQ(Log(), "");
}

TEST_F(CoreDumpsTest, WithoutADumpFolderNothingHappens)
{
    lt_test::RemoveTree(kDumps);
    // A missing dump folder is not an error: 0 is returned and no target is made.
    EXPECT_EQ(CopyCoreDumps(kDumps, kStick), 0);
    EXPECT_FALSE(lt_test::Exists(kStick));
    EXPECT_EQ(Log(), "");
}

TEST_F(CoreDumpsTest, AFolderThatCannotBeMadeIsSaidOnStandardOutput)
{
    lt_test::WriteFile(Dump("app.core"), "raw core");
    const std::string out = lt_test::CaptureStdout([] {
        // The parent /fs/usb0/none does not exist, so creating the target fails. -1 is returned
        // and the error goes to standard output, not the log.
        EXPECT_EQ(CopyCoreDumps(kDumps, "/fs/usb0/none/dumps"), -1);
    });
    EXPECT_EQ(out,
              "Error : Failed to create folder - /fs/usb0/none/dumps Error No No such file or "
              "directory\n");
    EXPECT_EQ(Log(), "");
}

TEST_F(CoreDumpsTest, AHostileDumpNameNeverReachesAShell)
{
    const std::string name = "x;touch pwned;$(touch pwned2)`touch pwned3`.core.gz";
    Gzip(name, "hello");
    lt_test::MakeDirs("/fs/cwd");  // where a shell would have run the touches
    ASSERT_EQ(chdir("/fs/cwd"), 0);

    EXPECT_EQ(CopyCoreDumps(kDumps, kStick), 0);

    ASSERT_EQ(chdir("/"), 0);
    // An empty /fs/cwd shows none of the embedded touch commands ran, while the file was still
    // copied and tested under its full name.
    EXPECT_EQ(lt_test::ListDir("/fs/cwd"), std::vector<std::string>());
    EXPECT_EQ(lt_test::ReadFile(Copy(name)), lt_test::ReadFile(Dump(name)));
    EXPECT_EQ(Report(), Dump(name) + ":\t OK\n");
    EXPECT_EQ(Log(), GzipLine(name));
}

TEST_F(CoreDumpsTest, WhatIsNoFileIsNeitherTestedNorCopied)
{
    const std::string fifo = Dump("pipe.core.gz");
    // The pipe and the folder below both end in .core.gz, so only their file type keeps them from
    // being tested or copied.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // A test that reads the pipe would find this writer and end at once
    // instead of waiting for ever.
    const int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0) << strerror(errno);
    ASSERT_EQ(write(writer, "not gzip\n", 9), 9);
    lt_test::MakeDirs(Dump("sub.core.gz"));

    // Skipping them makes the call return -1.
    EXPECT_EQ(CopyCoreDumps(kDumps, kStick), -1);
    // Closed only after the call, so the pipe keeps a writer for as long as CopyCoreDumps might
    // open it.
    close(writer);

    EXPECT_EQ(lt_test::ListDir(kStick), std::vector<std::string>());
    const std::string log = Log();
    // 4516 is octal 010644, the FIFO type with the 0644 given to mkfifo; 16877 is octal 040755, a
    // directory with mode 0755.
    const std::string pipe_line = "File : " + fifo + ", Mode : 4516 not copied\n";
    const std::string folder_line = "File : " + Dump("sub.core.gz") + ", Mode : 16877 not copied\n";
    EXPECT_TRUE(log == pipe_line + folder_line || log == folder_line + pipe_line) << log;
}

TEST_F(CoreDumpsTest, VerifyCoreGzTestsOnlyNamesHoldingCoreGz)
{
    lt_test::WriteFile("/fs/usb0/out/a.gz", "not gzip");
    // Neither name contains "core.gz", so nothing runs and no report is created; core.g does not
    // even exist.
    VerifyCoreGz("/fs/usb0/out/a.gz", "/fs/usb0/out");
    VerifyCoreGz("/fs/usb0/out/core.g", "/fs/usb0/out");
    EXPECT_FALSE(lt_test::Exists("/fs/usb0/out/gzipoutput.txt"));
    EXPECT_EQ(Log(), "");

    lt_test::WriteFile("/fs/usb0/out/my.core.gz.1", "not gzip");
    // The check is on the substring, so a name with text after core.gz is still tested, and gzip's
    // complaint lands in the report.
    VerifyCoreGz("/fs/usb0/out/my.core.gz.1", "/fs/usb0/out");
    EXPECT_EQ(lt_test::ReadFile("/fs/usb0/out/gzipoutput.txt"),
              "\ngzip: /fs/usb0/out/my.core.gz.1: not in gzip format\n");
}

}  // namespace
