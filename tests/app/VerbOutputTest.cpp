// Every verb of the table, run as a process: whatever it prints ends with a line end, so a shell
// prompt or the next line of a script never lands on the verb's last line. Each verb runs once, with
// the cheapest arguments that still take it to the end of its output.
#include "app/Verbs.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <sys/wait.h>

namespace {

std::string outputOf(const std::string& environment, const std::string& arguments) {
    // HOME is the test's fresh scratch folder (the tests' main sets it), and the child inherits it;
    // it also runs there, so a verb that writes into a folder its value names leaves nothing in the
    // build tree.
    const std::string cmd = "cd \"$HOME\" && " + environment +
                            " QM_SELFTEST_FOCUS_GUARD=1 QT_QPA_PLATFORM=offscreen timeout 120 " +
                            std::string(MURMELO_EXECUTABLE) + " " + arguments + " 2>&1 </dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
    return out;
}

// Verbs whose every run draws a whole set of pictures: the test that draws them checks their ending
// on that one run, so the set is drawn once.
const std::map<std::string, std::string>& endingCheckedWhereDrawn() {
    static const std::map<std::string, std::string> tests = {
        {"--permission-windowshot", "PermissionWindowshotVerb.TheDefaultChecklistWritesItsPagesAndTheCards"},
        {"--window-render", "verb_window_render"},
        {"--meeting-render", "verb_meeting_render"},
        {"--hud-film-offscreen", "verb_hud_film"},
        {"--hud-render", "verb_hud_render_render"},
        {"--hud-render-offscreen", "verb_hud_render_offscreen"},
        {"--recovery-render", "verb_recovery_render"},
        {"--type-assist-render", "verb_type_assist_render"},
    };
    return tests;
}

struct VerbRun {
    std::string environment;
    std::string arguments;
};

// A verb that wants values gets placeholders, since a usage message must end with a line end too.
// "--dictate" listens for no time on a desktop that grants the microphone: without the grant it
// waits for an answer nobody gives until the timeout ends it.
VerbRun runFor(const murmelo::Verb& verb, const std::string& home) {
    if (verb.name == "--dictate") {
        const std::string scenario = home + "/microphone-granted.json";
        EXPECT_TRUE(platform::Files::atomicWrite(scenario, R"({"grants": ["Microphone"]})", 0600));
        return {"MURMELO_DESKTOP_SETUP=\"" + scenario + "\"", "--dictate 0"};
    }
    std::string arguments = verb.name;
    for (int i = 0; i < verb.valueCount; ++i) arguments += " x";
    return {"", arguments};
}

TEST(VerbOutput, EveryVerbEndsItsOutputWithALineEnd) {
    const std::string home = std::getenv("HOME");
    for (const auto& verb : murmelo::verbTable()) {
        // The battery's ending is checked on its own (it takes longest).
        if (verb.name == "--selftest" || endingCheckedWhereDrawn().count(verb.name)) continue;
        const VerbRun run = runFor(verb, home);
        const std::string out = outputOf(run.environment, run.arguments);
        if (out.empty()) continue;
        EXPECT_EQ(out.back(), '\n') << run.arguments << " printed:\n" << out;
    }
}

}  // namespace
