#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/spawn.h"
#include "support/unit_env.h"

namespace {

using lt_test::WriteFile;

using Words = lt_test::ArgumentList;

class SpawnTest : public lt_test::UnitTest {
protected:
    void SetUp() override
    {
        UnitTest::SetUp();
        saved_path_ = getenv("PATH");
        lt_test::MakeDirs("/tmp/bin");
        lt_test::MakeDirs("/tmp/later");
    }
    void TearDown() override { setenv("PATH", saved_path_.c_str(), 1); }

    static void Program(const std::string& path, const std::string& text, mode_t mode)
    {
        WriteFile(path, text);
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
    }

    // The status of `file` run with P_WAIT.
    static int Run(const char* file, Words words) { return spawnvp(P_WAIT, file, words.get(), {}); }

private:
    std::string saved_path_;
};

// Each way the search or the exec can refuse a program, in both modes. The
// refusal must be the call's result even where the platform's spawn would
// only tell it by the child's exit status, or not at all.
TEST_F(SpawnTest, AProgramThatCannotBeRunIsAFailedStartInBothModes)
{
    Program("/tmp/bin/not-executable", "#!/bin/sh\nexit 0\n", 0644);
    Program("/tmp/bin/no-format", "neither a binary nor a script\n", 0755);
    Program("/tmp/bin/no-interpreter", "#!/no/such/interpreter\n", 0755);
    setenv("PATH", "/tmp/bin:/usr/bin:/bin", 1);
    struct Case {
        const char* file;
        int cause;
    };
    const Case cases[] = {
        {"no_such_program_here", ENOENT},    {"/tmp/bin/no_such_program", ENOENT},
        {"not-executable", EACCES},          {"/tmp/bin/not-executable", EACCES},
        {"no-format", ENOEXEC},              {"no-interpreter", ENOENT},
        {"/tmp/bin", EACCES},                {"", ENOENT},
    };
    for (const Case& c : cases) {
        for (int mode : {P_WAIT, P_NOWAIT}) {
            SCOPED_TRACE(std::string(c.file) + (mode == P_WAIT ? " waited" : " in the background"));
            Words words{c.file};
            errno = 0;
            EXPECT_EQ(spawnvp(mode, c.file, words.get(), {}), -1);
            EXPECT_EQ(errno, c.cause);
        }
    }
    // Every child of a failed start has been reaped: none is left over.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(SpawnTest, TheSearchPassesOverEntriesThatCannotRunTheName)
{
    lt_test::MakeDirs("/tmp/bin/tool");  // a folder of the name
    Program("/tmp/later/tool", "#!/bin/sh\nexit 7\n", 0755);
    setenv("PATH", "/tmp/none:/tmp/bin:/tmp/later:/usr/bin:/bin", 1);
    EXPECT_EQ(Run("tool", {"tool"}), 7);
    Program("/tmp/bin/tool2", "#!/bin/sh\nexit 1\n", 0644);
    Program("/tmp/later/tool2", "#!/bin/sh\nexit 8\n", 0755);
    EXPECT_EQ(Run("tool2", {"tool2"}), 8);
}

// Status 127 is what a shell gives for a command it could not find; once
// the exec has happened it is the program's own status and no failed start.
TEST_F(SpawnTest, AProgramThatRanIsStartedWhateverItsStatus)
{
    for (int status : {0, 3, 126, 127}) {
        SCOPED_TRACE(status);
        EXPECT_EQ(Run("sh", {"sh", "-c", "exit " + std::to_string(status)}), status);
    }
    Words words{"sh", "-c", "exit 127"};
    const int child = spawnvp(P_NOWAIT, "sh", words.get(), {});
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 127);
}

void Ignore(int) {}

// The child sends itself SIGTERM: only with default handling and nothing
// blocked does that end it (128 + 15); an inherited block or an inherited
// ignore would let it run on to its exit 0.
TEST_F(SpawnTest, AChildStartsWithTheSignalStateOfAFreshProgram)
{
    struct sigaction caller;
    sigset_t caller_mask;
    ASSERT_EQ(sigaction(SIGTERM, nullptr, &caller), 0);
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &caller_mask), 0);
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    const char* ways[] = {"ignored", "handled", "blocked"};
    for (const char* way : ways) {
        SCOPED_TRACE(way);
        const std::string w = way;
        signal(SIGTERM, w == "ignored" ? SIG_IGN : w == "handled" ? Ignore : SIG_DFL);
        if (w == "blocked")
            pthread_sigmask(SIG_BLOCK, &term, nullptr);
        const int status = Run("sh", {"sh", "-c", "kill -TERM $$; exit 0"});
        sigaction(SIGTERM, &caller, nullptr);
        pthread_sigmask(SIG_SETMASK, &caller_mask, nullptr);
        EXPECT_EQ(status, 128 + SIGTERM);
    }
}

}  // namespace
