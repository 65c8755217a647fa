/*
 * Exercises the gate a capture run must pass: a verdict on netstat output about whether Screen
 * Sharing is watching, whether a named run folder holds an open job, whether this machine is the
 * rig by model and UUID together, and the order in which check() refuses. makeJob builds run
 * folders under CaptureGate::runDir in the test home, so liveRun is tested against real files. The
 * platform model and UUID are stubs the tests set and then reset, and the run variable is set or
 * unset per step.
 */
#include "app/selftest/CaptureGate.h"

#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/System.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace murmelo;

namespace {
// The two header lines of a netstat connection table; the cases append connection rows to it or
// swap it for incomplete headers.
const char* kHeader =
    "Active Internet connections (including servers)\n"
    "Proto Recv-Q Send-Q  Local Address          Foreign Address        (state)\n";

// As liveRun reads it below, an open job is a folder with request.json and no result.json; the two
// flags build each of the three shapes.
void makeJob(const std::string& name, bool request, bool result) {
    const auto dir = CaptureGate::runDir(name);
    platform::Files::makeDirs(dir);
    if (request) platform::Files::atomicWrite(platform::Paths::join(dir, "request.json"), "{}");
    if (result) platform::Files::atomicWrite(platform::Paths::join(dir, "result.json"), "{}");
}
}  // namespace

TEST(CaptureGate, ScreenSharingVerdicts) {
    // An established row on port 5900 counts as watching, while a listener on 5900 and an
    // established row on 59000 do not.
    const std::string est = std::string(kHeader) + "tcp4  0  0  192.168.1.5.5900  192.168.1.9.50123  ESTABLISHED\n";
    const std::string listen = std::string(kHeader) + "tcp4  0  0  *.5900  *.*  LISTEN\n";
    const std::string wrongPort = std::string(kHeader) + "tcp4  0  0  10.0.0.5.59000  10.0.0.9.50123  ESTABLISHED\n";
    struct Case {
        int status;
        bool normal;
        std::string text;
        bool watching;
    } cases[] = {
        {1, true, std::string(kHeader), true},
        {0, false, std::string(kHeader), true},
        {0, true, "Proto Local Address Foreign Address\n", true},
        {0, true, "Active Internet connections\nProto Local Address\n", true},
        {0, true, est, true},
        {0, true, listen, false},
        {0, true, wrongPort, false},
        {0, true, std::string(kHeader), false},
    };
    // A nonzero status, a false normal flag and a table with incomplete headers all come out as
    // watching, so an unreadable table never clears the gate.
    for (auto& c : cases)
        EXPECT_EQ(CaptureGate::screenSharingVerdict(c.status, c.normal, c.text), c.watching) << c.text;
}

TEST(CaptureGate, LiveRunNeedsAPlainNameAndAnOpenJob) {
    makeJob("job-1", true, false);
    makeJob("done", true, true);
    makeJob("empty", false, false);
    EXPECT_TRUE(CaptureGate::liveRun("job-1"));
    EXPECT_FALSE(CaptureGate::liveRun("done"));
    EXPECT_FALSE(CaptureGate::liveRun("empty"));
    // A slash, a space or an empty name is refused, whether or not such a folder exists.
    EXPECT_FALSE(CaptureGate::liveRun("a/b"));
    EXPECT_FALSE(CaptureGate::liveRun("job 1"));
    EXPECT_FALSE(CaptureGate::liveRun(""));
    // ".." would name the folder above the runs: never a job, whatever exists there.
    platform::Files::atomicWrite(platform::Paths::join(test::home(), ".drovemark-capture/request.json"), "{}");
    EXPECT_FALSE(CaptureGate::liveRun(".."));
}

TEST(CaptureGate, RigNeedsModelAndUUIDTogether) {
    const std::string known = *CaptureGate::rigUUIDs().begin();
    platform::System::setHardwareModel("Mac17,15");
    platform::System::setPlatformUUID(known);
    EXPECT_TRUE(CaptureGate::isRig());
    platform::System::setPlatformUUID("00000000-0000-0000-0000-000000000000");
    EXPECT_FALSE(CaptureGate::isRig());
    platform::System::setHardwareModel("MacBookAir10,1");
    platform::System::setPlatformUUID(known);
    EXPECT_FALSE(CaptureGate::isRig());
    platform::System::setPlatformUUID(std::nullopt);
    platform::System::setHardwareModel("Mac17,15");
    EXPECT_FALSE(CaptureGate::isRig());
    // Puts the stubbed model and UUID back so later tests see the defaults.
    platform::System::resetToDefaults();
}

TEST(CaptureGate, CheckRefusesInOrderWithPlainReasons) {
    // Unset first so the first refusal does not depend on the environment the tests started with.
    unsetenv("DROVEMARK_CAPTURE_RUN");
    EXPECT_EQ(CaptureGate::check().why,
              "not started by the Drovemark Capture Service (run: drovemark-capture <product> <job>)");
    setenv("DROVEMARK_CAPTURE_RUN", "", 1);
    EXPECT_FALSE(CaptureGate::check().ok);
    setenv("DROVEMARK_CAPTURE_RUN", "job-1", 1);
    EXPECT_EQ(CaptureGate::check().why, "this Mac is not the Rig; capture runs only there");
    platform::System::setHardwareModel("MacBookPro18,2");
    // This model with a known UUID passes the rig step, so the refusal moves on to the run.
    platform::System::setPlatformUUID(*CaptureGate::rigUUIDs().begin());
    EXPECT_EQ(CaptureGate::check().why, "DROVEMARK_CAPTURE_RUN names no live Drovemark Capture Service run on this Mac");
    makeJob("job-1", true, false);
    EXPECT_EQ(CaptureGate::check().why, "drovemark-presence is not installed, so presence cannot be read");

    // A presence tool that says someone is here.
    const auto bin = platform::Paths::join(test::home(), ".local/bin");
    platform::Files::makeDirs(bin);
    const auto tool = platform::Paths::join(bin, CaptureGate::presenceToolName);
    // The script exits 5 unless DROVEMARK_PRESENCE_GRACE is 30, so a reason naming exit 3 also
    // proves check() hands that grace to the tool.
    platform::Files::atomicWrite(tool, "#!/bin/sh\n[ \"$DROVEMARK_PRESENCE_GRACE\" = 30 ] || exit 5\nexit 3\n", 0755);
    EXPECT_EQ(CaptureGate::check().why, "someone is at this Mac (drovemark-presence exit 3)");
    // Nobody here, but the connection table cannot be read here: counted as watching.
    platform::Files::atomicWrite(tool, "#!/bin/sh\n[ \"$DROVEMARK_PRESENCE_GRACE\" = 30 ] || exit 5\nexit 0\n", 0755);
    auto v = CaptureGate::check();
    EXPECT_FALSE(v.ok);
    // rfind from position 0 compared with 0 is a prefix test, as the reason continues past this
    // opening.
    EXPECT_EQ(v.why.rfind("a Screen Sharing session is watching this Mac, or netstat could not be read", 0), 0u);
    unsetenv("DROVEMARK_CAPTURE_RUN");
    platform::System::resetToDefaults();
}
