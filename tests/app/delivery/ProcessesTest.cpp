// "--typetest" and "--e2e" as processes: a fresh HOME and TMPDIR per run and a command-line desktop
// set-up that scripts the grants, the speech heard, the machine's load and the stand-in apps. The
// in-process and end-to-end runs keep the focus guard armed; the runs that bring another app forward
// by design run without it.
#include "platform/Files.h"
#include "tests/support/CommandRun.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using murmelo::test::CommandRun;

// MURMELO_FIXTURES and MURMELO_EXECUTABLE come from the build; the speech recording and the
// desktop set-up files live under the fixtures folder.
const std::string kFixtures = MURMELO_FIXTURES;
const std::string kWindow = kFixtures + "/speech/open-the-window.wav";

// Each call gets a HOME from test::home with a tmp folder inside made with mode 0700. It runs Qt
// offscreen, adds the focus guard only when guarded, and names a set-up file under
// fixtures/deliverytests when setup is not empty. arguments are pasted in unquoted, so callers
// wrap paths in single quotes themselves.
CommandRun run(const std::string& arguments, const std::string& setup, bool guarded) {
    const std::string home = murmelo::test::home();
    const std::string tmp = home + "/tmp";
    platform::Files::makeDirs(tmp, 0700);
    std::string command = "HOME='" + home + "' TMPDIR='" + tmp + "' QT_QPA_PLATFORM=offscreen";
    if (guarded) command += " QM_SELFTEST_FOCUS_GUARD=1";
    if (!setup.empty()) command += " MURMELO_DESKTOP_SETUP='" + kFixtures + "/deliverytests/" + setup + "'";
    return murmelo::test::runCommand(command + " '" + std::string(MURMELO_EXECUTABLE) + "' " + arguments, false);
}

// A plain substring search, so a multi-line expectation must appear as one contiguous run of the
// output.
bool has(const std::string& output, const std::string& lines) { return output.find(lines) != std::string::npos; }

const std::string kPassE2E = "PASS e2e: mic -> on-device transcriber -> formatter -> keystrokes -> text view\n";
// The second line each NOT MEASURED e2e result prints, after the cause and the load reason.
const std::string kNotMeasuredSecond =
    "   This is NOT a pass and NOT a failure. Re-run on a quiet machine, or on the quiet bench Mac, before believing "
    "anything about the code.\n";

}  // namespace

TEST(DeliveryProcesses, TypetestDeliversEveryCaseIntoItsOwnView) {
    const auto r = run("--typetest", "", true);
    EXPECT_EQ(r.status, 0) << r.output;
    // Exit 0, and the ALL PASS summary the verb adds after the five case lines.
    EXPECT_EQ(r.output,
              "PASS typetest/0: 54 chars delivered intact\n"
              "PASS typetest/1: 26 chars delivered intact\n"
              "PASS typetest/2: 270 chars delivered intact\n"
              "PASS typetest/3: 39 chars delivered intact\n"
              "PASS typetest/negative-control: empty insert delivered nothing\n"
              "ALL PASS (in-process delivery; cross-app delivery is a separate run)\n");
}

TEST(DeliveryProcesses, EndToEndFromARecordingTypesWhatWasHeardAndFormatted) {
    for (const char* setup : {"e2e-heard.json", "e2e-heard-loaded.json"}) {  // a pass stays a pass under load
        const auto r = run("--e2e 3 --from '" + kWindow + "'", setup, true);
        EXPECT_EQ(r.status, 0) << setup << ": " << r.output;
        EXPECT_TRUE(has(r.output, "feeding open-the-window.wav at realtime pace\u2026\n")) << r.output;
        EXPECT_TRUE(has(r.output, "HEARD:    open the window please\n"
                                  "FORMATTED:Open the window please.\n"
                                  "DELIVERED:Open the window please.\n" + kPassE2E))
            << r.output;
        // rfind at position 0 checks that the output starts with the module line, ahead of its
        // vocabulary and corrections parts.
        EXPECT_EQ(r.output.rfind("module: ", 0), 0u) << r.output;
        EXPECT_TRUE(has(r.output, ", vocabulary: ")) << r.output;
        EXPECT_TRUE(has(r.output, ", corrections: ")) << r.output;
    }
}

TEST(DeliveryProcesses, NothingHeardFailsOnAQuietMachineAndIsNotMeasuredUnderLoad) {
    // The same silent result exits 1 as FAIL on the quiet set-up and 3 as NOT MEASURED on the
    // loaded one; the quiet failure prints no HEARD line and no tail.
    auto r = run("--e2e 1 --from '" + kWindow + "'", "e2e-nothing.json", true);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(has(r.output, "at realtime pace\u2026\nFAIL e2e: nothing was transcribed\n")) << r.output;
    EXPECT_FALSE(has(r.output, "HEARD:")) << r.output;
    EXPECT_FALSE(has(r.output, "tail after")) << r.output;

    r = run("--e2e 1 --from '" + kWindow + "'", "e2e-nothing-loaded.json", true);
    EXPECT_EQ(r.status, 3) << r.output;
    EXPECT_TRUE(has(r.output, "NOT MEASURED e2e: nothing was transcribed, and the load average is 62.0 on 10 cores, "
                              "which starves the 100 ms file feed\n" + kNotMeasuredSecond))
        << r.output;
}

TEST(DeliveryProcesses, EndToEndFromAFileThatCannotBeHeardFails) {
    const std::string notAudio = murmelo::test::home() + "/not-audio.wav";
    platform::Files::atomicWrite(notAudio, "this is not a recording", 0600);
    // A missing file and a file of plain text both end as nothing transcribed, exit 1, and deliver
    // nothing.
    for (const std::string& source : {murmelo::test::home() + "/missing.wav", notAudio}) {
        const auto r = run("--e2e 1 --from '" + source + "'", "e2e-nothing.json", true);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_TRUE(has(r.output, "FAIL e2e: nothing was transcribed\n")) << r.output;
        EXPECT_FALSE(has(r.output, "DELIVERED:")) << r.output;
    }
}

TEST(DeliveryProcesses, CrossAppTypesIntoTextEditAndGivesTheFrontBack) {
    const auto r = run("--typetest --crossapp", "crossapp.json", false);
    // Exit 0 only with both texts and the negative control passing.
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output,
              "PASS crossapp/0: 54 chars landed in TextEdit intact\n"
              "PASS crossapp/1: 32 chars landed in TextEdit intact\n"
              "PASS crossapp/negative-control: no keystrokes, no text\n"
              "ALL PASS crossapp: synthetic keystrokes reach a different application\n");
}

TEST(DeliveryProcesses, CrossAppWithoutTheGrantOrWithTextEditBehindIsNotMeasured) {
    auto r = run("--typetest --crossapp", "crossapp-no-grant.json", false);
    // Both cross-app not-measured outcomes exit 1, the same status as a failure, unlike the e2e
    // NOT MEASURED, which exits 3.
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_EQ(r.output, "NOT MEASURED crossapp: this process has no Accessibility grant, so it cannot\n"
                        "  post events to another app. Nothing was tested.\n");
    r = run("--typetest --crossapp", "crossapp-behind.json", false);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_EQ(r.output, "NOT MEASURED crossapp: TextEdit never came to the front; nothing was typed.\n");
}

TEST(DeliveryProcesses, WebBoxWritesEveryCaseAndRefusesTheControl) {
    const auto r = run("--typetest --webbox", "webbox.json", false);
    // Every web case plus the refused control is needed for exit 0.
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output,
              "PASS webbox/highlighted-middle: 42 characters replaced, the rest kept (typed)\n"
              "PASS webbox/highlighted-all: 42 characters replaced, the rest kept (typed)\n"
              "PASS webbox/cursor-at-end: 42 characters replaced, the rest kept (typed)\n"
              "PASS webbox/control: a range that does not end at the cursor was refused and nothing typed\n");
}

TEST(DeliveryProcesses, WebBoxWithoutTheGrantOrWithoutChromeIsNotMeasured) {
    auto r = run("--typetest --webbox", "crossapp-no-grant.json", false);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_EQ(r.output, "NOT MEASURED webbox: this process has no Accessibility grant. Nothing was tested.\n");
    // crossapp.json grants access but, as this expectation shows, provides no Chrome; the grant is
    // checked before Chrome.
    r = run("--typetest --webbox", "crossapp.json", false);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_EQ(r.output, "NOT MEASURED webbox: Google Chrome is not installed here.\n");
}

TEST(DeliveryProcesses, CrossAppWinsOverWebBox) {
    // With both flags the cross-app run is the one chosen, so the no-grant set-up prints the
    // cross-app message.
    const auto r = run("--typetest --webbox --crossapp", "crossapp-no-grant.json", false);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.output, "NOT MEASURED crossapp:")) << r.output;
}
