/*
 * Checks the collectors that hash images on a simulated unit device: the IFS length taken from a
 * startup header, the IFS and MLO digests, digest-file writing, hex SHA-256, and per-file hashes
 * of a folder of .img files. References are made with dd and openssl over the same byte range the
 * code is expected to hash. Each test compares util.log exactly. Other cases cover output folders
 * that are missing, too long, full, or named with shell syntax.
 */
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "collectors/image_hash.h"
#include "frame/util_log.h"
#include "support/unit_env.h"
#include "transfer/sha256.h"
#include "unit_image.h"

namespace {

const char kLog[] = "/tmp/util.log";
const char kOut[] = "/fs/usb0/out";

// The unit's own pipeline over the same range, as the reference.
std::string DdDigest(unsigned skip, uint64_t count)
{
    // skip counts 4-byte units, so a block's byte offset is divided by 4: block 388 gives 388 *
    // 512 / 4 = 49664.
    return lt_test::CommandOutput("dd if=/dev/hd0 skip=" + std::to_string(skip) +
                                  " bs=4 count=" + std::to_string(count) +
                                  " 2>/dev/null | openssl dgst -sha256");
}

// Hashes bytes from device offset 131072. With -r openssl prints the hex digest first, and its 64
// characters are kept.
std::string MLOReference(uint64_t bytes)
{
    std::string out = lt_test::CommandOutput(
        "dd if=/dev/hd0 iflag=skip_bytes,count_bytes bs=65536 skip=131072 count=" +
        std::to_string(bytes) + " 2>/dev/null | openssl dgst -sha256 -r");
    return out.substr(0, 64);
}

class ImageHashTest : public lt_test::UnitTest {
protected:
    void SetUp() override
    {
        lt_test::UnitTest::SetUp();
        SetLogFileName("/tmp", "util.log");
        lt_test::MakeDirs(kOut);
    }
    static void Device(const unitsim::UnitImageOptions& options)
    {
        ASSERT_EQ(unitsim::WriteUnitImage("/unit/dev/hd0", options), 0) << strerror(errno);
    }
    static std::string Log() { return lt_test::ReadFile(kLog); }
};

// The signature's byte offset within the two header blocks, and the size stored beside it.
unitsim::IFSImage Header(uint32_t signature_offset, uint32_t stored_size)
{
    unitsim::IFSImage image;
    image.present = true;
    image.signature_offset = signature_offset;
    image.stored_size = stored_size;
    image.fill = false;
    return image;
}

TEST_F(ImageHashTest, GetIFSLengthFromTheStartupHeader)
{
    struct Case {
        const char* what;
        bool second;  // the image at block 31954 rather than 388
        bool present;
        uint32_t signature_offset, stored_size;
        int64_t length;
        uint32_t count;  // preset to 7
        const char* log;
    };
    // Length is the stored size plus the signature offset, and count is that divided by 4, rounded
    // down: 0xFFFFFFFF + 8 = 4294967303 gives 1073741825. For the second image, offset 984 is the
    // last that works and 988 fails. A failure returns -1 and leaves count at its preset 7. An
    // empty image returns 0 and also leaves count at 7, while 3 bytes sets it to 0.
    const Case cases[] = {
        {"offset 0", false, true, 0, 4000000, 4000000, 1000000,
         "stored_size = 4000000\n4000000=GetIFSLength -\n"},
        {"offset 8", false, true, 8, 4000000, 4000008, 1000002,
         "stored_size = 4000008\n4000008=GetIFSLength -\n"},
        {"remainder dropped", false, true, 0, 4000001, 4000001, 1000000,
         "stored_size = 4000001\n4000001=GetIFSLength -\n"},
        {"beyond 32 bits", false, true, 8, 0xFFFFFFFF, 4294967303LL, 1073741825,
         "stored_size = 4294967303\n4294967303=GetIFSLength -\n"},
        {"last word that fits", true, true, 984, 100, 1084, 271,
         "stored_size = 1084\n1084=GetIFSLength -\n"},
        {"size word past the blocks", true, true, 988, 100, -1, 7, "-1=GetIFSLength -\n"},
        {"signature in the last word", false, true, 1020, 100, -1, 7, "-1=GetIFSLength -\n"},
        {"no signature", true, false, 0, 0, -1, 7, "-1=GetIFSLength -\n"},
        {"empty image", false, true, 0, 0, 0, 7, "stored_size = 0\n0=GetIFSLength -\n"},
        {"under one unit", false, true, 0, 3, 3, 0, "stored_size = 3\n3=GetIFSLength -\n"},
    };
    for (const Case& c : cases) {
        unitsim::UnitImageOptions options;
        (c.second ? options.ifs2 : options.ifs1) = Header(c.signature_offset, c.stored_size);
        options.ifs1.present = options.ifs1.present && c.present;
        options.ifs2.present = options.ifs2.present && c.present;
        Device(options);
        // Removing the log before each case makes every comparison cover that call alone.
        unlink(kLog);
        uint32_t count = 7;
        EXPECT_EQ(GetIFSLength(c.second ? 31954 : 388, &count), c.length) << c.what;
        EXPECT_EQ(count, c.count) << c.what;
        EXPECT_EQ(Log(), std::string("GetIFSLength +\n") + c.log) << c.what;
    }
}

TEST_F(ImageHashTest, GetIFSLengthNamesTheBlockItCouldNotRead)
{
    struct Case {
        uint64_t device_size;
        unsigned block;
        const char* log;
    };
    // A device ending one block after 31954 cannot supply the two blocks read, and a 1000-byte
    // device does not reach block 388.
    const Case cases[] = {
        {31954 * 512 + 512, 31954,
         "GetIFSLength +\nRead error /dev/hd0: start block = 31954, No of blocks = 2 \n"
         "-1=GetIFSLength -\n"},
        {1000, 388,
         "GetIFSLength +\nRead error /dev/hd0: start block = 388, No of blocks = 2 \n"
         "-1=GetIFSLength -\n"},
    };
    for (const Case& c : cases) {
        unitsim::UnitImageOptions options;
        options.device_size = c.device_size;
        Device(options);
        unlink(kLog);
        uint32_t count = 0;
        EXPECT_EQ(GetIFSLength(c.block, &count), -1);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(Log(), c.log);
    }
    // With no device file, the open failure is logged instead of a read error.
    unlink("/unit/dev/hd0");
    unlink(kLog);
    uint32_t count = 0;
    EXPECT_EQ(GetIFSLength(388, &count), -1);
    EXPECT_EQ(Log(), "GetIFSLength +\nUnale to open /dev/hd0\n-1=GetIFSLength -\n");
}

TEST_F(ImageHashTest, IFSHashesMatchTheUnitsPipeline)
{
    // The first image ends one byte into a 4-byte unit, which is not hashed;
    // the second claims far more than the device holds.
    unitsim::UnitImageOptions options;
    // 300001 plus offset 8 is 300009 bytes, or 75002 whole 4-byte units; the last byte is left
    // out.
    options.ifs1 = Header(8, 300001);
    options.ifs1.fill = true;
    options.ifs2 = Header(0, 0x7FFFFFF0);
    options.ifs2.fill = true;
    // The device holds 1234567 bytes past block 31954, far less than the second image claims.
    options.device_size = 31954 * 512 + 1234567;
    Device(options);

    HashIFSImages(kOut);

    // dd stops at the end of the device, so the second reference covers only the bytes that exist,
    // and the hash file must match it.
    const std::string first = DdDigest(49664, 75002);
    const std::string second = DdDigest(4090112, 0x7FFFFFF0 / 4);
    ASSERT_EQ(first.rfind("SHA2-256(stdin)= ", 0), 0u) << first;
    // A 17-character prefix, 64 hex digits and a newline make 82.
    ASSERT_EQ(first.size(), 82u);
    EXPECT_NE(first, DdDigest(49664, 75003));  // the dropped byte would show
    EXPECT_EQ(lt_test::ReadFile(std::string(kOut) + "/IFS_1.hash"), first);
    EXPECT_EQ(lt_test::ReadFile(std::string(kOut) + "/IFS_2.hash"), second);
    EXPECT_EQ(Log(),
              "GetIFSLength +\nstored_size = 300009\n300009=GetIFSLength -\n"
              "GetIFSLength +\nstored_size = 2147483632\n2147483632=GetIFSLength -\n");
}

TEST_F(ImageHashTest, MissingImagesWriteNoHashFile)
{
    Device(unitsim::UnitImageOptions());
    HashIFSImages(kOut);
    EXPECT_EQ(lt_test::ListDir(kOut), std::vector<std::string>());
    EXPECT_EQ(Log(),
              "GetIFSLength +\n-1=GetIFSLength -\nNo IFS image at IFS 1\n"
              "GetIFSLength +\n-1=GetIFSLength -\nNo IFS image at IFS 2\n");
}

TEST_F(ImageHashTest, TheOutputFolderIsOnlyEverAFolder)
{
    unitsim::UnitImageOptions options;
    options.ifs2 = Header(0, 4096);
    options.ifs2.fill = true;
    Device(options);
    // With shell syntax in the folder name, any command run through a shell would create pwned
    // files in /fs/cwd.
    const std::string folder = "/fs/usb0/x;touch pwned;$(touch pwned2)`touch pwned3`";
    lt_test::MakeDirs(folder);
    lt_test::MakeDirs("/fs/cwd");  // where a shell would have run the touches
    ASSERT_EQ(chdir("/fs/cwd"), 0);

    HashIFSImages(folder.c_str());

    EXPECT_EQ(lt_test::ListDir(folder), std::vector<std::string>{"IFS_2.hash"});
    // 4096 bytes are 1024 units, starting at skip 31954 * 512 / 4 = 4090112.
    EXPECT_EQ(lt_test::ReadFile(folder + "/IFS_2.hash"), DdDigest(4090112, 1024));
    EXPECT_EQ(lt_test::ListDir("/fs/cwd"), std::vector<std::string>());
    // Only out and the odd folder exist, so no folder cut off at the ; was made.
    EXPECT_EQ(lt_test::ListDir("/fs/usb0").size(), 2u);
    ASSERT_EQ(chdir("/"), 0);
}

TEST_F(ImageHashTest, AHashFileNameThatWouldBeCutIsNotWritten)
{
    unitsim::UnitImageOptions options;
    options.ifs1 = Header(0, 4096);
    Device(options);
    // 243 characters: "/IFS_1.hash" takes the path past 253.
    const std::string folder = "/fs/usb0/" + std::string(234, 'f');
    lt_test::MakeDirs(folder);

    HashIFSImages(folder.c_str());

    EXPECT_EQ(lt_test::ListDir(folder), std::vector<std::string>());
    // 233 characters give a 242-character folder and a 253-character file path, the longest that
    // is written.
    const std::string fitting = "/fs/usb0/" + std::string(233, 'g');
    lt_test::MakeDirs(fitting);
    HashIFSImages(fitting.c_str());
    EXPECT_EQ(lt_test::ListDir(fitting), std::vector<std::string>{"IFS_1.hash"});
}

TEST_F(ImageHashTest, AFullStickEndsTheRunAtTheHashFile)
{
    unitsim::UnitImageOptions options;
    options.ifs1 = Header(0, 4096);
    Device(options);
    // The hash file write fails with 28, which is thrown as an int after logging, with no
    // descriptor left open.
    lt_test::FillUp("/fs/usb0");
    const int descriptors = lt_test::OpenDescriptorCount();
    int thrown = 0;
    try {
        HashIFSImages(kOut);
    } catch (int e) {
        thrown = e;
    }
    EXPECT_EQ(thrown, 28);
    EXPECT_EQ(lt_test::OpenDescriptorCount(), descriptors);
    EXPECT_EQ(Log(),
              "GetIFSLength +\nstored_size = 4096\n4096=GetIFSLength -\n"
              "DebugToolHandleIOError +\nError No = 28, Text = No space left on device\n");
}

unitsim::UnitImageOptions MLO(uint32_t size_word)
{
    unitsim::UnitImageOptions options;
    // 4 << 20 is 4 MiB.
    options.device_size = 4 << 20;
    options.mlo.present = true;
    options.mlo.size_word = size_word;
    return options;
}

TEST_F(ImageHashTest, MLOOfTheLargestSizeIsHashedWhole)
{
    // 51199 is the largest size word accepted, and 0 still hashes the fixed extra 520 bytes.
    for (uint32_t size_word : {51199u, 0u}) {
        Device(MLO(size_word));
        unlink(kLog);
        const std::string path = std::string(kOut) + "/MLO.hash";
        EXPECT_EQ(HashMLO(path.c_str()), 0);
        // The hashed length is the size word plus 520; the next line shows one more byte would
        // change the digest.
        const std::string expected = MLOReference(size_word + 520ull);
        ASSERT_EQ(expected.size(), 64u);
        EXPECT_NE(expected, MLOReference(size_word + 521ull));
        EXPECT_EQ(lt_test::ReadFile(path), expected);
        // The file-write line precedes the digest line.
        EXPECT_EQ(Log(), "The file write\nThe sha256 buffer is " + expected + "\n");
    }
}

TEST_F(ImageHashTest, MLOThatCannotBeReadWholeIsNotHashed)
{
    struct Case {
        const char* what;
        bool present;
        uint32_t size_word;
        uint64_t device_size;
    };
    // Sizes of 51200 and above are refused outright. 131072 + 51718 is one byte short of 51199 +
    // 520 = 51719. 131584 + 7 stops before the 8 bytes the image helper needs for the size word.
    const Case cases[] = {
        {"size at the limit", true, 51200, 4 << 20},
        {"size all ones", true, 0xFFFFFFFF, 4 << 20},
        {"device ends inside the image", true, 51199, 131072 + 51718},
        {"device ends inside the header", true, 10, 131584 + 7},
        {"no device", false, 0, 0},
    };
    const std::string path = std::string(kOut) + "/MLO.hash";
    for (const Case& c : cases) {
        unitsim::UnitImageOptions options = MLO(c.size_word);
        options.device_size = c.device_size;
        // A device too short gets no MLO written, and the truncate below cuts it back to the
        // case's size.
        options.mlo.present = c.device_size >= 131584 + 8;
        unlink("/unit/dev/hd0");
        if (c.present)
            Device(options);
        if (c.present && !options.mlo.present)
            truncate("/unit/dev/hd0", static_cast<off_t>(c.device_size));
        EXPECT_EQ(HashMLO(path.c_str()), -1) << c.what;
        EXPECT_FALSE(lt_test::Exists(path)) << c.what;
    }
    // No case logs anything.
    EXPECT_EQ(Log(), "");
}

TEST_F(ImageHashTest, MLOHashedWithoutADigestFileStillSucceeds)
{
    Device(MLO(100));
    // The digest file cannot be created, yet 0 is returned and the digest of 100 + 520 = 620 bytes
    // is still logged.
    EXPECT_EQ(HashMLO("/fs/usb0/missing/MLO.hash"), 0);
    EXPECT_EQ(Log(), "The sha256 buffer is " + MLOReference(620) + "\n");
}

TEST(Sha256Hex, KnownAnswers)
{
    struct Case {
        std::string data;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        char text[80];
        // The 'x' fill means STREQ passes only if 64 hex digits and a terminator are written.
        memset(text, 'x', sizeof text);
        Sha256Hex(c.data.data(), c.data.size(), text);
        EXPECT_STREQ(text, c.digest);
    }
}

TEST_F(ImageHashTest, DigestFileHoldsExactlyTheBytes)
{
    const std::string digest(64, 'a');
    const std::string path = std::string(kOut) + "/d.hash";
    // The old file is 200 bytes, so the write must truncate it to the 64 digest bytes.
    lt_test::WriteFile(path, std::string(200, 'z'));
    EXPECT_EQ(WriteDigestFile(path.c_str(), digest.data(), digest.size()), 0);
    EXPECT_EQ(lt_test::ReadFile(path), digest);
    EXPECT_EQ(Log(), "The file write\n");

    unlink(kLog);
    // A missing folder returns -1 and logs nothing, not even the file-write line.
    EXPECT_EQ(WriteDigestFile("/fs/usb0/missing/d.hash", digest.data(), digest.size()), -1);
    EXPECT_EQ(Log(), "");
}

TEST_F(ImageHashTest, DigestFileOnAFullStickEndsTheRun)
{
    lt_test::FillUp("/fs/usb0");
    const int descriptors = lt_test::OpenDescriptorCount();
    const std::string digest(64, 'a');
    int thrown = 0;
    try {
        WriteDigestFile("/fs/usb0/out/d.hash", digest.data(), digest.size());
    } catch (int e) {
        thrown = e;
    }
    EXPECT_EQ(thrown, 28);
    EXPECT_EQ(lt_test::OpenDescriptorCount(), descriptors);
    // The file-write line appears first, then the throw ends the handler early.
    EXPECT_EQ(Log(), "The file write\nDebugToolHandleIOError +\n"
                     "Error No = 28, Text = No space left on device\n");
}

TEST_F(ImageHashTest, ImageFolderHashesEveryImgFileWithOpenssl)
{
    // A directory named like an image must be skipped.
    lt_test::MakeDirs("/fs/images/e.img");
    const char* const files[] = {"a.IMG", "b.img", "c.img.bak", "d"};
    for (const char* name : files)
        lt_test::WriteFile(std::string("/fs/images/") + name, std::string("image ") + name);

    HashImageFolder("/fs/images", kOut);

    EXPECT_EQ(lt_test::ListDir(kOut), (std::vector<std::string>{"a.IMG.hash", "b.img.hash"}));
    for (const char* name : {"a.IMG", "b.img"}) {
        // The hash file holds openssl's whole line, path included.
        const std::string expected =
            lt_test::CommandOutput(std::string("openssl dgst -sha256 /fs/images/") + name);
        ASSERT_NE(expected.find(std::string("/fs/images/") + name + ")= "), std::string::npos)
            << expected;
        EXPECT_EQ(lt_test::ReadFile(std::string(kOut) + "/" + name + ".hash"), expected);
    }
    EXPECT_NE(lt_test::ReadFile(std::string(kOut) + "/a.IMG.hash"),
              lt_test::ReadFile(std::string(kOut) + "/b.img.hash"));
    EXPECT_EQ(Log(), "");
}

TEST_F(ImageHashTest, ImageFolderPassesOverWhatItCannotHash)
{
    lt_test::MakeDirs("/fs/images");
    lt_test::WriteFile("/fs/images/a.img", "image");
    // A link to a missing file ends in .img but cannot be read; it is passed over without a log
    // line.
    ASSERT_EQ(symlink("/fs/images/missing.img", "/fs/images/dangling.img"), 0);

    // A missing output folder is not created, and a missing image folder produces nothing.
    HashImageFolder("/fs/images", "/fs/usb0/missing");
    HashImageFolder("/fs/none", kOut);
    HashImageFolder("/fs/images", kOut);

    EXPECT_EQ(lt_test::ListDir(kOut), std::vector<std::string>{"a.img.hash"});
    EXPECT_FALSE(lt_test::Exists("/fs/usb0/missing"));
    EXPECT_EQ(Log(), "");
}

TEST(HasImgExtension, FromTheLastDotOnInAnyCase)
{
    struct Case {
        const char* path;
        bool img;
    };
    // Only the text after the last dot counts, in any letter case. A trailing slash, or a dot in a
    // folder name, does not count, and ".img" alone does.
    const Case cases[] = {
        {"/fs/images/b.img", true},      {"/fs/images/a.IMG", true},
        {"/fs/images/x.Img", true},      {".img", true},
        {"/fs/images/c.img.bak", false}, {"/fs/images/d", false},
        {"/fs/images.img/d", false},     {"/fs/images/e.img/", false},
        {"/fs/images/f.im", false},      {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HasImgExtension(c.path), c.img) << c.path;
    // A null path is refused.
    EXPECT_FALSE(HasImgExtension(nullptr));
}

}  // namespace
