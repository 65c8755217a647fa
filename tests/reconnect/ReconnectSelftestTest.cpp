// The reconnect kit's self-test as its verb runs it: every check in order, the hardware line, the
// scratch file gone afterwards, and a decoy label rule caught.
#include "app/Verbs.h"
#include "reconnect/QMDeviceMove.h"
#include "reconnect/QMReconnectContrast.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/System.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

using murmelo::QMDeviceMove;
namespace C = murmelo::QMReconnectContrast;

namespace {

// The exit status and the captured stdout of one verb run.
struct Outcome {
    int status;
    std::string output;
};

// Finds the verb by its name in verbTable, expects its number to be 8, and runs it with argument
// index 1 while stdout is captured, so tests can compare the exact printed text.
Outcome runVerb() {
    const murmelo::Verb* verb = nullptr;
    for (const auto& v : murmelo::verbTable())
        if (v.name == "--reconnect-selftest") verb = &v;
    EXPECT_NE(verb, nullptr);
    // When the verb is missing, this returns -1 and empty output, so the caller's checks fail
    // instead of dereferencing null.
    if (!verb) return {-1, ""};
    EXPECT_EQ(verb->number, 8);
    const std::vector<std::string> args{"murmelo", "--reconnect-selftest"};
    testing::internal::CaptureStdout();
    const int status = verb->run(murmelo::VerbCall{args, 1, {}, std::nullopt});
    return {status, testing::internal::GetCapturedStdout()};
}

// The self-test's lines in order. `hardware` chooses the PASS or NOT MEASURED hardware-id line,
// and `goldLine` lets a test swap in the one line that changes when the label rule is wrong.
std::string expectedLines(bool hardware, const std::string& goldLine = "PASS decoy: a gold Done button takes dark text") {
    std::string out =
        "PASS no record reads as first run\n"
        "PASS control: same device reads as same\n"
        "PASS decoy: other device reads as moved, with its name\n"
        "PASS inert guard: two devices hash differently\n"
        "PASS salt: same device, other app, different hash\n"
        "PASS raw id never appears in the stored value\n"
        "PASS record survives a save and load\n" +
        goldLine +
        "\n"
        "PASS control: a navy Done button takes white text\n"
        "PASS both labels clear 4.5:1\n"
        "PASS inert guard: white on that gold reads under 4.5:1\n"
        "PASS inert guard: gray 0.48 reads under 4.5:1 with white and with the warm ink\n"
        "PASS decoy: a mid-gray Done button still clears 4.5:1\n"
        "PASS every gray from black to white gets a label at 4.5:1 or better\n"
        "PASS secondary text clears 4.5:1 on the light shot, light window and dark grounds\n"
        "PASS inert guard: the old system secondary (#7e7e7e) reads under 4.5:1 on the light ground\n"
        "PASS a light/dark color is read in each appearance (gold in light, navy in dark)\n";
    out += hardware ? "PASS this device reports a hardware id\n" : "NOT MEASURED this device reports no hardware id\n";
    out += "PASS decoy: a frame in the placeholder's colors is caught\n"
           "PASS inert guard: the yellow alone (a brand gold) is not\n"
           "PASS control: the drawn capture button renders clean\n"
           "INFO this macOS draws a system button in a capture as the placeholder (why captures draw their own)\n";
    return out;
}

class ReconnectSelftest : public testing::Test {
protected:
    // Each test changes static state (label candidates, the system UUID, the record path
    // override), and the next test would otherwise inherit it.
    void TearDown() override {
        C::labelCandidates() = C::standardLabelCandidates;
        platform::System::resetToDefaults();
        QMDeviceMove::recordURLOverride.reset();
    }
};

TEST_F(ReconnectSelftest, PassesEveryCheckInOrderAndLeavesNothing) {
    // A non-empty UUID makes the hardware-id line read PASS.
    platform::System::setPlatformUUID("0F3C2A4E-1B7D-4C11-9A70-5E2D8B6C9A01");
    const auto r = runVerb();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, expectedLines(true) + "RESULT PASS\n");
    // The self-test writes to a scratch record. Afterwards the override must be back to none, and
    // no file with the scratch prefix may remain in the temporary directory.
    EXPECT_EQ(QMDeviceMove::recordURLOverride, std::nullopt);
    for (const auto& name : platform::Files::list(platform::Paths::temporaryDirectory()))
        EXPECT_EQ(name.rfind("qm-reconnect-selftest-", 0), std::string::npos) << name;
    // The person's own record is never touched.
    EXPECT_FALSE(platform::Files::exists(platform::Paths::applicationSupport() + "/demo"));
}

TEST_F(ReconnectSelftest, AMacWithoutAHardwareIdIsNotMeasuredAndStillPasses) {
    // An absent id and an empty id must both read as no hardware id, and the whole run still
    // passes.
    for (const std::optional<std::string>& id : {std::optional<std::string>(), std::optional<std::string>("")}) {
        platform::System::setPlatformUUID(id);
        const auto r = runVerb();
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, expectedLines(false) + "RESULT PASS\n");
    }
}

TEST_F(ReconnectSelftest, ALabelRuleTryingBlackBeforeTheInkFails) {
    platform::System::setPlatformUUID("0F3C2A4E-1B7D-4C11-9A70-5E2D8B6C9A01");
    // Offering white(0) before the ink makes the gold Done button take that label instead of the
    // ink, so the gold check and the light/dark check both print FAIL and the status is 1.
    C::labelCandidates() = [] { return std::vector<platform::Color>{platform::Color::white(0), C::ink()}; };
    const auto r = runVerb();
    EXPECT_EQ(r.status, 1);
    // The gold in the light appearance takes the same wrong label.
    std::string expected = expectedLines(true, "FAIL decoy: a gold Done button takes dark text");
    const std::string lightDark = "a light/dark color is read in each appearance (gold in light, navy in dark)\n";
    // Replacing 5 characters at the found position swaps exactly the "PASS " that starts that line
    // for "FAIL ".
    expected.replace(expected.find("PASS " + lightDark), 5, "FAIL ");
    EXPECT_EQ(r.output, expected + "RESULT FAIL\n");
}

TEST_F(ReconnectSelftest, OffTheMainThreadTheRenderIsNotMeasured) {
    std::ostringstream out;
    bool passed = false;
    // Run on a separate thread, the render check prints NOT MEASURED and omits its control line,
    // yet the self-test still passes.
    std::thread([&] { passed = QMDeviceMove::selftest(out); }).join();
    EXPECT_TRUE(passed);
    const std::string text = out.str();
    EXPECT_NE(text.find("NOT MEASURED capture render (not on the main thread)\n"), std::string::npos);
    EXPECT_EQ(text.find("control: the drawn capture button"), std::string::npos);
    // The last 12 characters are exactly "RESULT PASS\n".
    EXPECT_EQ(text.substr(text.size() - 12), "RESULT PASS\n");
}

TEST_F(ReconnectSelftest, AnOverrideSetBeforeIsGivenBack) {
    // An override set before the self-test must hold the same path afterwards, and the self-test
    // must not create a file at that path.
    QMDeviceMove::recordURLOverride = platform::Paths::home() + "/kept.json";
    std::ostringstream out;
    EXPECT_TRUE(QMDeviceMove::selftest(out));
    EXPECT_EQ(QMDeviceMove::recordURLOverride, platform::Paths::home() + "/kept.json");
    EXPECT_FALSE(platform::Files::exists(platform::Paths::home() + "/kept.json"));
}

}  // namespace
