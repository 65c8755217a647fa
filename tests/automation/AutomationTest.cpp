// The URL commands: how a link is read (or refused), the key file, and the Return after a delivered
// dictation on the virtual clock.
#include "app/Automation.h"

#include "platform/Clock.h"
#include "platform/Events.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <iostream>
#include <sstream>

namespace murmelo::test {
namespace {

using Automation::Command;

// The key the links carry and the key this side is said to hold in most tests: 64 lowercase hex
// characters, the same shape ensureKey writes, so each refused row below can differ from it in one
// way only.
const std::string key = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// One row of the link table: a name printed on failure, the link text, and the command
// Automation::command must read from it, or nullopt when the link must be refused.
struct LinkCase {
    std::string name;
    std::string link;
    std::optional<Command> wanted;
};

// Every row is checked against the same key; the accepted rows show how the optional source tag is
// cleaned (markup characters dropped, cut to 40 characters, punctuation alone becoming none,
// letters of other scripts kept) and that insert=NONE makes a start silent while another value,
// even an empty one, does not.
TEST(AutomationLinks, EachLinkReadsAsThePartSays) {
    const std::string start = "murmelo://start-dictation?key=" + key;
    const std::string stop = "murmelo://stop-dictation?key=" + key;
    // The key in capitals reads as the same hex number, but the comparison is of bytes, so the row
    // using it must be refused.
    std::string upper = key;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string oneChanged = key;
    // Position 10 of the key holds '5', so this changes exactly one character and keeps the length
    // at 64.
    oneChanged[10] = 'f';
    // The refused rows vary one thing each: the presence, value, length or name case of the key
    // item, a wrong first key followed by a right one, the scheme or host, the owner of
    // option-shift-w, a bad percent escape, and text that is no URL at all.
    const std::vector<LinkCase> cases = {
        {"tagged start", start + "&source=corvinet-ab", Command::start("corvinet-ab", false)},
        {"scheme and host in capitals", "MURMELO://START-DICTATION?key=" + key, Command::start(std::nullopt, false)},
        {"markup dropped from the tag", start + "&source=%3Cscript%3Ex", Command::start("scriptx", false)},
        {"a tag of 50 letters keeps 40", start + "&source=" + std::string(50, 'a'),
         Command::start(std::string(40, 'a'), false)},
        {"a tag of only punctuation is none", start + "&source=%21%21..", Command::start(std::nullopt, false)},
        {"letters of other scripts kept", start + "&source=%E6%97%A5%E6%9C%AC-%C3%A9t%C3%A9",
         Command::start("\u65e5\u672c-\u00e9t\u00e9", false)},
        {"insert=NONE is silent", start + "&insert=NONE", Command::start(std::nullopt, true)},
        {"insert=typed is not", start + "&insert=typed", Command::start(std::nullopt, false)},
        {"an empty insert is not", start + "&insert=", Command::start(std::nullopt, false)},
        {"then=return on a start does nothing", start + "&then=return", Command::start(std::nullopt, false)},
        {"stop", stop, Command::stop()},
        {"owner Zidor", "murmelo://option-shift-w?key=" + key + "&owner=ZidoR", Command::optionShiftW(false)},
        {"owner murmelo", "murmelo://option-shift-w?owner=murmelo&key=" + key, Command::optionShiftW(true)},
        // Refused.
        {"no key", "murmelo://start-dictation", std::nullopt},
        {"empty key", "murmelo://start-dictation?key=", std::nullopt},
        {"key without a value", "murmelo://start-dictation?key", std::nullopt},
        {"key in upper case", "murmelo://stop-dictation?key=" + upper, std::nullopt},
        {"one character changed", "murmelo://stop-dictation?key=" + oneChanged, std::nullopt},
        {"a shorter key", "murmelo://stop-dictation?key=" + key.substr(1), std::nullopt},
        {"a longer key", "murmelo://stop-dictation?key=" + key + "0", std::nullopt},
        {"Key with a capital", "murmelo://stop-dictation?Key=" + key, std::nullopt},
        {"first key wrong, second right", "murmelo://stop-dictation?key=" + oneChanged + "&key=" + key, std::nullopt},
        {"sign-in host", "murmelo://auth?key=" + key, std::nullopt},
        {"unknown host", "murmelo://delete-everything?key=" + key, std::nullopt},
        {"another scheme", "https://start-dictation?key=" + key, std::nullopt},
        {"no owner", "murmelo://option-shift-w?key=" + key, std::nullopt},
        {"owner without a value", "murmelo://option-shift-w?key=" + key + "&owner", std::nullopt},
        {"another owner", "murmelo://option-shift-w?key=" + key + "&owner=both", std::nullopt},
        {"a broken escape", "murmelo://start-dictation?key=" + key + "&source=%zz", std::nullopt},
        {"not a URL", "start-dictation key " + key, std::nullopt},
    };
    // Each case runs even after a mismatch; the message names the case and prints the command's
    // description, or "nil" when none was read.
    for (const auto& c : cases) {
        const auto got = Automation::command(c.link, key);
        EXPECT_EQ(got, c.wanted) << c.name << ": got " << (got ? got->description() : "nil");
    }
}

// With no key here, an empty one, or a three-character one, even a link carrying exactly that
// value is refused, so an empty or short local key can never be matched.
TEST(AutomationLinks, NoKeyOrAShortKeyOnThisMacRefusesEverything) {
    const std::string link = "murmelo://start-dictation?key=" + key;
    EXPECT_EQ(Automation::command(link, std::nullopt), std::nullopt);
    EXPECT_EQ(Automation::command("murmelo://start-dictation?key=", std::string()), std::nullopt);
    EXPECT_EQ(Automation::command("murmelo://start-dictation?key=abc", std::string("abc")), std::nullopt);
}

// wantsReturn reads only the first then item, in any letter case, and does not check the key; an
// item with no value or a later then=return does not count.
TEST(AutomationLinks, ThenReturnIsReadFromTheFirstThenItemInAnyCase) {
    const std::string stop = "murmelo://stop-dictation?key=" + key;
    EXPECT_TRUE(Automation::wantsReturn(stop + "&then=RETURN"));
    EXPECT_TRUE(Automation::wantsReturn("murmelo://stop-dictation?then=return"));  // the key is not looked at
    EXPECT_FALSE(Automation::wantsReturn(stop + "&then=delete"));
    EXPECT_FALSE(Automation::wantsReturn(stop + "&then=delete&then=return"));
    EXPECT_FALSE(Automation::wantsReturn(stop + "&then"));
    EXPECT_FALSE(Automation::wantsReturn(stop));
    // The then item does not change what command reads: the link is still a plain stop.
    EXPECT_EQ(Automation::command(stop + "&then=RETURN", key), Command::stop());
}

// Equal strings, including two empty ones, compare true; a length difference is false; two
// spellings of é that look alike but differ in bytes compare false.
TEST(AutomationLinks, ConstantTimeEqualComparesBytes) {
    EXPECT_TRUE(Automation::constantTimeEqual("", ""));
    EXPECT_TRUE(Automation::constantTimeEqual(key, key));
    EXPECT_FALSE(Automation::constantTimeEqual(key, key.substr(0, 63)));
    EXPECT_FALSE(Automation::constantTimeEqual("\u00e9", "e\u0301"));  // same look, other bytes
}

// Log lines are captured for each test, and injected file failures are cleared afterwards so one
// test's failure cannot reach the next.
class AutomationKey : public ::testing::Test {
protected:
    void SetUp() override { platform::Log::startCapture(); }
    void TearDown() override {
        platform::Files::clearInjectedFailures();
        platform::Log::stopCapture();
    }
    // Writes the key file as another program might, at mode 0644, creating its folder first; a
    // fatal ASSERT here ends only this helper, not the calling test.
    static void write(const std::string& text) {
        ASSERT_TRUE(platform::Files::makeDirs(platform::Paths::parent(Automation::keyFile())));
        ASSERT_TRUE(platform::Files::atomicWrite(Automation::keyFile(), text, 0644));
    }
    // True only for a key of the form ensureKey makes: exactly 64 characters, each a lowercase hex
    // digit.
    static bool isNewKey(const std::optional<std::string>& k) {
        if (!k || k->size() != 64) return false;
        return k->find_first_not_of("0123456789abcdef") == std::string::npos;
    }
};

// A missing file gets a new key written with no line end at mode 0600, and a second call returns
// that same key rather than making another.
TEST_F(AutomationKey, AMissingFileGetsAFreshOwnerOnlyKey) {
    EXPECT_EQ(Automation::keyFile(),
              platform::Paths::home() + "/Library/Application Support/Murmelo/automation-key");
    const auto made = Automation::ensureKey();
    ASSERT_TRUE(isNewKey(made));
    EXPECT_EQ(platform::Files::read(Automation::keyFile()), made) << "no line end";
    EXPECT_EQ(platform::Files::mode(Automation::keyFile()), std::optional<mode_t>(0600));
    EXPECT_EQ(Automation::ensureKey(), made) << "kept once written";
}

// White space around the key is trimmed before its length is checked; here the length of 64 alone
// decides, so 64 Q's are kept, while 63 or 65 characters or an empty file get a fresh key that is
// also written back.
TEST_F(AutomationKey, WhatTheFileHoldsDecidesWhetherItIsKept) {
    const std::string sixtyFour(64, 'Q');
    struct Case {
        std::string held;
        std::optional<std::string> kept;  // none: replaced by a new key
    };
    const std::vector<Case> cases = {
        {key + "\n", key},
        {"  " + key + " \t\n", key},
        {sixtyFour, sixtyFour},  // characters are not checked
        {key.substr(1), std::nullopt},
        {key + "a", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        write(c.held);
        const auto got = Automation::ensureKey();
        if (c.kept) {
            EXPECT_EQ(got, c.kept) << "held: '" << c.held << "'";
        } else {
            EXPECT_TRUE(isNewKey(got)) << "held: '" << c.held << "'";
            EXPECT_EQ(platform::Files::read(Automation::keyFile()), got);
        }
    }
}

// A read failure is treated like a missing file: a new key is made and it differs from the one
// still on disk.
TEST_F(AutomationKey, AnUnreadableFileIsReplaced) {
    write(key);
    platform::Files::injectFailure(Automation::keyFile(), platform::Files::Op::read, EACCES);
    const auto got = Automation::ensureKey();
    EXPECT_TRUE(isNewKey(got));
    EXPECT_NE(got, std::optional<std::string>(key));
}

// For each of mkdir, rename and chmod failing in Application Support, ensureKey returns none and
// logs exactly one line with the fixed prefix; the folder is removed and the capture restarted
// each round so every step runs again and only that round's lines are counted.
TEST_F(AutomationKey, AKeyThatCannotBeWrittenIsNoneAndSaysWhy) {
    for (const auto op : {platform::Files::Op::mkdir, platform::Files::Op::rename, platform::Files::Op::chmod}) {
        platform::Files::removeTree(platform::Paths::parent(Automation::keyFile()));
        platform::Log::stopCapture();
        platform::Log::startCapture();
        platform::Files::injectFailure(platform::Paths::applicationSupport(), op, EACCES);
        EXPECT_EQ(Automation::ensureKey(), std::nullopt) << static_cast<int>(op);
        const auto lines = platform::Log::captured();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("Murmelo: could not write the automation key: ", 0), 0u) << lines[0];
        platform::Files::clearInjectedFailures();
    }
}

// Runs on the virtual clock with the event log reset, and disarms before and after each test so an
// arm left by one test cannot press Return in the next.
class AutomationReturn : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        platform::Log::startCapture();
        platform::EventsScript::reset();
        Automation::disarmReturn();
    }
    void TearDown() override {
        Automation::disarmReturn();
        platform::Log::stopCapture();
    }
    // Counts posted events whose log line starts with "down 36", the key-down lines these tests
    // take as Return presses.
    static int returnsPressed() {
        int n = 0;
        for (const auto& line : platform::EventsScript::postedLog())
            if (line.rfind("down 36", 0) == 0) ++n;
        return n;
    }
    // Drains work posted now, moves the virtual clock, then drains again so a press timed inside
    // the interval has run before the count is taken.
    static void turn(double seconds) {
        platform::RunLoop::main().drainPosted();
        platform::Clock::advance(seconds);
        platform::RunLoop::main().drainPosted();
    }
};

// A delivery 0, 29.9 or exactly 30 seconds after the arm uses up the arm at once and leads to one
// Return 0.25 s later: none after 0.2 s, one after 0.25 s; the posted log is cleared each round so
// counts are per round.
TEST_F(AutomationReturn, PressedAQuarterSecondAfterADeliveryUpToThirtySecondsAfterTheArm) {
    for (const double after : {0.0, 29.9, 30.0}) {
        platform::EventsScript::clearPosted();
        Automation::armReturn();
        platform::Clock::advance(after);
        Automation::delivered();
        EXPECT_EQ(Automation::returnArmedAt(), std::nullopt) << "used up";
        turn(0.2);
        EXPECT_EQ(returnsPressed(), 0) << "not before 0.25 s";
        turn(0.05);
        EXPECT_EQ(returnsPressed(), 1) << after << " s after the arm";
    }
    EXPECT_EQ(platform::Log::captured().back(), "Murmelo: pressed Return after a voice-ended dictation");
}

// Three ways to get no press: a delivery 31 s after the arm (which still uses the arm up), an arm
// disarmed before delivery, and a delivery with nothing armed.
TEST_F(AutomationReturn, LateOrUndeliveredOrUnarmedPressesNothing) {
    Automation::armReturn();
    platform::Clock::advance(31);
    Automation::delivered();
    EXPECT_EQ(Automation::returnArmedAt(), std::nullopt);
    Automation::armReturn();
    Automation::disarmReturn();  // a take that was not delivered
    Automation::delivered();
    Automation::delivered();  // nothing armed
    turn(1);
    EXPECT_EQ(returnsPressed(), 0);
}

// takeReturn is true only with an arm and a time no later than 30 s after it, and clears the arm
// either way; the second arm is made at the same virtual time, since the clock has not moved, so
// at + 30.001 is just past its window.
TEST_F(AutomationReturn, TakeReturnAnswersTheWindowAndClearsTheArm) {
    EXPECT_FALSE(Automation::takeReturn(platform::Clock::now()));
    Automation::armReturn();
    const double at = *Automation::returnArmedAt();
    EXPECT_TRUE(Automation::takeReturn(at + 30));
    EXPECT_FALSE(Automation::takeReturn(at + 1)) << "the arm is gone";
    Automation::armReturn();
    EXPECT_FALSE(Automation::takeReturn(at + 30.001));
    EXPECT_EQ(Automation::returnArmedAt(), std::nullopt);
}

// std::cout is sent into a string stream for the run and restored before any expectation, so the
// single PASS line can be compared whole; the self test must also leave nothing armed.
TEST(AutomationSelftest, PassesWithItsOneLine) {
    std::stringstream out;
    auto* old = std::cout.rdbuf(out.rdbuf());
    const bool ok = Automation::selftest();
    std::cout.rdbuf(old);
    EXPECT_TRUE(ok) << out.str();
    EXPECT_EQ(out.str(),
              "PASS automation: 12 links, keyed ones run (insert=none silent), the 6 decoys and a missing key are "
              "refused\n");
    EXPECT_EQ(Automation::returnArmedAt(), std::nullopt);
}

}  // namespace
}  // namespace murmelo::test
