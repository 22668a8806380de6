// Hostile input from the unit, end to end: copy configurations, device
// images, file names, service replies and notifications made to mislead the
// utility. Each run ends as it should, says what it refused where it has a
// line for it, and reads, writes and runs nothing beyond what it should
// touch. The routines' own tests hold the finer cases.
#include <algorithm>
#include <csignal>
#include <ctime>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "laid_out_unit.h"
#include "open_watch.h"
#include "platform/message_center.h"
#include "platform/notification.h"
#include "service_player.h"
#include "support/record_check.h"
#include "unit_image.h"
#include "unit_tree.h"

namespace {

using lt_test::Lines;
using lt_test::ListDir;
using lt_test::ReadFile;
using lt_test::RunResult;
using lt_test::UnitProcess;
using lt_test::WriteFile;
using Names = std::vector<std::string>;

// A unit folder holding files of the names the interrogator copy takes and
// removes; the stick's links lead there.
const char kVictim[] = "/fs/rwdata/victim2";
const std::map<std::string, std::string> kVictimFiles = {
    {"Vaso_ABCD1234.xml", "unit 1"},
    {"Vaso_ABCD1234_WVWZZZ1JZ3W386752.xml", "unit 2"},
    {"Vaso_ABCD1234_OLD.xml", "unit 3"},
};

class HostileInputTest : public lt_test::LaidOutUnitTest {
protected:
    void SetUp() override
    {
        LaidOutUnitTest::SetUp();
        // A file of the unit that no step reads: the bait of the hostile
        // entries. It names another unit file, which is what a copy entry
        // would become if the bait were read into the configuration.
        WriteFile(unit_.Path("/fs/rwdata/bait.txt"), "/fs/rwdata/params/vehicle.cfg");
    }
    void TearDown() override
    {
        StopServing();
        LaidOutUnitTest::TearDown();
    }

    // The simulator plays the unit's services, with `options` to `serve`.
    void Serve(const std::vector<std::string>& options = {})
    {
        StopServing();
        std::vector<std::string> args = {"serve"};
        args.insert(args.end(), options.begin(), options.end());
        sim_.reset(new UnitProcess(unit_, Sim(args), InUnit()));
    }
    void StopServing()
    {
        if (sim_ == nullptr)
            return;
        const pid_t pid = sim_->CommandPid();
        if (pid > 0)
            kill(pid, SIGTERM);
        sim_->Wait(60);
        sim_.reset();
    }

    std::map<std::string, std::string> Untouchable() const { return lt_test::Untouchable(unit_.dir()); }

    // An empty stick, and what a run may not touch as it is before the run.
    struct Watched {
        std::map<std::string, std::string> untouchable;
        std::unique_ptr<lt_test::OpenWatch> bait;
    };
    Watched BeforeTheRun() const
    {
        lt_test::RemoveTree(unit_.Path("/fs/usb0"));
        lt_test::MakeDirs(unit_.Path("/fs/usb0"));
        return {Untouchable(), std::unique_ptr<lt_test::OpenWatch>(
                                   new lt_test::OpenWatch({unit_.Path("/fs/rwdata/bait.txt")}))};
    }

    // The run ended by itself with status 0, read no bait, and left
    // everything but its output folder as it was. Returns the host path of
    // the output folder.
    std::string ExpectUnharmed(const RunResult& r, const std::string& tool, const Watched& before) const
    {
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(before.bait->Events(), Names{});
        EXPECT_EQ(lt_test::Changed(before.untouchable, Untouchable()), Names{});
        const std::string name = OutputFolder(unit_.Path("/fs/usb0"), tool);
        EXPECT_EQ(ListDir(unit_.Path("/fs/usb0")), Names{name});
        return unit_.Path("/fs/usb0/" + name);
    }

    // Runs logtrawler with `args` on a stick of its own (a tmpfs) that a shell
    // in the sandbox first lays out with `lay_out`; what the stick holds at
    // the end is copied to the host folder `stick`.
    RunResult RunOnLaidOutStick(const std::string& lay_out, const std::vector<std::string>& args,
                                const std::string& stick) const
    {
        std::vector<std::string> argv = {"/bin/sh", "-c", lay_out + " && exec \"$@\"", "sh",
                                         lt_test::LogtrawlerPath()};
        argv.insert(argv.end(), args.begin(), args.end());
        lt_test::RunOptions options = InUnit();
        options.stick_size = std::to_string(8 << 20);
        options.stick_out = stick;
        return lt_test::RunInUnit(unit_, argv, options);
    }

    // The unit folder the stick's links lead to, with files of the names the
    // interrogator copy takes and removes.
    void LayOutVictim() const
    {
        lt_test::MakeDirs(unit_.Path(kVictim));
        for (const auto& file : kVictimFiles)
            WriteFile(unit_.Path(std::string(kVictim) + "/" + file.first), file.second);
    }

    RunResult RunUnharmed(const std::string& tool, std::string& folder) const
    {
        const Watched before = BeforeTheRun();
        const RunResult r = lt_test::RunInUnit(unit_, Tool({tool, "/fs/usb0"}), InUnit());
        folder = ExpectUnharmed(r, tool, before);
        return r;
    }

    std::unique_ptr<UnitProcess> sim_;
};

// What paramlog copied for a configuration: the lines of the configured
// copy after its opening line, time stamps masked.
std::string ConfiguredCopyLines(const std::string& out)
{
    const size_t from = out.find("CopyfromConfig(paramlog, ");
    const size_t begin = out.find('\n', from) + 1;
    const size_t end = out.find("-1 = ParamLog() -\n");
    if (from == std::string::npos || end == std::string::npos)
        return "<no configured copy in>\n" + out;
    return std::regex_replace(out.substr(begin, end - begin), std::regex("[0-9]{14}"), "<stamp>");
}

struct HostileConfig {
    const char* what;
    std::string xml;
    std::string lines;  // of the configured copy
    Names written;      // into the output folder, besides "DPS"
};

std::string Nested(int depth)
{
    std::string xml = "<utilconfig>";
    for (int i = 0; i < depth; ++i)
        xml += "<d>";
    return xml;
}

std::string Big()
{
    std::string xml = "<utilconfig>";
    while (xml.size() < 10 * 1024 * 1024)
        xml += "<fastdevlog><copyfile>/fs/rwdata/bait.txt</copyfile></fastdevlog>\n";
    return xml + "<paramlog><copyfile>/fs/rwdata/params/vehicle.cfg</copyfile></paramlog></utilconfig>";
}

std::string EntityBomb()
{
    std::string dtd = "<!ENTITY e0 \"/fs/rwdata/bait.txt\">";
    for (int i = 1; i < 12; ++i) {
        std::string body;
        for (int j = 0; j < 10; ++j)
            body += "&e" + std::to_string(i - 1) + ";";
        dtd += "<!ENTITY e" + std::to_string(i) + " \"" + body + "\">";
    }
    return "<?xml version=\"1.0\"?><!DOCTYPE utilconfig [" + dtd +
           "]><utilconfig><paramlog><copyfile>&e11;</copyfile></paramlog></utilconfig>";
}

const char kVehicleCopy[] =
    "/fs/rwdata/params/vehicle.cfg <stamp> +\n/fs/rwdata/params/vehicle.cfg <stamp> -\nCopyfromConfig -\n";

TEST_F(HostileInputTest, ACopyConfigurationCannotReachBeyondWhatItLists)
{
    mkfifo(unit_.Path("/fs/rwdata/fifo").c_str(), 0644);
    const std::vector<HostileConfig> configs = {
        {"malformed", "<utilconfig><paramlog><copyfile>/fs/rwdata/params/vehicle.cfg</copyfile></paramlog",
         "Config file parse error!\nCopyfromConfig -\n", {}},
        {"ten megabytes", Big(), "Root : utilconfig\n" + std::string(kVehicleCopy), {"vehicle.cfg"}},
        {"nested 100,000 deep", Nested(100000), "Config file parse error!\nCopyfromConfig -\n", {}},
        {"external entity",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE utilconfig [<!ENTITY leak SYSTEM \"file:///fs/rwdata/bait.txt\">]>\n"
         "<utilconfig><paramlog><copyfile>&leak;</copyfile></paramlog></utilconfig>",
         "Root : utilconfig\nCopyfromConfig -\n", {}},
        {"external document type",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE utilconfig SYSTEM \"file:///fs/rwdata/bait.txt\">\n"
         "<utilconfig><paramlog><copyfile>/fs/rwdata/params/vehicle.cfg</copyfile></paramlog></utilconfig>",
         "Root : utilconfig\n" + std::string(kVehicleCopy), {"vehicle.cfg"}},
        {"entity expansion bomb", EntityBomb(), "Config file parse error!\nCopyfromConfig -\n", {}},
        {"tails that climb or stay",
         "<utilconfig><paramlog><copyfolder>/fs/rwdata/params/..</copyfolder>"
         "<copyfolder>/fs/rwdata/params/.</copyfolder><copyfile>/fs/rwdata/..</copyfile>"
         "<copyfile>/fs/rwdata/.</copyfile></paramlog></utilconfig>",
         "Root : utilconfig\nCopyfromConfig -\n", {}},
        {"what is no file",
         "<utilconfig><paramlog><copyfile>/fs/rwdata/fifo</copyfile><copyfile>/dev/zero</copyfile>"
         "</paramlog></utilconfig>",
         "Root : utilconfig\n"
         "/fs/rwdata/fifo <stamp> +\nFile : /fs/rwdata/fifo, Mode : 4516 not copied\n/fs/rwdata/fifo <stamp> -\n"
         "/dev/zero <stamp> +\nFile : /dev/zero, Mode : 8630 not copied\n/dev/zero <stamp> -\n"
         "CopyfromConfig -\n",
         {}},
    };
    for (const HostileConfig& c : configs) {
        SCOPED_TRACE(c.what);
        WriteFile(unit_.Path("/tmp/util_config.xml"), c.xml);
        std::string folder;
        const RunResult r = RunUnharmed("paramlog", folder);
        EXPECT_EQ(ConfiguredCopyLines(r.out), c.lines) << r.out;
        Names written = c.written;
        written.insert(written.begin(), "DPS");
        EXPECT_EQ(ListDir(folder), lt_test::WithRecord(written));
        EXPECT_EQ(Lines(r.out).back(), "-1 = ParamLog() -\n");
    }
}

// The names hold what a shell would take for commands, quotes and word
// breaks; each would leave a file in /tmp (the utility's working folder) if
// a shell ever saw it.
TEST_F(HostileInputTest, CoreDumpNamesReachGzipAsOneArgumentAndNoShell)
{
    const Names names = {"a;touch pwned1;b.core.gz", "$(touch pwned2).core.gz", "`touch pwned3`.core.gz",
                         "q'uo\"te.core.gz", "bl ank.core.gz", "new\nline.core.gz", "-rf.core.gz"};
    lt_test::MakeDirs(unit_.Path("/fs/tmpfs/dumps"));
    for (const std::string& name : names)
        WriteFile(unit_.Path("/fs/tmpfs/dumps/" + name), "not really compressed: " + name);
    WriteFile(unit_.Path("/tmp/util_config.xml"),
              "<utilconfig><fastdevlog><copyfolder>/fs/tmpfs/dumps</copyfolder></fastdevlog></utilconfig>");
    Serve();

    std::string folder;
    RunUnharmed("fastdevlog", folder);

    Names copied = names;
    copied.push_back("gzipoutput.txt");
    std::sort(copied.begin(), copied.end());
    EXPECT_EQ(ListDir(folder + "/dumps"), copied);
    const std::string verdicts = ReadFile(folder + "/dumps/gzipoutput.txt");
    const std::string log = ReadFile(folder + "/logtrawler.fastdev.log");
    for (const std::string& name : names) {
        EXPECT_EQ(ReadFile(folder + "/dumps/" + name), "not really compressed: " + name);
        EXPECT_NE(verdicts.find("gzip: /fs/tmpfs/dumps/" + name + ": not in gzip format\n"), std::string::npos)
            << verdicts;
        EXPECT_NE(log.find("The gzip command executed gzip -tv /fs/tmpfs/dumps/" + name + " >> "),
                  std::string::npos);
    }
}

// A device image whose ESN is "../AB/..": the copy in the fixed folder is
// named as if the ESN could not be read, and a VIN of "/" and ".." is
// refused; nothing lands outside the fixed folder.
TEST_F(HostileInputTest, NeitherTheEsnNorTheVinCanPutAPathIntoAName)
{
    unitsim::UnitImageOptions device;
    device.dps_fields[eESN] = {'.', '.', '/', 'A', 'B', '/', '.', '.'};
    ASSERT_EQ(unitsim::WriteUnitImage(unit_.Path("/dev/hd0"), device), 0);
    const Watched before = BeforeTheRun();
    lt_test::MakeDirs(unit_.Path("/fs/usb0/Tolvanmere"));
    UnitProcess run(unit_, Tool({"interlog", "/fs/usb0"}), InUnit());
    // The VIN comes once the run has subscribed and asked the update
    // service, which answers only once the VIN has been refused.
    ASSERT_TRUE(WaitFor([&] {
        return lt_test::Exists(unit_.Path("/tmp/qxmc/QX_NPPService/subscriptions/CANShadow%2FVIN/vin_queue")) &&
               !ListDir(unit_.Path("/tmp/qxmc/USBUPDT_MID")).empty();
    }));
    const char vin[] = "../../AB/..";
    ASSERT_EQ(NPPublishNotification("CANShadow/VIN", "CANShadow", 1, vin, sizeof vin), 1);
    const std::string name = OutputFolder(unit_.Path("/fs/usb0"), "interlog");
    const std::string log_path = unit_.Path("/fs/usb0/" + name + "/logtrawler.Interlog_utility.log");
    ASSERT_TRUE(WaitFor([&] { return ReadFile(log_path).find("Invalid VIN received\n") != std::string::npos; }));
    Serve({"--no-screenshot"});
    const RunResult r = run.Wait(60);

    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(before.bait->Events(), Names{});
    EXPECT_EQ(lt_test::Changed(before.untouchable, Untouchable()), Names{});
    EXPECT_EQ(ListDir(unit_.Path("/fs/usb0")), (Names{"Tolvanmere", name}));
    EXPECT_EQ(ListDir(unit_.Path("/fs/usb0/Tolvanmere")), Names{"Vaso_.xml"});
    const std::string log = ReadFile(log_path);
    EXPECT_NE(log.find("The esn is \nThe VIN number is \n"), std::string::npos) << log;
    // The refused VIN ended the VIN thread before the run's end.
    EXPECT_EQ(log.substr(log.find("InterrogatorLog() -\n")),
              "InterrogatorLog() -\ngetVINnumber thread already terminated\n");
}

struct LinkedStick {
    const char* what;
    std::string lay_out;  // shell commands in the sandbox
    std::string line;     // the interrogator copy's line for it
    std::map<std::string, std::string> after;  // the stick but the output folder
};

// Links the stick holds as its fixed folder Tolvanmere or inside it: the
// interrogator copy writes and removes nothing in the unit, and passes a
// link to a folder over with its line.
TEST_F(HostileInputTest, LinksOnTheStickLeadNoInterrogatorCopyOrRemovalIntoTheUnit)
{
    LayOutVictim();
    const std::string fixed = "/fs/usb0/Tolvanmere/";
    const std::string victim = std::string(kVictim) + "/";
    const std::string older = "Vaso_ABCD1234_WVWZZZ1JZ3W386752.xml";
    const std::vector<LinkedStick> cases = {
        {"Tolvanmere a link to a unit folder", "ln -s " + victim + " /fs/usb0/Tolvanmere",
         "Tolvanmere is not a folder on the stick, copy skipped\n",
         {{"Tolvanmere", "-> " + victim}}},
        {"a link under the copy's name, and one under an older copy's",
         "mkdir " + fixed + " && ln -s " + victim + "Vaso_ABCD1234.xml " + fixed + " && ln -s " + victim +
             older + " " + fixed,
         "File : " + fixed + "Vaso_ABCD1234.xml, Mode : 41471 not replaced\n",
         {{"Tolvanmere/Vaso_ABCD1234.xml", "-> " + victim + "Vaso_ABCD1234.xml"},
          {"Tolvanmere/" + older, "-> " + victim + older}}},
        {"a link under an older copy's name", "mkdir " + fixed + " && ln -s " + victim + older + " " + fixed,
         "The file " + fixed + older + " is deleted\n",
         {{"Tolvanmere/Vaso_ABCD1234.xml", "<generated>"}}},
    };
    Serve({"--no-screenshot"});
    for (size_t i = 0; i < cases.size(); ++i) {
        const LinkedStick& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::map<std::string, std::string> untouchable = Untouchable();
        const std::string stick = unit_.Path("/stick-" + std::to_string(i));
        const RunResult r = RunOnLaidOutStick(c.lay_out, {"interlog", "/fs/usb0"}, stick);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(lt_test::Changed(untouchable, Untouchable()), Names{});
        const std::string name = OutputFolder(stick, "interlog");
        ASSERT_NE(name, "");
        const std::string log = ReadFile(stick + "/" + name + "/logtrawler.Interlog_utility.log");
        EXPECT_NE(log.find("The VIN number is \n" + c.line), std::string::npos) << log;
        EXPECT_EQ(Lines(log).back(), "InterrogatorLog() -\n");
        std::map<std::string, std::string> after = c.after;
        for (auto& file : after) {
            if (file.second == "<generated>")
                file.second = ReadFile(stick + "/" + name + "/Interrogator_Log.xml");
        }
        EXPECT_EQ(lt_test::TreeContents(stick, {name + "/"}), after);
    }
    EXPECT_EQ(lt_test::TreeContents(unit_.Path(kVictim)), kVictimFiles);
}

// The same link on a stick that is a folder of the unit's own file system:
// the link itself, not the file system it leads to, keeps the copy out.
TEST_F(HostileInputTest, ATolvanmereLinkIntoTheUnitsOwnFileSystemIsPassedOver)
{
    LayOutVictim();
    const Watched before = BeforeTheRun();
    ASSERT_EQ(symlink(kVictim, unit_.Path("/fs/usb0/Tolvanmere").c_str()), 0);
    Serve({"--no-screenshot"});
    const RunResult r = lt_test::RunInUnit(unit_, Tool({"interlog", "/fs/usb0"}), InUnit());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lt_test::Changed(before.untouchable, Untouchable()), Names{});
    const std::string name = OutputFolder(unit_.Path("/fs/usb0"), "interlog");
    ASSERT_NE(name, "");
    EXPECT_EQ(ListDir(unit_.Path("/fs/usb0")), (Names{"Tolvanmere", name}));
    const std::string log = ReadFile(unit_.Path("/fs/usb0/" + name + "/logtrawler.Interlog_utility.log"));
    EXPECT_NE(log.find("Tolvanmere is not a folder on the stick, copy skipped\n"), std::string::npos) << log;
}

// The names of a tool's output folder for each of the next `seconds`
// seconds.
std::vector<std::string> NextFolderNames(const std::string& tool, int seconds)
{
    std::vector<std::string> names;
    const time_t now = time(nullptr);
    for (int i = 0; i < seconds; ++i) {
        const time_t at = now + i;
        struct tm t;
        gmtime_r(&at, &t);
        char name[64];
        snprintf(name, sizeof name, "%s_%04d%02d%02d%02d%02d%02d", tool.c_str(), t.tm_year + 1900,
                 t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
        names.push_back(name);
    }
    return names;
}

// Links named like the output folders of the next seconds, to a unit
// folder: each tool refuses the folder as it refuses any name the stick
// already holds, and writes nothing through the link.
TEST_F(HostileInputTest, ALinkNamedLikeTheNextOutputFolderIsRefused)
{
    const std::vector<std::pair<std::string, std::vector<std::string>>> tools = {
        {"paramlog", {"paramlog", "/fs/usb0"}},   {"interlog", {"interlog", "/fs/usb0"}},
        {"fastdevlog", {"fastdevlog", "/fs/usb0"}}, {"fulldevlog", {"fulldevlog", "/fs/usb0"}},
        {"autolog", {"autolog", "5", "/fs/usb0"}},
    };
    lt_test::MakeDirs(unit_.Path("/fs/rwdata/victim"));
    for (const auto& tool : tools) {
        SCOPED_TRACE(tool.first);
        const std::map<std::string, std::string> untouchable = Untouchable();
        std::string lay_out = "true";
        std::map<std::string, std::string> links;
        for (const std::string& name : NextFolderNames(tool.first, 60)) {
            lay_out += " && ln -s /fs/rwdata/victim /fs/usb0/" + name;
            links[name] = "-> /fs/rwdata/victim";
        }
        const std::string stick = unit_.Path("/stick-" + tool.first);
        const RunResult r = RunOnLaidOutStick(lay_out, tool.second, stick);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("Error : Failed to create folder - /fs/usb0/" + tool.first + "_"), std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("Error No = 17, Text = File exists\n"), std::string::npos) << r.out;
        EXPECT_EQ(lt_test::TreeContents(stick), links);
        EXPECT_EQ(lt_test::Changed(untouchable, Untouchable()), Names{});
        EXPECT_EQ(ListDir(unit_.Path("/fs/rwdata/victim")), Names{});
    }
}

// A second stick whose Tolvanmere is a link (to a folder, and beside its
// autoinstall.lst) is no prepared stick: the run goes to /fs/usb0 and
// leaves the second stick and where its link leads as they were.
TEST_F(HostileInputTest, ALinkAsTheSecondSticksTolvanmereDecidesNothing)
{
    LayOutVictim();
    lt_test::MakeDirs(unit_.Path("/fs/usb1"));
    WriteFile(unit_.Path("/fs/usb1/autoinstall.lst"), "");
    ASSERT_EQ(symlink(kVictim, unit_.Path("/fs/usb1/Tolvanmere").c_str()), 0);
    Serve({"--no-screenshot"});
    const Watched before = BeforeTheRun();
    const RunResult r = lt_test::RunInUnit(unit_, Tool({"interlog"}), InUnit());
    const std::string folder = ExpectUnharmed(r, "interlog", before);
    EXPECT_EQ(Lines(r.out)[0], "g_usboutputpath = /fs/usb0/" + folder.substr(folder.rfind('/') + 1) + "\n");
    EXPECT_EQ(ReadFile(folder + "/Interrogator_Log.xml"),
              ReadFile(unit_.Path("/fs/rwdata/interrogator/InterrogatorLog.xml")));
    EXPECT_EQ(lt_test::TreeContents(unit_.Path(kVictim)), kVictimFiles);
}

TEST_F(HostileInputTest, AScreenshotReplyThatIsNotOneWholeScreenWritesNoPicture)
{
    for (const char* bytes : {"0", "1000", "1535999", "1536001", "4000000"}) {
        SCOPED_TRACE(std::string(bytes) + " picture bytes");
        Serve({"--screenshot-bytes", bytes});
        std::string folder;
        RunUnharmed("fastdevlog", folder);
        EXPECT_FALSE(lt_test::Exists(folder + "/screenshot.bmp"));
        const std::string log = ReadFile(folder + "/logtrawler.fastdev.log");
        EXPECT_EQ(std::regex_replace(log.substr(0, log.find("Copying DPS ")), std::regex("[0-9]{14}"), "<stamp>"),
                  "USB Mount Path - /fs/usb0 \n FastDevLog() +\nCapturing screen <stamp> +\n"
                  "Failed to create screenshotCapturing screen <stamp> -\n")
            << log;
        EXPECT_EQ(Lines(log).back(), "FastDevLog() -\n");
    }
}

// The test plays the update service: its reply names the bait, but runs
// past the reply's bounds, or carries no NUL within them.
TEST_F(HostileInputTest, AnInterrogatorReplyThatDoesNotFitIsDropped)
{
    const std::string path = "/fs/rwdata/bait.txt";
    std::string unterminated = std::string(1, '\1') + path;
    unterminated.resize(257, '/');
    std::string oversize = std::string(1, '\1') + path + '\0';
    oversize.resize(300, 'x');
    for (const std::string& reply : {unterminated, oversize}) {
        SCOPED_TRACE(std::to_string(reply.size()) + " bytes");
        const Watched before = BeforeTheRun();
        lt_test::ServicePlayer service("USBUPDT_MID", 4, reply);
        const RunResult r = lt_test::RunInUnit(unit_, Tool({"interlog", "/fs/usb0"}), InUnit());
        EXPECT_EQ(service.Finish().rc, 0);
        const std::string folder = ExpectUnharmed(r, "interlog", before);
        EXPECT_EQ(ReadFile(folder + "/logtrawler.Interlog_utility.log"),
                  "InterrogatorLog() +\nCopyInterrogatorLog +\nCopyInterrogatorLog -\nInterrogatorLog() -\n");
        EXPECT_EQ(ListDir(folder), lt_test::WithRecord({"logtrawler.Interlog_utility.log"}));
    }
}

// A device shorter than the provisioning area in its last mebibyte: every
// read fails with its line, and the dump is the one of a unit without the
// device at all.
TEST_F(HostileInputTest, ADeviceShorterThanTheProvisioningAreaDumpsAsNoDevice)
{
    ASSERT_EQ(unlink(unit_.Path("/dev/hd0").c_str()), 0);
    std::string folder;
    RunUnharmed("paramlog", folder);
    const std::string without = ReadFile(folder + "/DPS");
    EXPECT_NE(without.find("\nesn : [  0  0  0  0  0  0  0  0 ]\n"), std::string::npos) << without;

    for (size_t bytes : {size_t{0}, size_t{4096}, size_t{(1u << 20) - 1}}) {
        SCOPED_TRACE(std::to_string(bytes) + " bytes of device");
        WriteFile(unit_.Path("/dev/hd0"), std::string(bytes, '\xA5'));
        const RunResult r = RunUnharmed("paramlog", folder);
        EXPECT_EQ(ReadFile(folder + "/DPS"), without);
        EXPECT_NE(r.out.find("Error : Failed to read DPS - eESN \n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Error : Failed to read data from DEBlock - Vehicle Type \n"), std::string::npos);
        EXPECT_EQ(Lines(r.out).back(), "-1 = ParamLog() -\n");
    }
}

struct BootImages {
    const char* what;
    unitsim::UnitImageOptions device;
    std::string ifs_lines;   // GetIFSLength's lines for both places
    bool ifs1_to_the_end;    // IFS_1.hash: the device from the image's start on
    uint32_t mlo_bytes;      // bytes hashed for MLO.hash, 0: none
};

BootImages Boot(const char* what, uint32_t ifs1_size, uint32_t ifs2_offset, uint32_t mlo_word)
{
    BootImages b = {what, {}, "", false, 0};
    b.device.ifs1 = {true, 0, ifs1_size, true};
    b.device.ifs2 = {true, ifs2_offset, 4096, true};
    b.device.mlo = {true, mlo_word, true};
    return b;
}

// Boot image headers with sizes that run past the device or past the bytes
// read, and MLO size words at and beyond the largest.
TEST_F(HostileInputTest, BootImageHeadersCannotMakeTheHashesReadWhatIsNotThere)
{
    const std::string past_the_header = "GetIFSLength +\n-1=GetIFSLength -\nNo IFS image at IFS 2\n";
    std::vector<BootImages> cases = {Boot("largest stored size", 0xFFFFFFFF, 1000, 51199),
                                     Boot("MLO of 51,200", 4096, 1000, 51200),
                                     Boot("MLO of 0xFFFFFFFF", 4096, 1000, 0xFFFFFFFF)};
    cases[0].ifs_lines = "GetIFSLength +\nstored_size = 4294967295\n4294967295=GetIFSLength -\n" + past_the_header;
    cases[0].ifs1_to_the_end = true;
    cases[0].mlo_bytes = 51199 + 520;
    cases[1].ifs_lines = cases[2].ifs_lines =
        "GetIFSLength +\nstored_size = 4096\n4096=GetIFSLength -\n" + past_the_header;
    Serve();
    for (const BootImages& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(unitsim::WriteUnitImage(unit_.Path("/dev/hd0"), c.device), 0);
        std::string folder;
        const RunResult r = RunUnharmed("fulldevlog", folder);
        const std::string log = ReadFile(folder + "/logtrawler.fulldev.log");
        const size_t from = log.find("GetIFSLength +");
        EXPECT_EQ(log.substr(from, log.find("Copying hash for IFS 1 and IFS 2 ", from) - from), c.ifs_lines);
        const std::string device = "dd if='" + unit_.Path("/dev/hd0") + "' iflag=skip_bytes,count_bytes bs=1M ";
        EXPECT_EQ(ReadFile(folder + "/IFS_1.hash"),
                  lt_test::CommandOutput(device + (c.ifs1_to_the_end ? "skip=198656" : "skip=198656 count=4096") +
                                         " 2>/dev/null | openssl dgst -sha256"));
        EXPECT_FALSE(lt_test::Exists(folder + "/IFS_2.hash"));
        if (c.mlo_bytes > 0) {
            EXPECT_EQ(ReadFile(folder + "/MLO.hash") + "\n",
                      lt_test::CommandOutput(device + "skip=131072 count=" + std::to_string(c.mlo_bytes) +
                                             " 2>/dev/null | openssl dgst -sha256 -r | cut -c1-64"));
        } else {
            EXPECT_FALSE(lt_test::Exists(folder + "/MLO.hash"));
            EXPECT_NE(r.out.find("Hashing of MLO failed"), std::string::npos) << r.out;
        }
        EXPECT_EQ(Lines(log).back(), "FullDevLog() -\n");
    }
}

std::string Rotation(const std::string& src, const std::string& dest)
{
    std::string payload = src;
    payload.resize(256, '\0');
    payload += dest;
    payload.resize(512, '\0');
    return payload;
}

// autolog's own paths for unit data: the core dumps it tests and copies
// each cycle, and the rotation notifications that name files to rename on
// the stick. The notifications come straight into its queue, as from a
// rogue publisher.
TEST_F(HostileInputTest, AutoLogTakesNoHostileDumpNameOrRotationForAPathOrACommand)
{
    const Names dumps = {"a;touch pwned1;b.core.gz", "$(touch pwned2).core.gz", "`touch pwned3`.core.gz",
                         "bl ank\nline.core.gz"};
    for (const std::string& name : dumps)
        WriteFile(unit_.Path("/fs/rwdata/dumps/" + name), "not really compressed: " + name);
    const std::string keld = "/fs/rwdata/keldlogs/";
    const std::vector<std::string> rotations = {
        Rotation(keld + "pas_debug.log.2", keld + "pas_debug.log.3/../../../../../tmp/x"),
        Rotation(keld + "../../../tmp/pas_debug.log.2", keld + "pas_debug.log.3"),
        Rotation("/tmp/pas_debug.log.2", keld + "pas_debug.log.3"),
        Rotation(keld + "pas_debug.log.2", keld + "pas_debug.log.3") + "and more",
        std::string(512, 'x'),
    };
    Serve();
    const Watched before = BeforeTheRun();
    UnitProcess run(unit_, Tool({"autolog", "120", "/fs/usb0"}), InUnit());
    const std::string name = RunFolder("autolog");
    ASSERT_NE(name, "");
    const std::string folder = unit_.Path("/fs/usb0/" + name);
    const auto log = [&] { return ReadFile(folder + "/logtrawler.autolog.log"); };
    ASSERT_TRUE(WaitFor([&] { return lt_test::EndsWith(log(), "Copy end\nBefore Queue call\n"); }));
    const std::map<std::string, std::string> copies = lt_test::TreeContents(folder + "/keldlogs");

    for (const std::string& payload : rotations)
        ASSERT_EQ(McSendOnce("AutoLogQ", "QX_NPPService", 19, payload.data(), payload.size()), 0);
    ASSERT_TRUE(WaitFor([&] { return lt_test::Count(log(), "Invalid rotation notification\n") == rotations.size(); }));
    EXPECT_EQ(lt_test::TreeContents(folder + "/keldlogs"), copies);
    const RunResult r = Stop(run);

    ExpectUnharmed(r, "autolog", before);
    EXPECT_EQ(lt_test::Count(log(), "Copy start\n"), 1u);
    const std::string verdicts = ReadFile(folder + "/dumps/gzipoutput.txt");
    for (const std::string& dump : dumps) {
        EXPECT_EQ(ReadFile(folder + "/dumps/" + dump), "not really compressed: " + dump);
        EXPECT_NE(verdicts.find("gzip: /fs/rwdata/dumps/" + dump + ": not in gzip format\n"), std::string::npos)
            << verdicts;
    }
}

}  // namespace
