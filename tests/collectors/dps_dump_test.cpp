/*
 * Checks WriteDPSDump, which reads provisioning fields and DE block elements from a simulated unit
 * device and writes them as "label : value" lines to a dump file. It also checks FormatByteArray,
 * which formats one byte-array line into a fixed buffer. ProvisionedUnit builds a unit image with
 * known values. Tests compare the whole dump, the util.log set by SetLogFileName, and standard
 * output. Key fields may appear only as digest lines. Failed reads give zero values and one log
 * line each, a missing output folder stops before any read, and a full stick throws the errno.
 */
#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "collectors/dps_dump.h"
#include "frame/util_log.h"
#include "support/unit_env.h"
#include "unit_image.h"

namespace {

const char kLog[] = "/tmp/util.log";
const char kDump[] = "/fs/usb0/out/DPS";

// 102 dashes and a newline, used to frame each note and each section of the dump.
const std::string kSeparator = std::string(102, '-') + "\n";
const std::string kOldNote =
    "If the software version is lower than \"1.101 - Build No 15196\", refer the below values "
    "from DPS\n";
const std::string kNewNote =
    "If the software version is \"1.101 - Build No 15196\" or higher, refer the below values "
    "from DE Block\n";

// For example n = 3 gives 0x30, 0x31, ... 0x3f, so every key differs from the others in every
// byte.
std::vector<uint8_t> KeyBytes(int n)
{
    std::vector<uint8_t> key;
    for (int i = 0; i < 16; ++i)
        key.push_back(static_cast<uint8_t>(n << 4 | i));
    return key;
}

// Key n holds the bytes n0, n1, ... nf (hex).
unitsim::UnitImageOptions ProvisionedUnit()
{
    unitsim::UnitImageOptions options;
    // 2 << 20 is 2 MiB.
    options.device_size = 2 << 20;
    options.dps_fields[eProvisionFlag] = {0x0a};
    for (int n = 1; n <= 8; ++n)
        options.dps_fields[static_cast<DPSFieldId>(eCCPUSecKey1 + n - 1)] = KeyBytes(n);
    options.dps_fields[eESN] = {'A', 'B', 'C', 'D', '1', '2', '3', '4'};
    options.dps_fields[eprovState] = {0x01};
    // These reserved fields feed the older section: brand ff, splashScreen 5 and vehicleStyle c in
    // the expected dump.
    options.dps_fields[eDPS_Reserved1] = {0xff};
    options.dps_fields[eDPS_Reserved2] = {0x05};
    options.dps_fields[eDPS_Reserved3] = {0x0c};
    // Brand is read as 16 bits starting at the brand element, with the vehicle element as its high
    // byte, so 3 and 2 show as 515 (2 * 256 + 3) in the newer section.
    unitsim::SetDEElement(options.de_block, kDEBrandType, 3);
    unitsim::SetDEElement(options.de_block, kDEVehicleType, 2);
    unitsim::SetDEElement(options.de_block, kDESplashScreen, 9);
    return options;
}

class DPSDumpTest : public lt_test::UnitTest {
protected:
    void SetUp() override
    {
        lt_test::UnitTest::SetUp();
        // Routes the log to /tmp/util.log, which Log reads back.
        SetLogFileName("/tmp", "util.log");
        lt_test::MakeDirs("/fs/usb0/out");
    }
    static void Device(const unitsim::UnitImageOptions& options)
    {
        ASSERT_EQ(unitsim::WriteUnitImage("/unit/dev/hd0", options), 0) << strerror(errno);
    }
    static std::string Log() { return lt_test::ReadFile(kLog); }
};

TEST_F(DPSDumpTest, AProvisionedUnit)
{
    Device(ProvisionedUnit());
    const std::string out = lt_test::CaptureStdout([] { WriteDPSDump(kDump); });
    // Values print in hex without leading zeros, e.g. provFlag 0x0a as "a". The ESN prints one
    // item per byte, while each key line shows only a digest prefix.
    EXPECT_EQ(lt_test::ReadFile(kDump),
              "provFlag : a\n"
              "ccpuSecKey1 : [ redacted sha256:fc2e2c73072bfa2b ]\n"
              "ccpuSecKey2 : [ redacted sha256:36db1adc807ac50e ]\n"
              "ccpuSecKey3 : [ redacted sha256:816b9e7c25d559c5 ]\n"
              "ccpuSecKey4 : [ redacted sha256:ba22b7dc95f6cc87 ]\n"
              "ccpuSecKey5 : [ redacted sha256:372afefa6bcd01be ]\n"
              "ccpuSecKey6 : [ redacted sha256:2ed1bad92452df67 ]\n"
              "ccpuSecKey7 : [ redacted sha256:fbd8c6b1cd3c16e5 ]\n"
              "ccpuSecKey8 : [ redacted sha256:7636d4e4e42e23f1 ]\n"
              "esn : [ 41 42 43 44 31 32 33 34 ]\n"
              "provState : 1\n" +
                  kSeparator + kOldNote + kSeparator +
                  "brand : ff\n"
                  "splashScreen : 5\n"
                  "vehicleStyle : c\n" +
                  kSeparator + kSeparator + kNewNote + kSeparator +
                  "brand : 515\n"
                  "splashScreen : 9\n"
                  "vehicleStyle : 2\n" +
                  kSeparator);
    EXPECT_EQ(Log(), "");
    EXPECT_EQ(out, "");
}

TEST_F(DPSDumpTest, KeysNeverLeaveTheUnitInTheClear)
{
    // A unit whose keys are read, and one whose reads fail and are logged.
    Device(ProvisionedUnit());
    // The second run writes elsewhere with the device removed, so its failed reads add log text to
    // search.
    std::string out = lt_test::CaptureStdout([] { WriteDPSDump(kDump); });
    const std::string dump = lt_test::ReadFile(kDump);
    unlink("/unit/dev/hd0");
    out += lt_test::CaptureStdout([] { WriteDPSDump("/fs/usb0/out/DPS2"); });
    const std::string log = Log();
    // Ensures the failing run logged something, so the search below covers real log content.
    ASSERT_NE(log, "");
    for (int n = 1; n <= 8; ++n) {
        const std::vector<uint8_t> key = KeyBytes(n);
        char shown[16];
        // "%2x " is the item format FormatByteArray uses, so this is how the key's first four
        // bytes would print; 12 characters plus the terminator fit in 16.
        snprintf(shown, sizeof shown, "%2x %2x %2x %2x ", key[0], key[1], key[2], key[3]);
        const std::string raw(key.begin(), key.end());
        // Neither the formatted form nor the raw bytes may appear in the dump, standard output or
        // log.
        for (const std::string& text : {dump, out, log}) {
            EXPECT_EQ(text.find(shown), std::string::npos) << n;
            EXPECT_EQ(text.find(raw), std::string::npos) << n;
        }
    }
}

TEST_F(DPSDumpTest, WithoutADeviceEveryValueIsZeroAndEveryReadIsLogged)
{
    // Every key reads as zeros, so all eight key lines are identical.
    const std::string blank = "[ redacted sha256:374708fff7719dd5 ]\n";
    WriteDPSDump(kDump);
    std::string keys;
    for (int n = 1; n <= 8; ++n)
        keys += "ccpuSecKey" + std::to_string(n) + " : " + blank;
    EXPECT_EQ(lt_test::ReadFile(kDump),
              "provFlag : 0\n" + keys + "esn : [  0  0  0  0  0  0  0  0 ]\nprovState : 0\n" +
                  kSeparator + kOldNote + kSeparator +
                  "brand : 0\nsplashScreen : 0\nvehicleStyle : 0\n" + kSeparator + kSeparator +
                  kNewNote + kSeparator + "brand : 0\nsplashScreen : 0\nvehicleStyle : 0\n" +
                  kSeparator);
    // Each field and DE element that failed is logged once, in the order read.
    EXPECT_EQ(Log(),
              "Error : Failed to read DPS  - eProvisionFlag \n"
              "Error : Failed to read DPS  - eCCPUSecKey1 \n"
              "Error : Failed to read DPS  - - eCCPUSecKey2 \n"
              "Error : Failed to read DPS  - eCCPUSecKey3 \n"
              "Error : Failed to read DPS - eCCPUSecKey4 \n"
              "Error : Failed to read DPS - eCCPUSecKey5 \n"
              "Error : Failed to read DPS - eCCPUSecKey6 \n"
              "Error : Failed to read DPS - eCCPUSecKey7 \n"
              "Error : Failed to read DPS -  eCCPUSecKey8 \n"
              "Error : Failed to read DPS - eESN \n"
              "Error : Failed to read DPS - eprovState\n"
              "Error : Failed to read DPS - eDPS_Reserved1 \n"
              "Error : Failed to read DPS - eDPS_Reserved2\n"
              "Error : Failed to read DPS - eDPS_Reserved3 n"
              "Error : Failed to read data from DEBlock - Brand Type\n"
              "Error : Failed to read data from DEBlock - Splash Screen\n"
              "Error : Failed to read data from DEBlock - Vehicle Type \n");
}

TEST_F(DPSDumpTest, ASecondShorterDumpReplacesTheFirstWhole)
{
    Device(ProvisionedUnit());
    WriteDPSDump(kDump);
    const std::string first = lt_test::ReadFile(kDump);
    unitsim::UnitImageOptions options = ProvisionedUnit();
    // Reserved1 becomes 0 and the DE block is emptied, so the second dump's values shrink: "ff" to
    // "0", and "515", "9", "2" to zeros.
    options.dps_fields[eDPS_Reserved1] = {0x00};
    options.de_block.clear();
    Device(options);

    WriteDPSDump(kDump);

    std::string expected = first;
    const std::string old_brand = "brand : ff\n";
    expected.replace(expected.find(old_brand), old_brand.size(), "brand : 0\n");
    const std::string de_values = "brand : 515\nsplashScreen : 9\nvehicleStyle : 2\n";
    expected.replace(expected.find(de_values), de_values.size(),
                     "brand : 0\nsplashScreen : 0\nvehicleStyle : 0\n");
    EXPECT_EQ(lt_test::ReadFile(kDump), expected);
    // Proves the rewrite is shorter, so any tail of the first dump left in the file would fail the
    // comparison above.
    EXPECT_LT(expected.size(), first.size());
    EXPECT_EQ(Log(), "");
}

TEST_F(DPSDumpTest, AMissingFolderIsLoggedAndNothingIsRead)
{
    // With no device and no folder, only the open failure is logged, so the output is opened
    // before any field is read.
    unlink("/unit/dev/hd0");
    WriteDPSDump("/fs/usb0/gone/DPS");
    EXPECT_FALSE(lt_test::Exists("/fs/usb0/gone"));
    EXPECT_EQ(Log(), "Error : Failed to open Output File -/fs/usb0/gone/DPS Error No No such file "
                     "or directory\n");
}

TEST_F(DPSDumpTest, AFullStickEndsTheRun)
{
    Device(ProvisionedUnit());
    // FillUp leaves no room, so writing the dump fails with ENOSPC (28), which is thrown as an
    // int.
    lt_test::FillUp("/fs/usb0");
    const int descriptors = lt_test::OpenDescriptorCount();
    int thrown = 0;
    try {
        WriteDPSDump(kDump);
    } catch (int e) {
        thrown = e;
    }
    EXPECT_EQ(thrown, 28);
    // Equal descriptor counts show the dump file is closed before the throw.
    EXPECT_EQ(lt_test::OpenDescriptorCount(), descriptors);
    // The handler's closing "-" line is absent because the throw leaves it early.
    EXPECT_EQ(Log(), "DebugToolHandleIOError +\nError No = 28, Text = No space left on device\n");
}

TEST(FormatByteArray, ItemsAreThreeCharactersWide)
{
    struct Case {
        const char* label;
        std::vector<uint8_t> bytes;
        int count;
        const char* line;
    };
    // A count of zero or less prints empty brackets, whatever the bytes.
    const Case cases[] = {
        {"esn", {0x00, 0x0a, 0x10, 0xff}, 4, "esn : [  0  a 10 ff ]\n"},
        {"esn", {0x41, 0x0f}, 2, "esn : [ 41  f ]\n"},
        {"esn", {0x41}, 0, "esn : [ ]\n"},
        {"esn", {0x41}, -3, "esn : [ ]\n"},
    };
    for (const Case& c : cases) {
        // The buffer has exactly kDumpLineSize characters, the array type FormatByteArray takes.
        char line[kDumpLineSize];
        FormatByteArray(line, c.label, c.bytes.data(), c.count);
        EXPECT_STREQ(line, c.line);
    }
}

TEST(FormatByteArray, ALineTooLongForTheBufferIsCut)
{
    const std::vector<uint8_t> bytes(300, 0xab);
    char line[kDumpLineSize + 8];
    // The 'g' bytes past kDumpLineSize act as guards.
    memset(line, 'g', sizeof line);
    // The cast hands only the first kDumpLineSize bytes to FormatByteArray, as its array type.
    FormatByteArray(*reinterpret_cast<char(*)[kDumpLineSize]>(line), "k", bytes.data(), 300);
    std::string expected = "k : [ ";
    // 300 "ab " items cannot fit, so the expected line fills kDumpLineSize - 1 characters and
    // leaves the last for the terminator.
    while (expected.size() < kDumpLineSize - 1)
        expected += "ab ";
    expected.resize(kDumpLineSize - 1);
    EXPECT_EQ(std::string(line), expected);
    // The guard bytes are unchanged, so nothing was written past the buffer.
    EXPECT_EQ(std::string(line + kDumpLineSize, 8), std::string(8, 'g'));
}

}  // namespace
