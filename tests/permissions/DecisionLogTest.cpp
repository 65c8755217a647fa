// The decision log: what one decision sends to the console, the hook and the file; the line's keys
// and their values; the copies that never write; the 400-line window; broken files.
#include "PermissionsFixture.h"

#include "core/IsoJson.h"
#include "permissions/QMDecisionFile.h"
#include "permissions/QMForcedWindowSwitch.h"
#include "permissions/QMPermissionProbes.h"
#include "permissions/QMSurvivalCore.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/RunningApplication.h"
#include "platform/SerialQueue.h"
#include "platform/UserAccount.h"

#include <nlohmann/json.hpp>

#include <cerrno>

#include <unistd.h>

using namespace murmelo;
namespace DF = murmelo::QMDecisionFile;
namespace Records = platform::LoginRecords;

namespace {

// Virtual clock start in seconds; the launch date, login record and first-seen checks are all
// measured from it.
constexpr double kStart = 1'800'000'000.0;

class DecisionLog : public murmelo::test::PermissionsTest {
protected:
    // The clock goes virtual first so every later timestamp is relative to kStart; the first-seen
    // key and the log file are removed so each test starts as a first process with no log.
    void SetUp() override {
        PermissionsTest::SetUp();
        platform::Clock::useVirtual(kStart);
        installed();
        QMPermissionWizard::setConfigured(QMWizardProduct("Murmelo", "murmelo"), {});
        // The launch date 30 s before kStart is what makes s_since_start read 42 after the 12.7 s
        // advance in the first test.
        platform::RunningApplication::setCurrentLaunchDate(std::optional<double>(kStart - 30));
        QMForcedWindowSwitch::resetForTests();
        DF::resetForTests();
        qmStore().remove(DF::buildFirstSeenKey());
        platform::Files::remove(DF::url());
        platform::Log::startCapture();
    }
    // The queue is flushed first so writes still pending from the test finish before capture stops
    // and the file state is reset.
    void TearDown() override {
        DF::queue().flush();
        platform::Log::stopCapture();
        platform::RunningApplication::setCurrentLaunchDate(std::nullopt);
        DF::resetForTests();
        QMForcedWindowSwitch::resetForTests();
        platform::Clock::useReal();
        PermissionsTest::TearDown();
    }
    // A bundle under /Applications with argv[0] inside it is what makes writer_kind read
    // "installed".
    static void installed() {
        platform::Bundle::setBundlePath("/Applications/Murmelo.app");
        platform::ProcessInfo::Script::setArguments(
            std::vector<std::string>{"/Applications/Murmelo.app/Contents/MacOS/Murmelo"});
    }
    // Appends are written on DF::queue(), so it is flushed before reading; a missing file gives no
    // lines, and text after the last line break is kept with a marker so a missing line end shows
    // up in comparisons.
    static std::vector<std::string> fileLines() {
        DF::queue().flush();
        std::vector<std::string> out;
        const std::string text = platform::Files::read(DF::url()).value_or("");
        size_t start = 0;
        for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
            out.push_back(text.substr(start, nl - start));
        if (start < text.size()) out.push_back(text.substr(start) + "<no line end>");
        return out;
    }
    // An empty log gives a null JSON value rather than throwing on parse.
    static nlohmann::json lastLine() {
        const auto lines = fileLines();
        return lines.empty() ? nlohmann::json() : nlohmann::json::parse(lines.back());
    }
    static QMPermission permission(const std::string& id, std::function<bool()> probe) {
        return QMPermission(id, id + " title", "b", {"1", "2", "3"}, "never", QMPermissionProbes::Pane::microphone(),
                            std::move(probe));
    }
};

// Three permissions with a duplicate identifier: all three probes run in order, and the readings
// keep the later "screen" result.
TEST_F(DecisionLog, OneDecisionGoesToTheConsoleTheHookAndTheFileWithItsReadings) {
    std::vector<std::string> probed;
    QMPermissionWizard::setConfigured(
        QMWizardProduct("Murmelo", "murmelo"),
        {permission("microphone", [&] { probed.push_back("microphone"); return true; }),
         permission("screen", [&] { probed.push_back("screen-1"); return true; }),
         permission("screen", [&] { probed.push_back("screen-2"); return false; })});
    std::vector<std::string> hooked;
    QMPermissionWizard::onDecision = [&](const std::string& text) { hooked.push_back(text); };
    // Held-once identifiers are given out of order; the line stores them sorted.
    QMPermissionState::storedHeldOnce() = {"screen", "microphone"};
    // The second argument is what appears under "prior" in the line.
    QMPermissionWizard::setPrior({"microphone"}, "record");
    platform::Clock::advance(12.7);

    QMPermissionWizard::emitDecision("wizard: open now");

    EXPECT_EQ(platform::Log::captured(), std::vector<std::string>{"QMPermissionWizard: wizard: open now"});
    EXPECT_EQ(hooked, std::vector<std::string>{"wizard: open now"});
    EXPECT_EQ(probed, (std::vector<std::string>{"microphone", "screen-1", "screen-2"}));
    const auto lines = fileLines();
    ASSERT_EQ(lines.size(), 1u);
    const nlohmann::json j = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(j["at"], IsoJson::formatDate(kStart + 12.7));
    // "build" joins CFBundleShortVersionString and CFBundleVersion as "short (version)"; each
    // becomes "?" when missing.
    EXPECT_EQ(j["build"], "1.0.0 (1)");
    EXPECT_EQ(j["decision"], "wizard: open now");
    EXPECT_EQ(j["held_once"], nlohmann::json({"microphone", "screen"}));
    EXPECT_EQ(j["path"], "/Applications/Murmelo.app");
    EXPECT_EQ(j["pid"], ::getpid());
    EXPECT_EQ(j["prior"], "record");
    EXPECT_EQ(j["readings"], nlohmann::json({{"microphone", true}, {"screen", false}}));  // the later duplicate wins
    EXPECT_EQ(j["s_since_start"], 42);  // 30 s before the clock started, then 12.7 s, truncated
    // The build is first seen in this very process, so zero seconds have passed since.
    EXPECT_EQ(j["s_since_build_first_seen"], 0);
    EXPECT_TRUE(j["s_uptime"].is_number_integer());
    EXPECT_EQ(j["writer_kind"], "installed");
    EXPECT_FALSE(j.contains("s_since_login"));  // no console login on record
    EXPECT_FALSE(j.contains("test_mac"));       // never false: absent off a virtual Mac
    // One line, keys in ascending order on the raw text.
    size_t last = 0;
    // find returns each key's first place in the raw text; positions that never go backwards show
    // the keys are written in ascending order.
    for (const char* key : {"\"at\"", "\"build\"", "\"decision\"", "\"held_once\"", "\"path\"", "\"pid\"", "\"prior\"",
                            "\"readings\"", "\"s_since_build_first_seen\"", "\"s_since_start\"", "\"s_uptime\"",
                            "\"writer_kind\""}) {
        const size_t at = lines[0].find(key);
        ASSERT_NE(at, std::string::npos) << key;
        EXPECT_GE(at, last) << key;
        last = at;
    }
    // The file is created with mode 0600.
    EXPECT_EQ(platform::Files::mode(DF::url()), 0600);
}

TEST_F(DecisionLog, OptionalKeysFollowWhatIsKnown) {
    // A console login 100 s before now, a virtual Mac, an unknown launch date, a bundle without versions.
    Records::Script::setRecords({Records::make(Records::userProcess, platform::UserAccount::loginName(), "console",
                                               static_cast<int64_t>(kStart) - 100)});
    // A VirtualMac hardware model makes test_mac present and true.
    platform::System::setHardwareModel("VirtualMac2,1");
    QMForcedWindowSwitch::resetForTests();
    // An empty launch date drops s_since_start instead of writing a guess.
    platform::RunningApplication::setCurrentLaunchDate(std::optional<double>());
    platform::Bundle::setInfo("CFBundleShortVersionString", std::nullopt);
    platform::Bundle::setInfo("CFBundleVersion", std::nullopt);
    DF::append("d", {});
    const nlohmann::json j = lastLine();
    EXPECT_EQ(j["s_since_login"], 100);
    EXPECT_EQ(j["test_mac"], true);
    EXPECT_FALSE(j.contains("s_since_start"));
    EXPECT_EQ(j["build"], "? (?)");
    EXPECT_EQ(j["readings"], nlohmann::json::object());
    // The first-seen key ends in CFBundleVersion, so with the version removed it ends in "?".
    EXPECT_EQ(DF::buildFirstSeenKey(), "QMPermissionWizard.buildFirstSeen.murmelo.?");
}

// Each case is a copy that must not write: a build folder, a --selftest run, a --permission-check
// command line, and a run with the file location overridden.
TEST_F(DecisionLog, CopiesThatNeverWriteStillReachTheHookAndConsole) {
    struct Case {
        const char* name;
        std::string bundlePath;
        std::vector<std::string> arguments;
        bool override;
    };
    const std::vector<Case> cases = {
        {"build copy", "/Users/me/src/murmelo/build/Murmelo.app", {"/x/Murmelo"}, false},
        {"tool run", "/Applications/Murmelo.app", {"/x/Murmelo", "--selftest"}, false},
        {"command-line question", "/Applications/Murmelo.app", {"--permission-check"}, false},
        {"override location", "/Applications/Murmelo.app", {"/x/Murmelo"}, true},
    };
    // The hook outlives the loop's cases: its counter must too.
    int hooked = 0;
    // One counter outlives every case; it is zeroed per case so each expects exactly one call.
    QMPermissionWizard::onDecision = [&hooked](const std::string&) { ++hooked; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::Bundle::setBundlePath(c.bundlePath);
        platform::ProcessInfo::Script::setArguments(c.arguments);
        // The override must be cleared again before fileLines, which reads DF::url(), so the check
        // is on the normal log.
        if (c.override) QMPermissionState::fileURLOverride() = platform::Paths::home() + "/scratch.json";
        // Restarting capture leaves only this case's console line in captured().
        platform::Log::stopCapture();
        platform::Log::startCapture();
        hooked = 0;
        QMPermissionWizard::emitDecision("wizard: no dialog in a tool run");
        EXPECT_EQ(hooked, 1);
        EXPECT_EQ(platform::Log::captured(), std::vector<std::string>{"QMPermissionWizard: wizard: no dialog in a tool run"});
        QMPermissionState::fileURLOverride().reset();
        EXPECT_TRUE(fileLines().empty());
        EXPECT_FALSE(platform::Files::exists(platform::Paths::home() + "/permission-decisions.jsonl"));
    }
    // A copy of kind other (not under an install root) does write.
    platform::Bundle::setBundlePath("/Users/me/Desktop/Murmelo.app");
    platform::ProcessInfo::Script::setArguments(std::vector<std::string>{"/x/Murmelo"});
    // mayLogDecision takes the bundle path, the location override, the arguments and the home
    // folder; a Desktop copy with plain arguments passes.
    EXPECT_TRUE(DF::mayLogDecision("/Users/me/Desktop/Murmelo.app", std::nullopt, {"/x/Murmelo"}, "/Users/me"));
    QMPermissionWizard::emitDecision("kept");
    EXPECT_EQ(lastLine()["writer_kind"], "other");
    QMPermissionWizard::onDecision = nullptr;
}

// The hook and console get the full text; only the file line is cut and checked.
TEST_F(DecisionLog, DecisionTextsThatAreHardToWrite) {
    std::vector<std::string> hooked;
    QMPermissionWizard::onDecision = [&](const std::string& text) { hooked.push_back(text); };
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // one character
    std::string long1500;
    // 1500 characters, with the one at index 999 spanning several bytes, so a cut at 1000
    // characters must keep that character whole rather than count bytes.
    for (int i = 0; i < 1500; ++i) long1500 += i == 999 ? family : std::string(1, static_cast<char>('a' + i % 26));
    QMPermissionWizard::emitDecision(long1500);
    const std::string stored = lastLine()["decision"];
    EXPECT_EQ(stored, long1500.substr(0, 999 + family.size()));  // 1000 characters, the last a whole family
    EXPECT_EQ(hooked.back(), long1500);
    EXPECT_EQ(platform::Log::captured().back(), "QMPermissionWizard: " + long1500);

    const std::string tricky = "line one\nline \"two\"\t\\ \xF0\x9F\x98\x80";
    QMPermissionWizard::emitDecision(tricky);
    EXPECT_EQ(lastLine()["decision"], tricky);
    // Two lines so far: the line break in the decision is escaped inside the JSON line rather than
    // splitting it.
    EXPECT_EQ(fileLines().size(), 2u);  // the line break stays inside one JSON line

    // The file drops a decision that is not valid UTF-8, yet hook and console still get it
    // unchanged.
    const std::string broken = "bad \xC3\x28 bytes";
    QMPermissionWizard::emitDecision(broken);
    EXPECT_EQ(fileLines().size(), 2u);  // dropped
    EXPECT_EQ(hooked.back(), broken);
    EXPECT_EQ(platform::Log::captured().back(), "QMPermissionWizard: " + broken);
}

// 400 seeded lines plus one append is 401; the oldest goes, so the window starts at "old":1, and
// the file ends at 0600 even though it was seeded at 0644.
TEST_F(DecisionLog, TheWindowKeepsTheNewest400LinesInAppendOrder) {
    std::string seeded;
    for (int i = 0; i < 400; ++i) seeded += "{\"old\":" + std::to_string(i) + "}\n";
    ASSERT_TRUE(platform::Files::atomicWrite(DF::url(), seeded, 0644));
    DF::append("newest", {});
    auto lines = fileLines();
    ASSERT_EQ(lines.size(), 400u);
    EXPECT_EQ(lines.front(), "{\"old\":1}");
    EXPECT_EQ(nlohmann::json::parse(lines.back())["decision"], "newest");
    EXPECT_EQ(platform::Files::mode(DF::url()), 0600);

    // Many appends queued at once land in the order they were made.
    for (int i = 0; i < 50; ++i) DF::append("n" + std::to_string(i), {});
    lines = fileLines();
    ASSERT_EQ(lines.size(), 400u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(nlohmann::json::parse(lines[350 + i])["decision"], "n" + std::to_string(i));
}

// Blank lines are dropped when the file is rewritten, and the final line without an end gets one
// before the new line, giving 3 lines.
TEST_F(DecisionLog, BlankLinesGoAndTheLastLineGetsItsEnd) {
    ASSERT_TRUE(platform::Files::atomicWrite(DF::url(), "\n{\"a\":1}\n\n\n{\"b\":2}", 0600));
    DF::append("c", {});
    const auto lines = fileLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "{\"a\":1}");
    EXPECT_EQ(lines[1], "{\"b\":2}");
    EXPECT_EQ(nlohmann::json::parse(lines[2])["decision"], "c");
}

// A file that is not UTF-8 is moved aside under a ".unreadable-" name, and the new log holds only
// the new line; one console line tells of it.
TEST_F(DecisionLog, ABrokenFileOrFolderLosesOnlyTheNewLine) {
    // Not UTF-8: kept aside, a new log started, one console line.
    ASSERT_TRUE(platform::Files::atomicWrite(DF::url(), "{\"a\":\"\xFF\"}\n", 0600));
    DF::append("after", {});
    ASSERT_EQ(fileLines().size(), 1u);
    const auto folder = platform::Files::list(platform::Paths::parent(DF::url()));
    EXPECT_EQ(std::count_if(folder.begin(), folder.end(),
                            [](const std::string& n) { return n.find("permission-decisions.jsonl.unreadable-") == 0; }),
              1);
    ASSERT_EQ(platform::Log::captured().size(), 1u);
    EXPECT_NE(platform::Log::captured()[0].find("is not UTF-8 text"), std::string::npos);

    if (::geteuid() != 0) {  // root reads any file, so an unreadable one cannot be made
        // Unreadable: left as it is.
        ASSERT_TRUE(platform::Files::setMode(DF::url(), 0000));
        DF::append("lost", {});
        DF::queue().flush();
        platform::Files::setMode(DF::url(), 0600);
        ASSERT_EQ(fileLines().size(), 1u);
        EXPECT_NE(platform::Log::captured().back().find("cannot be read"), std::string::npos);
        // An unwritable folder: the old file stays, nothing throws.
        const std::string dir = platform::Paths::parent(DF::url());
        // With a read-only folder the rewrite cannot be placed, so the existing one-line file
        // stays and the append is lost without an exception.
        ASSERT_TRUE(platform::Files::setMode(dir, 0500));
        DF::append("nowhere", {});
        DF::queue().flush();
        platform::Files::setMode(dir, 0700);
        EXPECT_EQ(fileLines().size(), 1u);
    }
}

// Each case injects a single failure: a full disk while copying the non-UTF-8 file aside, or a
// failing read of a good file.
TEST_F(DecisionLog, ALogThatCannotBeKeptIsLeftWholeAndOnlyTheNewLineIsLost) {
    const std::string notText = "{\"a\":\"\xFF\"}\n{\"b\":2}\n";
    auto asides = [] {
        const auto folder = platform::Files::list(platform::Paths::parent(DF::url()));
        return std::count_if(folder.begin(), folder.end(),
                             [](const std::string& n) { return n.find("permission-decisions.jsonl.unreadable-") == 0; });
    };
    struct Case {
        const char* what;
        std::string bytes;
        std::string failingPath;
        platform::Files::Op op;
        int err;
        const char* said;
    } cases[] = {
        {"not UTF-8 on a full disk", notText, DF::url() + ".unreadable-", platform::Files::Op::write, ENOSPC,
         " is not UTF-8 text and could not be copied aside; left it as it is and the decision was not logged"},
        {"a read that fails", "{\"a\":1}\n", DF::url(), platform::Files::Op::read, EIO,
         " cannot be read; the decision was not logged"},
    };
    for (const auto& c : cases) {
        platform::Log::startCapture();
        ASSERT_TRUE(platform::Files::atomicWrite(DF::url(), c.bytes, 0600));
        // injectFailure makes the given operation on that path fail with the given errno.
        platform::Files::injectFailure(c.failingPath, c.op, c.err);
        DF::append("lost", {});
        DF::queue().flush();
        // The original bytes are compared in full, proving nothing was truncated or rewritten.
        EXPECT_EQ(platform::Files::read(DF::url()), c.bytes) << c.what << ": every byte kept";
        EXPECT_EQ(asides(), 0) << c.what;
        // Exactly one console line, the file path followed by the case's message, under the
        // QMDecisionFile prefix.
        EXPECT_EQ(platform::Log::captured(), std::vector<std::string>{"QMDecisionFile: " + DF::url() + c.said}) << c.what;
    }
    // Once the copy can be made, it is, and the new log starts with the next line.
    platform::Log::startCapture();
    // No failure is injected now, so the aside copy succeeds and the log restarts with just
    // "kept".
    ASSERT_TRUE(platform::Files::atomicWrite(DF::url(), notText, 0600));
    DF::append("kept", {});
    EXPECT_EQ(fileLines().size(), 1u);
    EXPECT_EQ(asides(), 1);
    EXPECT_EQ(platform::Log::captured().size(), 1u);
}

TEST_F(DecisionLog, TheBuildIsFirstSeenByTheInstalledCopyOnly) {
    // The key ends in CFBundleVersion, which is "1" here.
    EXPECT_EQ(DF::buildFirstSeenKey(), "QMPermissionWizard.buildFirstSeen.murmelo.1");
    // The installed copy's first process stores now; a later process reports the seconds since.
    DF::append("first", {});
    EXPECT_EQ(lastLine()["s_since_build_first_seen"], 0);
    // The first process stores the virtual now as a real number.
    EXPECT_EQ(qmStore().real(DF::buildFirstSeenKey()), kStart);
    // 3600.9 s later reads as 3600: the seconds are truncated.
    platform::Clock::advance(3600.9);
    // resetForTests drops the in-memory first-seen value, standing in for a later process that
    // must read the stored one.
    DF::resetForTests();  // a later process
    DF::append("later", {});
    EXPECT_EQ(lastLine()["s_since_build_first_seen"], 3600);

    // A copy of kind other stores nothing and starts again in every process.
    qmStore().remove(DF::buildFirstSeenKey());
    platform::Bundle::setBundlePath("/Users/me/Desktop/Murmelo.app");
    for (int process = 0; process < 2; ++process) {
        DF::resetForTests();
        DF::append("other", {});
        platform::Clock::advance(100);
        EXPECT_EQ(lastLine()["s_since_build_first_seen"], 0);
        EXPECT_FALSE(qmStore().object(DF::buildFirstSeenKey()).has_value());
    }

    // A stored value of the wrong kind reads as absent.
    platform::Bundle::setBundlePath("/Applications/Murmelo.app");
    // A string, a negative number and an array each count as absent, so the installed copy
    // overwrites them with now.
    for (const auto& bad : {platform::DefaultsValue::string("yesterday"), platform::DefaultsValue::real(-5),
                            platform::DefaultsValue::array(nlohmann::json::array({1, "x"}))}) {
        qmStore().set(DF::buildFirstSeenKey(), bad);
        DF::resetForTests();
        EXPECT_EQ(DF::buildFirstSeen(), platform::Clock::now());
        EXPECT_EQ(qmStore().real(DF::buildFirstSeenKey()), platform::Clock::now());
    }
}

// prefixCharacters keeps at most limit characters, counting a character with combining marks, or
// CR LF, as one.
TEST(DecisionLogCut, CharactersNotBytes) {
    struct Case {
        std::string text;
        size_t limit;
        std::optional<std::string> cut;
    };
    const std::string e = "e\xCC\x81";  // e + combining acute: one character
    // Empty text gives empty text; text that cannot be read as UTF-8 gives std::nullopt even when
    // it is shorter than the limit.
    const std::vector<Case> cases = {
        {"", 3, ""},
        {"abc", 3, "abc"},
        {"abcd", 3, "abc"},
        {e + e + e + e, 3, e + e + e},
        {"ab\r\nc", 3, "ab\r\n"},  // CR LF is one character
        {"ok\xE2\x82", 10, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(DF::prefixCharacters(c.text, c.limit), c.cut) << c.text;
}

}  // namespace
