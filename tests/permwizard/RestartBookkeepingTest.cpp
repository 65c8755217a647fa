// The restart bookkeeping: the restart files and what they read when damaged, the pending restart's
// verdict after the relaunch, the pause record with its back-off and damaged entries, times ahead of
// the clock or not numbers, and the pause time format.
#include "tests/permissions/PermissionsFixture.h"

#include "permwizard/QMRestartBookkeeping.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Paths.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <limits>

namespace murmelo::test {
namespace {

using W = QMPermissionWizard;
using SR = W::StaleRestarts;
using RS = W::RestartSurvival;

class Bookkeeping : public PermissionsTest {
protected:
    void SetUp() override {
        PermissionsTest::SetUp();
        folder = platform::Paths::temporaryDirectory() + "/bookkeeping";
        platform::Files::makeDirs(folder);
        // Points the restart record into the scratch folder, so the default file next to the
        // permission state is neither read nor written by these tests.
        SR::fileURLOverride = folder + "/stale-grant-restarts.json";
        W::setConfigured({"Murmelo", "murmelo"}, {});
        // Collects every decision line the wizard emits, so each test can compare the exact
        // wording and count them.
        W::onDecision = [this](const std::string& line) { lines.push_back(line); };
        RS::store(RS::Failures{});
        RS::clearPending();
        // The caller's TZ is saved, or its absence noted, before it is forced to UTC; TearDown
        // sets back exactly that, or unsets it, and calls tzset again.
        tz = std::getenv("TZ") ? std::optional<std::string>(std::getenv("TZ")) : std::nullopt;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    void TearDown() override {
        if (tz) ::setenv("TZ", tz->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
        // Failures injected by one test must not reach the next, so they are cleared before the
        // pause record and pending restart are reset.
        platform::Files::clearInjectedFailures();
        RS::store(RS::Failures{});
        RS::clearPending();
        SR::fileURLOverride.reset();
        platform::Files::removeTree(folder);
        PermissionsTest::TearDown();
    }
    std::string folder;
    std::vector<std::string> lines;
    std::optional<std::string> tz;
};

TEST_F(Bookkeeping, TheRestartFilesSitBesideTheRecordAndCountApart) {
    // The override is lifted only to check the default paths beside the permission state file,
    // then set back before anything is recorded.
    SR::fileURLOverride.reset();
    const std::string dir = platform::Paths::parent(QMPermissionState::fileURL());
    EXPECT_EQ(SR::fileURL(), dir + "/stale-grant-restarts.json");
    EXPECT_EQ(SR::earlyFileURL(), dir + "/stale-grant-restarts.early.json");
    SR::fileURLOverride = folder + "/stale-grant-restarts.json";

    // recent counts times younger than 600 s. At t+60 all three records count, split by their
    // early flag into two separate lists. At t+600 the entry at t is exactly 600 s old and drops,
    // leaving t+5.
    const double t = 1'000'000;
    SR::record(t, false);
    SR::record(t + 5, false);
    SR::record(t + 1, true);
    EXPECT_EQ(SR::recent(t + 60), (std::vector<double>{t, t + 5}));
    EXPECT_EQ(SR::recentEarly(t + 60), (std::vector<double>{t + 1}));
    EXPECT_EQ(SR::recent(t + 600), (std::vector<double>{t + 5})) << "600 s old no longer counts";
    // nextFree is the oldest counted time plus 600 s: t + 600 here. An empty list has no such
    // time.
    EXPECT_EQ(SR::nextFree(SR::recent(t + 60)), t + 600);
    EXPECT_EQ(SR::nextFree({}), std::nullopt);
    // Written compactly, oldest first; a later record drops what left the window.
    SR::record(t + 598, false);
    EXPECT_EQ(platform::Files::read(SR::fileURL()), "[1000000.0,1000005.0,1000598.0]");
    // At t+601 the entry at t is 601 s old, so the rewrite leaves it out and keeps the three
    // younger times, oldest first.
    SR::record(t + 601, false);
    EXPECT_EQ(platform::Files::read(SR::fileURL()), "[1000005.0,1000598.0,1000601.0]");
}

TEST_F(Bookkeeping, ADamagedRestartFileCountsAsEmpty) {
    // Each of these byte strings either is not a list of numbers or holds none that counts; each
    // must read as no restarts, and the next record replaces the whole file.
    for (const char* bytes : {"", "[]", "{}", "[1,\"x\"]", "nope", "[1e999]"}) {
        platform::Files::atomicWrite(SR::fileURL(), bytes);
        EXPECT_TRUE(SR::recent(1'000'000).empty()) << bytes;
        SR::record(1'000'000, false);
        EXPECT_EQ(SR::recent(1'000'010).size(), 1u) << bytes << ": replaced whole by the next record";
    }
    platform::Files::remove(SR::fileURL());
    // With a directory at the file's path nothing can be read or replaced, so the record fails
    // without a word and the count stays at zero.
    platform::Files::makeDirs(SR::fileURL());  // a folder where the file belongs
    EXPECT_TRUE(SR::recent(1'000'000).empty());
    SR::record(1'000'000, false);
    EXPECT_TRUE(SR::recent(1'000'010).empty());
    platform::Files::removeTree(SR::fileURL());

    // Any rename inside the scratch folder now fails with EIO, so the record cannot be put in
    // place and reading still finds nothing.
    platform::Files::injectFailure(folder, platform::Files::Op::rename, EIO);
    SR::record(1'000'000, false);
    EXPECT_TRUE(SR::recent(1'000'010).empty()) << "a failed write leaves the restart uncounted";
}

TEST_F(Bookkeeping, WhatIsNoRestartTimeIsNotCountedAndIsDroppedWithOneLineAtTheNextRecord) {
    const double now = 1'000'000;
    const std::string path = folder + "/stale-grant-restarts.json";
    // Each case holds the raw file contents, the times recent should count at now, and the one log
    // line record should write about the old contents, if any.
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<double> counted;
        std::optional<std::string> said;
    } cases[] = {
        {"strays among restarts", "[999990.0,\"999995\",1e300,-1e300,1000060.0,1000061.0,null]", {999990, 1000060},
         "QMPermissionWizard: " + path +
             " held 4 entries that are no restart time (not a number, or ahead of the clock); dropped them"},
        {"one a day ahead", "[1086400.0]", {},
         "QMPermissionWizard: " + path + " held 1 entry that is no restart time (not a number, or ahead of the clock); dropped it"},
        {"restarts that aged out", "[1.0,999400.0]", {}, std::nullopt},
        {"not an array", "{\"at\":999990}", {}, "QMPermissionWizard: " + path + " is not a JSON array of restart times; replaced it"},
        {"not JSON", "[NaN]", {}, "QMPermissionWizard: " + path + " is not a JSON array of restart times; replaced it"},
        {"empty", "", {}, std::nullopt},
    };
    // Worked through the first case with now = 1,000,000: 999990 counts and 1000060, 60 s ahead,
    // still counts. 1000061 is 61 s ahead and is dropped along with the text, 1e300 and null, four
    // in all. -1e300 simply ages out and is not reported.
    for (const auto& c : cases) {
        ASSERT_TRUE(platform::Files::atomicWrite(SR::fileURL(), c.bytes)) << c.what;
        EXPECT_EQ(SR::recent(now), c.counted) << c.what;
        // Capture wraps only the record call, so the comparison sees just the line written about
        // what the file held before.
        platform::Log::startCapture();
        SR::record(now, false);
        const auto said = platform::Log::captured();
        platform::Log::stopCapture();
        EXPECT_EQ(said, c.said ? std::vector<std::string>{*c.said} : std::vector<std::string>{}) << c.what;
        // After record, the file holds exactly the counted times plus now, so stray and aged-out
        // entries are gone from disk as well.
        auto kept = c.counted;
        kept.push_back(now);
        EXPECT_EQ(SR::parse(platform::Files::read(SR::fileURL()).value_or("")), kept) << c.what;
    }
}

TEST_F(Bookkeeping, TheLoginSettleAndTheBudget) {
    // The smaller of the two numbers, the second possibly absent, is compared with 180: 100 and
    // 179 count as settling, 180 and 400 do not.
    EXPECT_TRUE(SR::duringLoginSettle(100, std::nullopt));
    EXPECT_FALSE(SR::duringLoginSettle(180, std::nullopt));
    EXPECT_TRUE(SR::duringLoginSettle(5000, 179));
    EXPECT_FALSE(SR::duringLoginSettle(5000, 400));
    EXPECT_TRUE(SR::duringLoginSettle(100, 400)) << "the smaller of the two";
    // For an early restart, budget uses the second count against a limit of 4. Otherwise it uses
    // the first count against a limit of 2.
    EXPECT_EQ(SR::budget(true, 1, 3).used, 3);
    EXPECT_EQ(SR::budget(true, 1, 3).limit, 4);
    EXPECT_EQ(SR::budget(false, 1, 3).used, 1);
    EXPECT_EQ(SR::budget(false, 1, 3).limit, 2);
}

TEST_F(Bookkeeping, BackOffGrowsAndStopsAtAnHour) {
    // delay maps a failure count to seconds: 120 for counts of 1 and below, then 300, 900 and
    // 1800, and 3600 from 5 on.
    const std::vector<std::pair<int, double>> steps = {{-3, 120}, {0, 120}, {1, 120}, {2, 300},
                                                       {3, 900},  {4, 1800}, {5, 3600}, {9, 3600}};
    for (auto [n, want] : steps) EXPECT_EQ(RS::delay(n), want) << n;
    const double t = 1'000'000;
    // One failure at t blocks "a" for delay(1) = 120 s: still blocked at t+119 and free at t+120.
    auto f = RS::afterFailure({}, {"a"}, false, t);
    EXPECT_EQ(RS::blocked(f, t + 119), std::set<std::string>{"a"});
    EXPECT_TRUE(RS::blocked(f, t + 120).empty());
    // A second failure raises "a" to count 2 and stamps both ids with the new time. "b" has no
    // entry yet, so it starts at 1.
    f = RS::afterFailure(f, {"a", "b"}, false, t + 200);
    EXPECT_EQ(f.at("a"), (RS::Failure{2, t + 200}));
    EXPECT_EQ(f.at("b"), (RS::Failure{1, t + 200}));
    // "a" is free at t+200+300 = t+500 and "b" at t+200+120 = t+320. nextRetry gives the later of
    // the two, ignores ids with no entry, and gives nullopt when none of the ids is paused.
    EXPECT_EQ(RS::nextRetry(f, {"a", "b", "z"}), t + 500);
    EXPECT_EQ(RS::nextRetry(f, {"z"}), std::nullopt);
    EXPECT_EQ(RS::afterFailure(f, {"a"}, true, t + 300), f) << "an early restart pauses nothing";
}

TEST_F(Bookkeeping, StoredPauseEntriesOfAnyShapeNeverLockOut) {
    const double now = 1'800'000'000;
    // A value counts only as a pair of two numbers. A fractional count is cut down (2.7 to 2), a
    // negative one becomes 0 and a huge one is capped at 1,000,000. Anything else leaves no entry.
    // The longest back-off is 3600 s, so nothing read may block at now + 3601.
    struct Case {
        const char* what;
        nlohmann::json stored;
        std::optional<RS::Failure> want;
    } cases[] = {
        {"a proper pair", {{"a", {2, now - 10}}}, RS::Failure{2, now - 10}},
        {"a single number", {{"a", 3}}, std::nullopt},
        {"text and a number", {{"a", {"a", 1}}}, std::nullopt},
        {"three numbers", {{"a", {1, 2, 3}}}, std::nullopt},
        {"a fractional count", {{"a", {2.7, now}}}, RS::Failure{2, now}},
        {"a negative count", {{"a", {-4, now}}}, RS::Failure{0, now}},
        {"a huge count", {{"a", {1e300, now}}}, RS::Failure{1'000'000, now}},
    };
    for (const auto& c : cases) {
        const auto read = RS::parseFailures(c.stored, std::nullopt);
        if (c.want) {
            ASSERT_EQ(read.count("a"), 1u) << c.what;
            EXPECT_EQ(read.at("a"), *c.want) << c.what;
        } else {
            EXPECT_TRUE(read.empty()) << c.what;
        }
        EXPECT_TRUE(RS::blocked(read, now + 3601).empty()) << c.what << ": free within the hour";
    }
    // Not-a-number and infinite times, which no JSON text holds, are skipped when met in memory.
    nlohmann::json odd = nlohmann::json::object();
    odd["nan"] = nlohmann::json::array({1, std::numeric_limits<double>::quiet_NaN()});
    odd["inf"] = nlohmann::json::array({1, std::numeric_limits<double>::infinity()});
    odd["ahead"] = nlohmann::json::array({1, now + 1e9});
    const auto read = RS::parseFailures(odd, std::nullopt);
    EXPECT_EQ(read.count("nan") + read.count("inf"), 0u);
    EXPECT_TRUE(RS::blocked(read, now).empty()) << "a time far ahead blocks nothing";
}

TEST_F(Bookkeeping, TheEarlierFormReadsAsLongExpiredAndEveryStoreRemovesIt) {
    auto& store = RS::store();
    // The legacy value is a flat list of ids and counts. "a" appears only there and "b" appears in
    // both forms.
    store.set(RS::legacyPauseKey(), platform::DefaultsValue::array({"a", 1, "b"}));
    store.set(RS::pauseKey(), platform::DefaultsValue::dictionary({{"b", {3, 50.0}}}));
    const auto read = RS::failures();
    // A legacy entry gets time 0, so it is long past any back-off and blocks nothing at 1,000,000.
    EXPECT_EQ(read.at("a"), (RS::Failure{1, 0}));
    EXPECT_EQ(read.at("b"), (RS::Failure{3, 50})) << "the new form wins";
    EXPECT_TRUE(RS::blocked(read, 1'000'000).empty());
    // Writing the merged record back deletes the legacy key, even though part of the content came
    // from it.
    RS::store(read);
    EXPECT_FALSE(store.object(RS::legacyPauseKey()));
    RS::store({});
    EXPECT_FALSE(store.object(RS::pauseKey())) << "an empty record removes its key";
}

TEST_F(Bookkeeping, SettleJudgesThePendingRestartOnce) {
    const double t = 1'000'000;
    // recordPending notes the ids the restart was for, whether it was early, and when. settle
    // compares that record with the ids still off at the given time.
    RS::recordPending({"screen", "accessibility"}, false, t);
    // Nothing is off at t+30, so the restart held and the pending record is removed. The second
    // settle finds no record and emits no second line.
    RS::settle({}, t + 30);
    RS::settle({}, t + 31);
    EXPECT_EQ(lines, (std::vector<std::string>{"wizard: the restart for screen,accessibility held"}));
    EXPECT_FALSE(RS::store().object(RS::pendingKey()));

    lines.clear();
    RS::recordPending({"screen", "accessibility"}, false, t);
    // Both ids are still off. The line lists them sorted, counts one failure in a row, and pauses
    // until t+30 plus delay(1) = t+150.
    RS::settle({"accessibility", "screen"}, t + 30);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "wizard: RESTART DID NOT HOLD for accessibility,screen: still off after the relaunch (1 in a row), "
                        "so automatic restarts for it pause until " +
                            W::pauseTime(t + 150) + ", then go on while a fresh copy reads it held");
    // With the fixture's UTC zone, that pause end renders as this clock text.
    EXPECT_EQ(W::pauseTime(t + 150), "1:49pm");
    EXPECT_EQ(RS::failures().at("screen"), (RS::Failure{1, t + 30}));

    lines.clear();
    // This pending restart is marked early, so a failure after it is reported but leaves the count
    // from the previous verdict at 1.
    RS::recordPending({"screen"}, true, t + 100);
    RS::settle({"screen"}, t + 130);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "wizard: the restart for screen came back off, but it was made while the login was still settling, so "
                         "it does not count; the next fresh-copy check that reads it held restarts again"}));
    EXPECT_EQ(RS::failures().at("screen").count, 1) << "the pause record is not touched";

    lines.clear();
    RS::recordPending({"screen"}, false, t);
    // At t+600 the pending record is too old to judge: it is removed and no line is written.
    RS::settle({"screen"}, t + 600);
    EXPECT_TRUE(lines.empty()) << "600 s or older: no verdict";
    EXPECT_FALSE(RS::store().object(RS::pendingKey()));
}

TEST_F(Bookkeeping, APendingRecordOfAnotherShapeIsRemovedWithoutAVerdict) {
    // Each record lacks ids or at, or holds one of them with the wrong type. settle removes it and
    // writes no verdict.
    for (const nlohmann::json& record : {nlohmann::json{{"at", 1.0}}, nlohmann::json{{"ids", {"a"}}},
                                         nlohmann::json{{"ids", 5}, {"at", 1.0}}, nlohmann::json{{"ids", {"a", 2}}, {"at", 1.0}},
                                         nlohmann::json{{"ids", {"a"}}, {"at", "x"}}}) {
        RS::store().set(RS::pendingKey(), platform::DefaultsValue::dictionary(record));
        RS::settle({"a"}, 2);
        EXPECT_FALSE(RS::store().object(RS::pendingKey())) << record.dump();
    }
    // A plain string under the key is removed in the same way, and no pause is recorded for "a".
    RS::store().setString(RS::pendingKey(), "not a dictionary");
    RS::settle({"a"}, 2);
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(RS::failures().empty());
}

TEST_F(Bookkeeping, ForgiveLiftsOnlyPausedIdsThatReadHeld) {
    // forgive takes the ids that read held and lifts only those with a pause entry. One line lists
    // the lifted ids sorted, and a set with no paused id writes nothing.
    RS::store(RS::Failures{{"screen", {2, 10}}, {"accessibility", {1, 10}}, {"camera", {1, 10}}});
    RS::forgive({"microphone"});
    EXPECT_TRUE(lines.empty());
    RS::forgive({"screen", "camera", "microphone"});
    EXPECT_EQ(lines, (std::vector<std::string>{"wizard: camera,screen reads held again, so automatic restarts for it are back on"}));
    EXPECT_EQ(RS::failures().size(), 1u);
    // remaining gives the first set minus the second, and outcome gives the ids the two sets
    // share.
    EXPECT_EQ(RS::remaining({"a", "b"}, {"b"}), std::set<std::string>{"a"});
    EXPECT_EQ(RS::outcome({"a", "b"}, {"b"}), std::set<std::string>{"b"});
}

TEST_F(Bookkeeping, PauseTimesReadLikeTheClock) {
    // 1,800,000,000 s is 2027-01-15 08:00 UTC.
    const double day = 1'800'000'000 - 8 * 3600;
    // Minutes are kept only when they are not zero, hours run from 1 to 12, and am or pm is
    // written in lowercase; 12:05 counts as pm.
    EXPECT_EQ(W::pauseTime(day + 20 * 3600 + 25 * 60), "8:25pm");
    EXPECT_EQ(W::pauseTime(day + 21 * 3600), "9pm");
    EXPECT_EQ(W::pauseTime(day + 10 * 3600), "10am");
    EXPECT_EQ(W::pauseTime(day + 12 * 3600 + 5 * 60), "12:05pm");
    ::setenv("TZ", "America/New_York", 1);
    ::tzset();
    // Under the new zone the same instant shows a different hour, so pauseTime reads the zone on
    // each call rather than once.
    EXPECT_EQ(W::pauseTime(day + 21 * 3600), "4pm") << "the system's zone, read afresh";
}

}  // namespace
}  // namespace murmelo::test
