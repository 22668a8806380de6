// The unit simulator end to end: it runs in a unit sandbox, and this test
// speaks to it over the same spool from the host, as another program would.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "collectors/pas_notify.h"
#include "platform/message_center.h"
#include "platform/notification.h"
#include "sim_picture.h"
#include "support/unit_env.h"
#include "support/unit_runner.h"

namespace {

using lt_test::ReadFile;
using lt_test::RunInUnit;
using lt_test::RunOptions;
using lt_test::RunResult;
using lt_test::UnitFolder;
using lt_test::UnitProcess;
using lt_test::UnitsimPath;

constexpr int kWaitMs = 60000;  // only a bound against a hang

// rc stays -1 until a receive is tried; source and payload are filled only when it returns 0.
struct Reply {
    int rc = -1;
    int id = 0;
    std::string source;
    std::string payload;
};

// The unit's spool seen from the host; the simulator inside the sandbox
// finds the same folder at /tmp/qxmc.
class UnitsimTest : public ::testing::Test {
protected:
    // Host-side message calls use the sandbox's spool folder, so both sides see the same queues.
    void SetUp() override { setenv("QXMC_DIR", unit_.Path("/tmp/qxmc").c_str(), 1); }
    void TearDown() override { unsetenv("QXMC_DIR"); }

    RunOptions SimOptions() const
    {
        RunOptions o;
        // Inside the sandbox the same spool is at /tmp/qxmc.
        o.env = {{"QXMC_DIR", "/tmp/qxmc"}};
        o.timeout_seconds = 60;
        return o;
    }
    std::vector<std::string> Sim(std::vector<std::string> args) const
    {
        args.insert(args.begin(), UnitsimPath());
        return args;
    }
    Reply Await(McHandle receiver, int timeout_ms = kWaitMs)
    {
        Reply r;
        char source[kMcSourceSize] = {};
        char buffer[4095] = {};
        // On success the payload is sized from McGetLength and filled by McGetData; an empty
        // payload skips the copy.
        r.rc = McReceiveTimed(receiver, source, &r.id, sizeof buffer, buffer, timeout_ms);
        if (r.rc == 0) {
            r.source = source;
            r.payload.resize(static_cast<size_t>(McGetLength(buffer)));
            if (!r.payload.empty())
                McGetData(buffer, r.payload.data());
        }
        return r;
    }
    // Sends a request and waits for the reply on `reply_queue`.
    Reply Ask(const char* service, int id, const char* reply_queue)
    {
        // Each call opens its own receiver before the request is sent and closes it after the
        // reply.
        McHandle receiver = McOpenReceiver(reply_queue);
        EXPECT_EQ(McSendOnce(service, reply_queue, id, nullptr, 0), 0);
        Reply r = Await(receiver);
        McClose(receiver);
        return r;
    }
    RunResult Stop(UnitProcess& sim)
    {
        // SIGTERM goes to the command the sandbox runs, which then gets up to 60 s to end.
        const pid_t pid = sim.CommandPid();
        EXPECT_GT(pid, 0);
        if (pid > 0)
            kill(pid, SIGTERM);
        return sim.Wait(60);
    }

    UnitFolder unit_;
};

TEST_F(UnitsimTest, HelpIsClearAndWrongUsageIsRefused)
{
    RunResult help = RunInUnit(unit_, Sim({"--help"}));
    EXPECT_EQ(help.status, 0);
    // Help goes to standard output with status 0 and starts with the banner.
    EXPECT_EQ(help.out.rfind("unitsim: plays the head unit's services", 0), 0u) << help.out;
    for (const char* command : {"unitsim serve [options]", "unitsim publish-vin VIN", "unitsim rotate [FOLDER]"})
        EXPECT_NE(help.out.find(command), std::string::npos) << command;

    // No command, an unknown one, a refused status value, an option missing its value, a relative
    // interrogator file, publish-vin without a VIN and rotate with two folders each exit with 2
    // and print the banner on standard error.
    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{}, {"bogus"}, {"serve", "--interrogator-status", "2"},
          {"serve", "--screenshot-bytes"}, {"serve", "--interrogator-file", "relative.xml"},
          {"publish-vin"}, {"rotate", "a", "b"}}) {
        RunResult r = RunInUnit(unit_, Sim(wrong));
        EXPECT_EQ(r.status, 2) << ::testing::PrintToString(wrong);
        EXPECT_NE(r.err.find("unitsim: plays the head unit's services"), std::string::npos);
    }
}

TEST_F(UnitsimTest, ServesScreenshotAndInterrogatorRequestsUntilSigterm)
{
    UnitProcess sim(unit_, Sim({"serve"}), SimOptions());

    // A source that is not a queue name gets no reply, and no queue is made
    // for it; the requests after it are still served.
    ASSERT_EQ(McSendOnce("SS_PLM", "../escape", 99, nullptr, 0), 0);
    Reply picture = Ask("SS_PLM", 99, "UTIL_MID");
    ASSERT_EQ(picture.rc, 0);
    // Each reply's id is the request's id plus one: 99 gives 100 here, and 3 gives 4 below.
    EXPECT_EQ(picture.id, 100);
    EXPECT_EQ(picture.source, "SS_PLM");
    std::string expected(kScreenBytes, '\0');
    FillTestPicture(reinterpret_cast<unsigned char*>(expected.data()), expected.size());
    EXPECT_EQ(picture.payload.size(), 1536000u);
    // The picture must match the generated test picture byte for byte.
    EXPECT_TRUE(picture.payload == expected);

    Reply log = Ask("USBUPDT_MID", 3, "HostQ");
    ASSERT_EQ(log.rc, 0);
    EXPECT_EQ(log.id, 4);
    EXPECT_EQ(log.source, "USBUPDT_MID");
    const std::string path = "/fs/rwdata/interrogator/InterrogatorLog.xml";
    // The interrogator's payload is a status byte of 1, then the log's path, then a closing NUL.
    EXPECT_EQ(log.payload, std::string("\x01") + path + std::string(1, '\0'));
    EXPECT_NE(ReadFile(unit_.Path(path)).find("<InterrogatorLog generator=\"unitsim\" request=\"1\""),
              std::string::npos);

    RunResult r = Stop(sim);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("unitsim: SS_PLM: no reply to \"../escape\", not a queue name\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("unitsim: SS_PLM: answered UTIL_MID with 100 and 1536000 picture bytes\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("unitsim: USBUPDT_MID: answered HostQ with 4, status 1, \"" + path + "\"\n"),
              std::string::npos);
    const std::string last = "unitsim: stopped by signal 15\n";
    // The last output must name signal 15, the SIGTERM that Stop sent.
    EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), last.size())), last) << r.out;
    // The spool holds only named queues; none was made for "../escape".
    EXPECT_EQ(lt_test::ListDir(unit_.Path("/tmp/qxmc")),
              (std::vector<std::string>{"HostQ", "QX_NPPService", "SS_PLM", "USBUPDT_MID", "UTIL_MID"}));
}

TEST_F(UnitsimTest, FailureModesOfTheServices)
{
    UnitProcess sim(unit_,
                    Sim({"serve", "--no-screenshot", "--interrogator-status", "0", "--interrogator-id", "5"}),
                    SimOptions());
    // With --no-screenshot nobody answers this request.
    ASSERT_EQ(McSendOnce("SS_PLM", "UTIL_MID", 99, nullptr, 0), 0);
    Reply log = Ask("USBUPDT_MID", 3, "HostQ");
    ASSERT_EQ(log.rc, 0);
    EXPECT_EQ(log.id, 5);
    // Status 0 gives a payload of two zero bytes: the status and an empty path's NUL. The id comes
    // from --interrogator-id rather than from the request.
    EXPECT_EQ(log.payload, std::string(2, '\0'));
    // No interrogator log folder is written for a failed status.
    EXPECT_FALSE(lt_test::Exists(unit_.Path("/fs/rwdata/interrogator")));
    // Nobody serves SS_PLM: the request is still waiting.
    EXPECT_EQ(lt_test::ListDir(unit_.Path("/tmp/qxmc/SS_PLM")).size(), 1u);
    EXPECT_EQ(Stop(sim).status, 0);
}

TEST_F(UnitsimTest, SendsTheVinToSubscribers)
{
    UnitProcess sim(unit_, Sim({"serve", "--vin", "1HGCM82633A004352", "--no-screenshot"}), SimOptions());
    // The interrogator's reply shows the services (and the registry) are up.
    ASSERT_EQ(Ask("USBUPDT_MID", 3, "HostQ").rc, 0);
    McHandle service = McOpenSender(kNPServiceQueue);
    // Subscribing through the registry's queue to CANShadow/VIN gets the VIN given by --vin
    // delivered to vin_queue.
    ASSERT_EQ(NPSubscribeToNotification(service, "vin_queue", "CANShadow/VIN"), 0);
    McClose(service);

    McHandle receiver = McOpenReceiver("vin_queue");
    Reply vin = Await(receiver);
    ASSERT_EQ(vin.rc, 0);
    EXPECT_EQ(vin.source, "CANShadow");
    // The payload is the 17-character VIN with its terminating NUL, 18 bytes.
    EXPECT_EQ(vin.payload, std::string("1HGCM82633A004352", 18));
    // Clearing the receiver leaves room only for what publish-vin sends next.
    McFlushReceiver(receiver);

    RunResult published = RunInUnit(unit_, Sim({"publish-vin", "WVWZZZ1JZ3W386752"}), SimOptions());
    EXPECT_EQ(published.status, 0);
    // The separate publish-vin process reaches the one subscribed queue.
    EXPECT_EQ(published.out, "unitsim: CANShadow/VIN: published to 1 queues\n");
    vin = Await(receiver);
    EXPECT_EQ(vin.payload, std::string("WVWZZZ1JZ3W386752", 18));
    McClose(receiver);
    EXPECT_EQ(Stop(sim).status, 0);
}

std::pair<std::string, std::string> Move(const std::string& payload)
{
    // The payload must be exactly one RotateLogData. Copying at most the smaller size keeps a
    // short or long payload from overrunning either buffer.
    RotateLogData data;
    EXPECT_EQ(payload.size(), sizeof data);
    memcpy(&data, payload.data(), std::min(payload.size(), sizeof data));
    return {data.src, data.dest};
}

TEST_F(UnitsimTest, RotatesThePasDebugLogsAndAnnouncesEachMove)
{
    const std::string keld = unit_.Path("/fs/rwdata/keldlogs");
    lt_test::MakeDirs(keld);
    for (const char* name : {"pas_debug.log", "pas_debug.log.0", "pas_debug.log.1", "pas_debug.log.18",
                             "pas_debug.log.19", "other.log"})
        lt_test::WriteFile(keld + "/" + name, name);
    // No serve process runs here, so the host creates the registry for AutoLogQ's subscription.
    ASSERT_EQ(NPCreateServiceRegistry(), 0);
    McHandle service = McOpenSender(kNPServiceQueue);
    ASSERT_EQ(NPSubscribeToNotification(service, "AutoLogQ", "PasDbg/RotateLog"), 0);
    McClose(service);

    RunResult r = RunInUnit(unit_, Sim({"rotate"}), SimOptions());
    EXPECT_EQ(r.status, 0) << r.out;
    // Each numbered log moved up by one: .18 replaced the old .19 and .1 became the new .2. A
    // fresh pas_debug.log was started, and other.log was left alone.
    EXPECT_EQ(lt_test::ListDir(keld), (std::vector<std::string>{"other.log", "pas_debug.log", "pas_debug.log.0",
                                                               "pas_debug.log.1", "pas_debug.log.19",
                                                               "pas_debug.log.2"}));
    EXPECT_EQ(ReadFile(keld + "/pas_debug.log.19"), "pas_debug.log.18");
    EXPECT_EQ(ReadFile(keld + "/pas_debug.log.2"), "pas_debug.log.1");
    EXPECT_EQ(ReadFile(keld + "/pas_debug.log.1"), "pas_debug.log.0");
    EXPECT_EQ(ReadFile(keld + "/pas_debug.log.0"), "pas_debug.log");
    EXPECT_EQ(ReadFile(keld + "/pas_debug.log"), "pas_debug.log started after a rotation\n");

    const std::string d = "/fs/rwdata/keldlogs/pas_debug.log";
    // Moves are announced highest first, so each file moves before the one below it takes its
    // name.
    const std::vector<std::pair<std::string, std::string>> moves = {
        {d + ".18", d + ".19"}, {d + ".1", d + ".2"}, {d + ".0", d + ".1"}, {d, d + ".0"}};
    McHandle receiver = McOpenReceiverNotBlocked("AutoLogQ");
    for (const auto& move : moves) {
        Reply m = Await(receiver);
        ASSERT_EQ(m.rc, 0);
        EXPECT_EQ(m.id, PAS_DEBUG_LOG_ROTATE);
        EXPECT_EQ(Move(m.payload), move);
    }
    // A zero timeout finds no fifth message.
    EXPECT_NE(Await(receiver, 0).rc, 0);
    McClose(receiver);

    // A folder that does not exist ends rotate with status 1.
    EXPECT_EQ(RunInUnit(unit_, Sim({"rotate", "/fs/rwdata/missing"}), SimOptions()).status, 1);
}

}  // namespace
