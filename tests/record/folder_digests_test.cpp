#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "frame/stick_files.h"
#include "platform/change_watch.h"
#include "record/folder_digests.h"
#include "support/unit_env.h"
#include "transfer/sha256.h"

namespace {

using lt_test::MakeDirs;
using lt_test::WriteFile;

const char kFolder[] = "/fs/usb0/run";

std::string DigestOf(const std::string& text)
{
    char hex[kSha256TextSize];
    Sha256Hex(text.data(), text.size(), hex);
    return hex;
}

class FolderDigestsTest : public lt_test::UnitTest {
protected:
    void SetUp() override
    {
        UnitTest::SetUp();
        MakeDirs(kFolder);
        folder_fd_ = open(kFolder, O_RDONLY | O_DIRECTORY);
        KeepStickFileNotes(true);
    }
    void TearDown() override
    {
        KeepStickFileNotes(false);
        close(folder_fd_);
    }

    std::vector<RecordedFile> List(const std::set<std::string>& left_out = {})
    {
        return digests_.List(folder_fd_, left_out).files;
    }
    // The digest a listing gives the folder's one file.
    std::string OnlyDigest()
    {
        const std::vector<RecordedFile> files = List();
        return files.size() == 1 ? files[0].sha256 : "not one file";
    }

    // Writes through the stick writers' opener, as the tools do.
    static void Write(const std::string& path, const std::string& text, int how)
    {
        const int fd = OpenStickFile(path.c_str(), O_WRONLY | O_CREAT | how, 0644);
        ASSERT_GE(fd, 0) << path;
        ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
    }

    static std::string Path(const std::string& relative) { return std::string(kFolder) + "/" + relative; }

    int folder_fd_ = -1;
    FolderDigests digests_{kFolder};
};

TEST_F(FolderDigestsTest, ListsEveryRegularFileOfTheTreeByPathWithItsDigest)
{
    MakeDirs(Path("logs/b"));
    MakeDirs(Path("logs.old"));
    WriteFile(Path("z.log"), "z");
    WriteFile(Path("logs/b/deep.log"), "deep");
    WriteFile(Path("logs/a.log"), "a");
    WriteFile(Path("logs.old/x"), "");
    WriteFile(Path("run.json"), "left out at the top");
    WriteFile(Path("logs/run.json"), "kept further down");
    // What is not a regular file, and what a link leads to, is no file of
    // the folder's.
    ASSERT_EQ(symlink("/fs/rwdata", Path("link-to-unit").c_str()), 0);
    ASSERT_EQ(symlink("z.log", Path("link-to-file").c_str()), 0);
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
    MakeDirs("/fs/rwdata");
    WriteFile("/fs/rwdata/secret", "not the stick's");

    const std::vector<RecordedFile> files = List({"run.json"});
    std::vector<std::string> paths;
    for (const RecordedFile& f : files)
        paths.push_back(f.path);
    // Byte order: "logs.old" ('.' 0x2e) before "logs/" ('/' 0x2f).
    EXPECT_EQ(paths, (std::vector<std::string>{"logs.old/x", "logs/a.log", "logs/b/deep.log",
                                               "logs/run.json", "z.log"}));
    ASSERT_EQ(files.size(), 5u);
    EXPECT_EQ(files[2].sha256, DigestOf("deep"));
    EXPECT_EQ(files[2].size, 4u);
    EXPECT_EQ(files[0].sha256, DigestOf(""));
    EXPECT_FALSE(files[4].missing);
}

TEST_F(FolderDigestsTest, AFileThatGoesBetweenTheListingAndItsDigestIsMissing)
{
    WriteFile(Path("a.log"), "a");
    WriteFile(Path("b.log"), "b");
    digests_.CallBeforeReading([](const std::string& path) {
        if (path == "a.log")
            lt_test::RemoveTree(std::string(kFolder) + "/a.log");
    });
    const std::vector<RecordedFile> files = List();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_TRUE(files[0].missing);
    EXPECT_EQ(files[0].sha256, "");
    EXPECT_FALSE(files[1].missing);
    EXPECT_EQ(files[1].sha256, DigestOf("b"));
}

// Every way a file changes between two listings must give the digest of
// what it holds then.
TEST_F(FolderDigestsTest, EachListingGivesTheDigestOfWhatTheFileHoldsThen)
{
    Write(Path("appended.log"), "first line\n", O_APPEND);
    Write(Path("replaced.log"), "short\n", O_TRUNC);
    WriteFile(Path("moved0.log"), "moved");
    List();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Write(Path("appended.log"), "one more line\n", O_APPEND);
        // Rewritten in place with more than before: the same file, grown,
        // but not by appending.
        Write(Path("replaced.log"), std::string(20 + round, 'r'), O_TRUNC);
        const std::string from = Path("moved" + std::to_string(round) + ".log");
        ASSERT_EQ(rename(from.c_str(), Path("moved" + std::to_string(round + 1) + ".log").c_str()), 0);
        for (const RecordedFile& f : List())
            EXPECT_EQ(f.sha256, DigestOf(lt_test::ReadFile(Path(f.path)))) << f.path;
    }
}

// A file whose size, time and inode are as they were is not read again:
// changed behind the writers' back with its time put back, it keeps the
// digest it had. What changed within a stick's time step before a listing
// is read again all the same.
TEST_F(FolderDigestsTest, AnUnchangedFileIsNotReadAgain)
{
    WriteFile(Path("same.log"), "before");
    const struct timespec an_hour_ago[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, Path("same.log").c_str(), an_hour_ago, 0), 0);
    ASSERT_EQ(OnlyDigest(), DigestOf("before"));
    WriteFile(Path("same.log"), "after!");
    ASSERT_EQ(utimensat(AT_FDCWD, Path("same.log").c_str(), an_hour_ago, 0), 0);
    EXPECT_EQ(OnlyDigest(), DigestOf("before"));
    // Changed just now and again with the same time, as within a time step
    // of a FAT stick: read again all the same.
    WriteFile(Path("same.log"), "again!");
    struct stat recent;
    ASSERT_EQ(stat(Path("same.log").c_str(), &recent), 0);
    EXPECT_EQ(OnlyDigest(), DigestOf("again!"));
    WriteFile(Path("same.log"), "still!");
    const struct timespec same_time[2] = {recent.st_atim, recent.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, Path("same.log").c_str(), same_time, 0), 0);
    EXPECT_EQ(OnlyDigest(), DigestOf("still!"));
    // A writer that says it replaced the file has it read again.
    Write(Path("same.log"), "after!", O_TRUNC);
    EXPECT_EQ(OnlyDigest(), DigestOf("after!"));
}

// A writer that hashed what it wrote saves the record reading it again; a
// file that changed since is read after all.
TEST_F(FolderDigestsTest, TheDigestAWriterTookStandsWhileTheFileIsAsItLeftIt)
{
    const std::string told = std::string(64, 'a');  // not the content's: shows it was not read
    for (const char* name : {"kept.bin", "changed.bin"}) {
        const int fd = OpenStickFile(Path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_EQ(write(fd, "written", 7), 7);
        NoteWrittenDigest(Path(name).c_str(), fd, told.c_str());
        close(fd);
    }
    WriteFile(Path("changed.bin"), "changed after");
    const std::vector<RecordedFile> files = List();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].path, "changed.bin");
    EXPECT_EQ(files[0].sha256, DigestOf("changed after"));
    EXPECT_EQ(files[1].sha256, told);
    EXPECT_EQ(files[1].size, 7u);
}

// What a listing gives for `path`.
RecordedFile FileAt(const std::vector<RecordedFile>& files, const std::string& path)
{
    for (const RecordedFile& f : files) {
        if (f.path == path)
            return f;
    }
    return RecordedFile{"not listed", 0, "", true};
}

// A folder read again keeps what it knew of the names that stay, in
// whichever order the file system lists them: nothing that stayed as it was
// is read again, in the folder or below it.
TEST_F(FolderDigestsTest, AFolderReadAgainKeepsTheDigestsOfWhatStayed)
{
    const struct timespec an_hour_ago[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    for (const char* name : {"a", "b", "c", "d", "e", "f", "g", "h"}) {
        const std::string folder = Path(name), file = Path(std::string(name) + ".log");
        MakeDirs(folder);
        WriteFile(folder + "/1", name);
        WriteFile(file, name);
        for (const std::string& path : {folder + "/1", folder, file})
            ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), an_hour_ago, 0), 0) << path;
    }
    ASSERT_EQ(List().size(), 16u);
    static std::vector<std::string> read;
    read.clear();
    digests_.CallBeforeReading([](const std::string& path) { read.push_back(path); });
    WriteFile(Path("i.log"), "new");
    EXPECT_EQ(List().size(), 17u);
    EXPECT_EQ(read, std::vector<std::string>{"i.log"});
}

// A folder without news since the last listing is passed over, its files
// not asked for their status; a change in it, made by anyone, is news.
// Where the platform cannot watch folders, every file is looked at.
TEST_F(FolderDigestsTest, OnlyFoldersWithNewsAreLookedAtAgain)
{
    for (const char* folder : {"quiet", "busy"}) {
        MakeDirs(Path(folder));
        for (int i = 0; i < 3; ++i)
            WriteFile(Path(std::string(folder) + "/" + std::to_string(i)), folder);
    }
    ChangeWatch probe;
    const bool watched = probe.Watch(folder_fd_) >= 0;
    List();
    EXPECT_EQ(digests_.Looked(), 6u);
    List();
    EXPECT_EQ(digests_.Looked(), watched ? 0u : 6u);

    WriteFile(Path("busy/1"), "changed behind the writers' back");
    std::vector<RecordedFile> files = List();
    EXPECT_EQ(digests_.Looked(), watched ? 3u : 6u);
    EXPECT_EQ(FileAt(files, "busy/1").sha256, DigestOf("changed behind the writers' back"));

    // A folder removed and made again under its name holds other files.
    lt_test::RemoveTree(Path("quiet"));
    MakeDirs(Path("quiet"));
    WriteFile(Path("quiet/new"), "new");
    files = List();
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[3].path, "quiet/new");
    EXPECT_EQ(files[3].sha256, DigestOf("new"));
    files = List();
    EXPECT_EQ(files.size(), 4u);
    EXPECT_EQ(digests_.Looked(), watched ? 0u : 4u);
}

// The listing of every file is the record of the run's end: it watches no
// folder (a watch would only lengthen the end), so a listing after it still
// looks at every file.
TEST_F(FolderDigestsTest, TheListingOfEveryFileWatchesNoFolder)
{
    MakeDirs(Path("logs"));
    for (const char* file : {"a", "logs/b", "logs/c"})
        WriteFile(Path(file), file);
    digests_.List(folder_fd_, {}, true);
    EXPECT_EQ(digests_.Looked(), 3u);
    List();
    EXPECT_EQ(digests_.Looked(), 3u);
}

// A file written through a second name outside its folder brings that
// folder no news: the listing that looks at every file sees the change, and
// from then on the folder, holding a file of two names, is always looked at.
TEST_F(FolderDigestsTest, AChangeThroughASecondNameIsSeenByTheListingOfEveryFile)
{
    MakeDirs(Path("logs"));
    WriteFile(Path("logs/a.log"), "first");
    List();
    ASSERT_EQ(link(Path("logs/a.log").c_str(), "/fs/usb0/elsewhere"), 0);
    WriteFile("/fs/usb0/elsewhere", "second, longer");
    std::vector<RecordedFile> files = digests_.List(folder_fd_, {}, true).files;
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].sha256, DigestOf("second, longer"));
    WriteFile("/fs/usb0/elsewhere", "third, longer still");
    files = List();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].sha256, DigestOf("third, longer still"));
}

// Trees without news are not gone through again, and stand in the listing
// where they stood: after each change, deep in a tree, before one, or of
// trees made and removed, the listing is the one of a first look at the
// folder.
TEST_F(FolderDigestsTest, AListingOfTreesWithoutNewsIsTheListingOfAFirstLook)
{
    for (const char* file : {"a/b/c/1", "a/b/c/2", "a/x", "d/e/1", "f"}) {
        MakeDirs(Path(file).substr(0, Path(file).rfind('/')));
        WriteFile(Path(file), file);
    }
    const struct {
        const char* change;
        void (*make)();
    } changes[] = {
        {"none", [] {}},
        {"a file deep in a tree", [] { WriteFile(Path("a/b/c/2"), "changed, deep down"); }},
        {"a file before a tree", [] { WriteFile(Path("a/b/0"), "before c"); }},
        {"a tree before every other",
         [] {
             MakeDirs(Path("0"));
             WriteFile(Path("0/new"), "first of all");
         }},
        {"a tree removed", [] { lt_test::RemoveTree(Path("a/b/c")); }},
        {"a tree made in a tree", [] {
             MakeDirs(Path("d/e/g"));
             WriteFile(Path("d/e/g/1"), "in g");
         }},
    };
    for (const auto& change : changes) {
        change.make();
        const std::vector<RecordedFile> files = List();
        FolderDigests first_look(kFolder);
        const std::vector<RecordedFile> expected = first_look.List(folder_fd_, {}).files;
        ASSERT_EQ(files.size(), expected.size()) << change.change;
        for (size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(files[i].path, expected[i].path) << change.change;
            EXPECT_EQ(files[i].sha256, expected[i].sha256) << change.change << ": " << files[i].path;
        }
        EXPECT_EQ(digests_.Kept(), files.size()) << change.change;
    }
}

TEST_F(FolderDigestsTest, WhatIsKeptNeverOutgrowsTheFolder)
{
    for (int i = 0; i < 50; ++i)
        Write(Path("f" + std::to_string(i)), "x", O_APPEND);
    List();
    EXPECT_EQ(digests_.Kept(), 50u);
    for (int i = 10; i < 50; ++i)
        lt_test::RemoveTree(Path("f" + std::to_string(i)));
    EXPECT_EQ(List().size(), 10u);
    EXPECT_EQ(digests_.Kept(), 10u);
}

}  // namespace
