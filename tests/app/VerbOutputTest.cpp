// Every verb of the table, run as a process: whatever it prints ends with a line end, so a shell
// prompt or the next line of a script never lands on the verb's last line.
#include "app/Verbs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

std::string outputOf(const std::string& arguments) {
    // HOME is the test's fresh scratch folder (the tests' main sets it), and the child inherits it;
    // it also runs there, so a verb that writes into a folder its value names leaves nothing in the
    // build tree.
    const std::string cmd = "cd \"$HOME\" && QM_SELFTEST_FOCUS_GUARD=1 QT_QPA_PLATFORM=offscreen timeout 120 " +
                            std::string(MURMELO_EXECUTABLE) + " " + arguments + " 2>&1 </dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
    return out;
}

TEST(VerbOutput, EveryVerbEndsItsOutputWithALineEnd) {
    for (const auto& verb : murmelo::verbTable()) {
        // The battery's ending is checked on its own (it takes longest); a verb that wants values
        // gets placeholders, since a usage message must end with a line end too.
        if (verb.name == "--selftest") continue;
        std::string arguments = verb.name;
        for (int i = 0; i < verb.valueCount; ++i) arguments += " x";
        const std::string out = outputOf(arguments);
        if (out.empty()) continue;
        EXPECT_EQ(out.back(), '\n') << verb.name << " printed:\n" << out;
    }
}

}  // namespace
