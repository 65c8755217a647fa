/*
 * Checks the helpers for the selftest's scratch defaults suites against real Defaults files. It
 * covers which suite names count as scratch, and that discarding removes a scratch suite's file
 * and values while leaving the app's own domain alone, even when repeated. It also covers that the
 * leftover sweep deletes only scratch files old enough, judged by their backdated modification
 * times, and that a sweep with nothing to find is quiet.
 */
#include "app/selftest/SelftestDefaults.h"

#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

using namespace murmelo;
using platform::Defaults;

TEST(SelftestDefaults, ScratchNames) {
    struct Case {
        const char* name;
        bool scratch;
    } cases[] = {
        {"murmelo.selftest.src.123", true}, {"murmelo-selftest-apps-ABC", true}, {"murmelo-selftest-", true},
        {"Murmelo.selftest.x", false},      {"murmelo.selftestx", false},         {"murmelo.selftest", false},
        {"com.norvane.murmelo", false},
    };
    // The cases pin the rule. Case matters. A name needs the full lowercase "murmelo.selftest." or
    // "murmelo-selftest-" prefix with its trailing separator. The prefix alone, with nothing after
    // it, already counts.
    for (auto& c : cases) EXPECT_EQ(SelftestDefaults::isSelftest(c.name), c.scratch) << c.name;
}

TEST(SelftestDefaults, DiscardRemovesOnlyScratchSuitesAndTwiceIsHarmless) {
    Defaults scratch("murmelo.selftest.polish.1");
    scratch.setBool("k", true);
    Defaults own(Defaults::standardDomain);
    own.setBool("k", true);
    // The second discard of the same suite and the discard of the standard domain must both pass
    // without harm.
    SelftestDefaults::discard("murmelo.selftest.polish.1");
    SelftestDefaults::discard("murmelo.selftest.polish.1");
    SelftestDefaults::discard(Defaults::standardDomain);
    EXPECT_FALSE(platform::Files::exists(Defaults::filePath("murmelo.selftest.polish.1")));
    // The live Defaults object made before the discard no longer sees its key.
    EXPECT_EQ(scratch.boolean("k"), std::nullopt);
    EXPECT_EQ(own.boolean("k"), true);
}

TEST(SelftestDefaults, SweepDeletesOnlyOldScratchFiles) {
    const double now = platform::Clock::now();
    // Writing a key creates the suite's file. Its modification time is then set back by age
    // seconds.
    auto make = [&](const std::string& name, double age) {
        Defaults(name).setBool("k", true);
        platform::Files::setModificationTime(Defaults::filePath(name), now - age);
    };
    // 120 s counts as old and 10 s as fresh below, so the sweep's age cutoff lies between those
    // two.
    make("murmelo.selftest.old.1", 120);
    make("murmelo-selftest-fresh-2", 10);
    make("com.norvane.murmelo", 3600);
    // The name holds "selftest" but lacks the scratch prefix, so it survives despite being an hour
    // old.
    make("other.selftest.old", 3600);
    SelftestDefaults::sweepLeftovers();
    EXPECT_FALSE(platform::Files::exists(Defaults::filePath("murmelo.selftest.old.1")));
    EXPECT_TRUE(platform::Files::exists(Defaults::filePath("murmelo-selftest-fresh-2")));
    EXPECT_TRUE(platform::Files::exists(Defaults::filePath("com.norvane.murmelo")));
    EXPECT_TRUE(platform::Files::exists(Defaults::filePath("other.selftest.old")));
}

// Passes when the sweep returns without throwing or failing any check.
TEST(SelftestDefaults, SweepOverAMissingFolderIsQuiet) { SelftestDefaults::sweepLeftovers(); }
