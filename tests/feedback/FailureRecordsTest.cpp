// Failure and journey records on the virtual clock with a scratch home: names and codes, the merge
// and the cap, the journey stamps, the upload timer, damaged files; then their upload to an account
// hub on 127.0.0.1 (the batch, the day's budget, the hub's answers, this run's diagnostics bundle)
// and the machine facts sent with it.
#include <gtest/gtest.h>

#include "feedback/DrovemarkFeature.h"
#include "feedback/FailureRecords.h"
#include "feedback/Feedback.h"
#include "platform/Clock.h"
#include "platform/DomainError.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/HttpConfig.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"
#include "platform/System.h"
#include "platform/Task.h"
#include "tests/support/LoopbackServer.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

using namespace murmelo;
using murmelo::test::LoopbackServer;
using Answer = LoopbackServer::Answer;
using Entry = FailureRecords::Entry;
namespace Files = platform::Files;

namespace {

// The token the signed-in tests hand out; TearDown scans every HTTP log line of the test for it,
// so it must not be a text that could appear in a log for any other reason.
const std::string kToken = "tok-3f9a1c";

// Each test starts with HTTP, feedback and records state cleared, the records store set to a file
// under the application-support folder, and both the hub and the feedback service pointed at this
// test's loopback server.
class Records : public ::testing::Test {
protected:
    void SetUp() override {
        // With the virtual clock in place, every stamp and timer below moves only through
        // Clock::advance or Clock::setWallTime, so the expected timestamps are exact.
        platform::Clock::useVirtual();  // 2027-01-15T08:00:00Z
        platform::Http::reset();
        platform::HttpConfig::reset();
        Feedback::reset();
        FailureRecords::resetForTests();
        // setStoreURL on the next line makes FailureRecords read and write this file; tests that
        // want records kept only in memory clear it again.
        store = platform::Paths::join(platform::Paths::applicationSupport(), "com.norvane.murmelo/FeedbackHub/records.json");
        FailureRecords::setStoreURL(store);
        // The debounce for change-armed uploads, in seconds; the timer tests count 45 s after a
        // change, while startRecords arms its own 5 s timer.
        FailureRecords::setDebounce(45);
        // Asserted so a rejected base address stops the test before any request could go
        // elsewhere.
        ASSERT_TRUE(platform::HttpConfig::setBaseAddress(platform::HttpConfig::Service::hub, server.url()));
        ASSERT_TRUE(platform::HttpConfig::setBaseAddress(platform::HttpConfig::Service::feedback, server.url()));
        // The app key, version and build show up later as the diagnostics headers X-App and
        // X-App-Version ("3.2 (412)") and as the batch's version and build fields.
        Feedback::appKey = "murmelo";
        Feedback::setVersion("3.2");
        Feedback::setBuild("412");
        // Log lines can come from the upload's thread (uploadNow is run through std::async in
        // several tests), so they are collected under logLock.
        Feedback::logHandler = [this](const std::string& line) {
            std::lock_guard hold(logLock);
            logged.push_back(line);
        };
    }
    void TearDown() override {
        // Held answers are released first, so an upload blocked on heldUntilReleased can finish
        // before the timers are drained below.
        server.release();
        // Timers a test left armed fire now, without a token, so none reaches into the next test.
        Feedback::accountToken = nullptr;
        // Each 60 s step is longer than the 45 s debounce, so each pass fires whatever is armed;
        // at most ten passes, stopping as soon as the queue has nothing delayed.
        for (int i = 0; i < 10 && armed() > 0; ++i) platform::Clock::advance(60);
        // Waits for the upload tasks those fired timers started, so none of them is still running
        // when the state is reset.
        platform::Task::waitAll();
        FailureRecords::resetForTests();
        FailureRecords::setStoreURL(std::nullopt);
        Feedback::reset();
        platform::HttpConfig::reset();
        platform::System::resetToDefaults();
        // Checks every HTTP log line of the whole test, not only of the last request.
        for (const auto& line : platform::Http::logLines()) EXPECT_EQ(line.find(kToken), std::string::npos) << line;
    }
    // Feedback calls record on the records queue; flushing it makes their file writes and timer
    // arming finish before the test reads the file or armed().
    static void settle() { FailureRecords::queue().flush(); }
    // The number of delayed jobs on the records queue, which is how the tests see whether an
    // upload timer is armed.
    static size_t armed() { return FailureRecords::queue().pendingDelayed(); }
    // The provider wraps the token in a space and a newline; the batch test expects the header to
    // be exactly "Bearer " plus kToken, so the upload must trim it.
    static void signIn() {
        Feedback::accountToken = [] { return std::optional<std::string>(" " + kToken + "\n"); };
    }
    // Records one failure, by default for the "capture" feature, with the reason given.
    static void fail(const std::string& reason, const std::string& feature = "capture") {
        Feedback::failed(feature, reason);
    }
    // The requests the server received on one path, in the order they arrived.
    std::vector<LoopbackServer::Request> posts(const std::string& path) const {
        std::vector<LoopbackServer::Request> out;
        for (const auto& r : server.requests())
            if (r.path == path) out.push_back(r);
        return out;
    }
    // The body of the latest struggle post; .back() needs at least one such post to exist.
    nlohmann::json lastBatch() const { return nlohmann::json::parse(posts("/api/app/struggle").back().body); }
    // Returns a copy taken under the lock, so comparisons do not race with lines still being
    // logged.
    std::vector<std::string> log() {
        std::lock_guard hold(logLock);
        return logged;
    }

    LoopbackServer server;
    std::string store;
    std::mutex logLock;
    std::vector<std::string> logged;
};

// ---- names and codes ----

TEST(RecordsNames, ReasonsAndErrorsBecomeShortCodes) {
    // 70 letters followed by the five punctuation marks the sanitizer keeps; the expected code is
    // the first 60 characters, so the cut falls before any punctuation.
    const std::string seventyFive = std::string(70, 'a') + "_.:/-";
    // Any whitespace (space, newline, tab, non-breaking space) makes the whole reason
    // "unspecified"; an empty or all-non-ASCII reason becomes "none"; otherwise characters outside
    // letters, digits and _.:/- are dropped, so "héllo!" becomes "hllo".
    const std::vector<std::pair<std::string, std::string>> reasons = {
        {"a b", "unspecified"},           {"mic\nfault", "unspecified"},   {"", "none"},
        {"привет", "none"},               {"mic_denied", "mic_denied"},    {"Mic-Fault:42/x.y", "Mic-Fault:42/x.y"},
        {"héllo!", "hllo"},               {seventyFive, seventyFive.substr(0, 60)},
        {"tab\there", "unspecified"},     {"nbsp\u00a0here", "unspecified"},
    };
    for (const auto& [reason, code] : reasons) EXPECT_EQ(FailureRecords::sanitize(reason), code) << reason;

    // An error's code is its domain, a dot, then its number; a null error gives "none".
    const platform::DomainError offline("NSURLErrorDomain", -1009);
    EXPECT_EQ(FailureRecords::code(&offline), "NSURLErrorDomain.-1009");
    EXPECT_EQ(FailureRecords::code(nullptr), "none");
}

TEST(RecordsNames, OnlyLowerCaseNamesUpToFortyAreKept) {
    // A name is kept only if it starts with a lower-case letter, goes on with lower-case letters,
    // digits or underscores, and has at most 40 characters: "x" plus 39 digits is exactly 40 and
    // kept, while 41 letters become "other".
    const std::vector<std::pair<std::string, std::string>> names = {
        {"a", "a"},
        {"permission_denied", "permission_denied"},
        {"x" + std::string(39, '9'), "x" + std::string(39, '9')},
        {std::string(41, 'a'), "other"},
        {"Capture", "other"},
        {"two words", "other"},
        {"9lives", "other"},
        {"_lead", "other"},
        {"", "other"},
        {"caf\u00e9", "other"},
        {"line\n", "other"},
    };
    for (const auto& [name, kept] : names) EXPECT_EQ(FailureRecords::sanitizeID(name), kept) << name;
    // The checks hold on any thread (each has its own matcher over the one pattern).
    auto elsewhere = std::async(std::launch::async, [] { return FailureRecords::sanitizeID("sync"); });
    EXPECT_EQ(elsewhere.get(), "sync");
}

TEST(RecordsNames, FeatureTagsAndStepsReadBackFromTheirRawTexts) {
    // All 16 feature kinds round-trip through their raw texts.
    ASSERT_EQ(DrovemarkFeature::allCases().size(), 16u);
    for (const auto& f : DrovemarkFeature::allCases()) EXPECT_EQ(DrovemarkFeature::fromRaw(f.rawValue()), f);
    // A kind's raw text can differ from its name ("import" for importing), and fromRaw accepts
    // only the raw text.
    EXPECT_EQ(DrovemarkFeature(DrovemarkFeature::Kind::importing).rawValue(), "import");
    EXPECT_EQ(DrovemarkFeature::fromRaw("importing"), std::nullopt);
    // Journey steps read back the same way; a text that names no step gives nullopt.
    EXPECT_EQ(JourneyStep::fromRaw("first_success"), JourneyStep(JourneyStep::Kind::first_success));
    EXPECT_EQ(JourneyStep::fromRaw("closed"), std::nullopt);
}

// ---- recording ----

TEST_F(Records, FailuresOfOneKindMergeAndCountsStayInBounds) {
    // This failure and the one a second later share feature, event and reason, so they merge into
    // entry 0 with count 2 and the first one's time.
    fail("engine_error");
    platform::Clock::advance(1);
    fail("engine_error");
    // Same reason, but "Team Plan" fails the name check and becomes "other"; a different account
    // kind makes a separate entry.
    Feedback::failed("capture", "engine_error", nullptr, "action_failed", std::string("Team Plan"));
    // Counts of 0 and -3 are stored as 1.
    Feedback::failed("capture", "zero", nullptr, "action_failed", std::nullopt, 0);
    Feedback::failed("capture", "negative", nullptr, "action_failed", std::nullopt, -3);
    // A single count of 25000 is capped at 10000.
    Feedback::failed("capture", "many", nullptr, "action_failed", std::nullopt, 25000);
    // The second call merges into the first: 9998 + 5 = 10003, capped at 10000.
    Feedback::failed("capture", "near", nullptr, "action_failed", std::nullopt, 9998);
    Feedback::failed("capture", "near", nullptr, "action_failed", std::nullopt, 5);
    const platform::DomainError offline("NSURLErrorDomain", -1009);
    // With no reason, the code comes from the error; the next call gives both, and its reason is
    // used.
    Feedback::failed("signin", std::nullopt, &offline, "signin_failed");
    Feedback::failed("signin", std::string("given"), &offline, "signin_failed");
    // A feature and an event that fail the name check both become "other", and the empty reason
    // gives "none"; its time is one second on, from the advance above.
    Feedback::failed("Sign In", std::string(""), nullptr, "Bad Event");
    const auto state = FailureRecords::snapshot();
    // Nine entries: two merges leave one entry each for the eleven calls.
    ASSERT_EQ(state.pending.size(), 9u);
    // The Entry fields are ts, event, feature, account_kind, count and code, in that order.
    EXPECT_EQ(state.pending[0], (Entry{"2027-01-15T08:00:00Z", "action_failed", "capture", std::nullopt, 2, "engine_error"}))
        << "merged, with the first one's time";
    EXPECT_EQ(state.pending[1].account_kind, "other") << "an account kind is a checked name";
    EXPECT_EQ(state.pending[1].count, 1);
    EXPECT_EQ(state.pending[2].count, 1);
    EXPECT_EQ(state.pending[3].count, 1);
    EXPECT_EQ(state.pending[4].count, 10000);
    EXPECT_EQ(state.pending[5].count, 10000) << "9998 and 5";
    EXPECT_EQ(state.pending[6].code, "NSURLErrorDomain.-1009");
    EXPECT_EQ(state.pending[7].code, "given") << "a reason wins over an error";
    EXPECT_EQ(state.pending[8], (Entry{"2027-01-15T08:00:01Z", "other", "other", std::nullopt, 1, "none"}));
    // What is in memory is what the file holds, and no entry leaves its account kind as null.
    const auto file = nlohmann::json::parse(*Files::read(store));
    // The file parses back to exactly the in-memory state.
    EXPECT_EQ(FailureRecords::State::fromJSON(file), state);
    // A null account kind is left out of the file rather than written as null.
    EXPECT_FALSE(file["pending"][0].contains("account_kind"));
    // Owner read and write only.
    EXPECT_EQ(Files::mode(store), 0600);
}

TEST_F(Records, TheFiftyFirstKindDropsTheOldestEvenWhenItWasJustMerged) {
    // Fifty kinds fill the cap exactly.
    for (int i = 0; i < 50; ++i) fail("kind" + std::to_string(i));
    fail("kind0");  // merged into the oldest: it keeps its place
    // The 51st kind removes the front entry, kind0, even though its merge a line earlier just
    // updated it, so kind1 ends up first.
    fail("kind50");
    const auto state = FailureRecords::snapshot();
    ASSERT_EQ(state.pending.size(), 50u);
    EXPECT_EQ(state.pending.front().code, "kind1");
    EXPECT_EQ(state.pending.back().code, "kind50");
}

TEST_F(Records, TheFirstFailureStampsTheFirstActionAndLaterCallsLeaveIt) {
    // At 3 s the first failure stamps first_action with its feature.
    platform::Clock::advance(3);
    Feedback::failed("permission", "mic_denied", nullptr, "permission_denied");
    platform::Clock::advance(3);
    // At 6 s a try does not move first_action, while the first success stamps first_success.
    Feedback::tried("capture");
    Feedback::succeeded(DrovemarkFeature(DrovemarkFeature::Kind::capture));
    // "Capture" fails the name check, and first_success is already stamped anyway, so nothing
    // changes.
    Feedback::succeeded("Capture");
    const auto journey = FailureRecords::snapshot().journey;
    // Only two steps exist, because startRecords was never called and so there is no "opened"
    // stamp.
    ASSERT_EQ(journey.size(), 2u);
    EXPECT_EQ(journey.at("first_action"), (FailureRecords::Stamp{"2027-01-15T08:00:03Z", "permission"}));
    EXPECT_EQ(journey.at("first_success"), (FailureRecords::Stamp{"2027-01-15T08:00:06Z", "capture"}));
}

TEST_F(Records, AStepAlreadyStampedWritesNothingAndArmsNothing) {
    // "Capture" fails the name check, so the first_action stamp carries "other".
    Feedback::tried("Capture");
    settle();
    EXPECT_EQ(FailureRecords::snapshot().journey.at("first_action").feature, "other");
    // Making the stamp armed the debounced upload.
    EXPECT_EQ(armed(), 1u);
    platform::Clock::advance(45);  // the timer fires; without a token the upload sends nothing
    platform::Task::waitAll();
    ASSERT_EQ(armed(), 0u);
    // The stamp is still in memory after the file is removed.
    ASSERT_TRUE(Files::remove(store));
    // first_action is already stamped, so this call writes nothing (the file stays absent) and
    // arms no timer.
    Feedback::tried("capture");
    settle();
    EXPECT_FALSE(Files::exists(store));
    EXPECT_EQ(armed(), 0u);
}

TEST_F(Records, TheStartArmsFiveSecondsAndChangesRideAlongUntilItFires) {
    // startRecords stamps "opened" and arms the upload 5 s out, not after the 45 s debounce.
    Feedback::startRecords();
    settle();
    EXPECT_TRUE(FailureRecords::snapshot().journey.count("opened"));
    EXPECT_EQ(armed(), 1u);
    platform::Clock::advance(2);
    // A failure at 2 s, while the 5 s timer is pending.
    fail("early");
    settle();
    EXPECT_EQ(armed(), 1u) << "a change while the timer is pending neither delays nor adds one";
    // 2 + 2.999 s: still pending; one more millisecond reaches 5 s and it fires.
    platform::Clock::advance(2.999);
    EXPECT_EQ(armed(), 1u);
    platform::Clock::advance(0.001);
    EXPECT_EQ(armed(), 0u) << "fired 5 s after the start";
    platform::Task::waitAll();
    platform::Clock::advance(15);  // 20 s
    // At 20 s nothing is armed, so this change arms a full 45 s debounce, due at 65 s.
    fail("late");
    settle();
    EXPECT_EQ(armed(), 1u);
    platform::Clock::advance(44.999);
    EXPECT_EQ(armed(), 1u);
    platform::Clock::advance(0.001);
    EXPECT_EQ(armed(), 0u) << "fired at 65 s";
    // A start in a later run keeps the first "opened" stamp and still arms the upload.
    const auto opened = FailureRecords::snapshot().journey.at("opened");
    platform::Task::waitAll();
    // Clears the in-memory state, as a new run would; the file keeps the first "opened" stamp.
    FailureRecords::resetForTests();
    platform::Clock::advance(100);
    // A hundred seconds later, the new start finds "opened" already stamped and leaves it, but
    // still arms the upload.
    Feedback::startRecords();
    settle();
    EXPECT_EQ(FailureRecords::snapshot().journey.at("opened"), opened);
    EXPECT_EQ(armed(), 1u);
}

TEST_F(Records, SwitchedOffNothingIsWrittenOrArmed) {
    // With records off, recording, starting and uploading all do nothing, even once signed in.
    Feedback::recordsEnabled = false;
    Feedback::startRecords();
    Feedback::tried("capture");
    Feedback::succeeded("capture");
    fail("x");
    signIn();
    // uploadNow answers false without sending anything.
    EXPECT_FALSE(FailureRecords::uploadNow(platform::Clock::now()));
    settle();
    EXPECT_FALSE(Files::exists(store));
    EXPECT_EQ(armed(), 0u);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(Records, ADamagedFileIsReadAsNewAndReplacedByTheNextChange) {
    // One pending entry, and no "uploadID" key; the first four files below are each damaged in one
    // way.
    const std::string good = R"({"pending":[{"ts":"2027-01-01T00:00:00Z","event":"e","feature":"f","count":3,"code":"c"}],)"
                             R"("journey":{"opened":{"ts":"2027-01-01T00:00:00Z"}},"journeySent":[],"sentDay":"","sentToday":0})";
    const std::vector<std::pair<std::string, bool>> files = {
        {"{broken", false},
        {R"({"pending":[],"journey":{},"journeySent":[],"sentDay":""})", false},  // no "sentToday"
        {R"({"pending":[],"journey":{},"journeySent":[],"sentDay":"","sentToday":"3"})", false},
        {R"({"pending":[{"ts":"t","event":"e","feature":"f","code":"c"}],"journey":{},"journeySent":[],"sentDay":"","sentToday":0})",
         false},  // an entry without its count
        {good, true},  // no "uploadID": reads normally
    };
    for (const auto& [bytes, reads] : files) {
        // Cleared before each file, so the snapshot reads the placed file rather than earlier
        // memory.
        FailureRecords::resetForTests();
        ASSERT_TRUE(Files::makeDirs(platform::Paths::parent(store)));
        ASSERT_TRUE(Files::atomicWrite(store, bytes));
        const auto state = FailureRecords::snapshot();
        EXPECT_EQ(state.pending.size(), reads ? 1u : 0u) << bytes;
        EXPECT_FALSE(state.uploadID) << bytes;
        // A damaged file is read as a fresh state, but it is not rewritten until something
        // changes.
        EXPECT_EQ(*Files::read(store), bytes) << "reading alone leaves the file";
        // The next change writes a complete file: one entry over a damaged file, or the good
        // file's entry plus this one.
        fail("next");
        settle();
        const auto written = FailureRecords::State::fromJSON(nlohmann::json::parse(*Files::read(store)));
        ASSERT_TRUE(written) << bytes;
        EXPECT_EQ(written->pending.size(), reads ? 2u : 1u) << bytes;
    }
}

TEST_F(Records, WithoutAFolderTheRecordsLiveInMemory) {
    // With no store, records are kept only in memory.
    FailureRecords::setStoreURL(std::nullopt);
    fail("x");
    EXPECT_EQ(FailureRecords::snapshot().pending.size(), 1u);
    EXPECT_FALSE(Files::exists(store));
    // Two snapshots in a row are equal, so reading changes nothing in memory.
    EXPECT_EQ(FailureRecords::snapshot(), FailureRecords::snapshot());
}

TEST_F(Records, AFreshInstallationStartsEmpty) {
    // With no file at the store path, the state is the default one.
    const auto state = FailureRecords::snapshot();
    EXPECT_EQ(state, FailureRecords::State{});
    // The keys come out in alphabetical order, and an unset uploadID is left out entirely.
    EXPECT_EQ(state.toJSON().dump(), R"({"journey":{},"journeySent":[],"pending":[],"sentDay":"","sentToday":0})");
}

// ---- the upload ----

TEST_F(Records, WithoutATokenNothingIsSentOrStamped) {
    // With no token provider, uploadNow returns false before any request is made and does not
    // stamp signed_in.
    fail("x");
    EXPECT_FALSE(FailureRecords::uploadNow(platform::Clock::now()));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(FailureRecords::snapshot().journey.count("signed_in"));
}

// A records file holding `count` kinds of failure (more than a run would keep: a batch is cut at 50).
std::string fileWith(int count, const std::string& extra = "") {
    // Entry 0 has the feature "permission" and every later entry "capture"; each has count 2 and
    // the code "k" plus its index.
    nlohmann::json pending = nlohmann::json::array();
    for (int i = 0; i < count; ++i)
        pending.push_back({{"ts", "2027-01-15T07:00:00Z"}, {"event", "action_failed"}, {"feature", i ? "capture" : "permission"},
                           {"count", 2}, {"code", "k" + std::to_string(i)}});
    // The journey holds only "opened", nothing is marked sent, and the day's budget is unused;
    // sentDay matches the virtual clock's day, so the budget is not reset.
    nlohmann::json state = {{"pending", pending}, {"journey", {{"opened", {{"ts", "2027-01-15T07:00:00Z"}}}}},
                            {"journeySent", nlohmann::json::array()}, {"sentDay", "2027-01-15"}, {"sentToday", 0}};
    // A non-empty extra is written as the uploadID of a batch that was sent but never answered.
    if (!extra.empty()) state["uploadID"] = extra;
    return state.dump();
}

// Clears memory first, so the next snapshot or upload reads these bytes from disk.
void place(const std::string& store, const std::string& bytes) {
    FailureRecords::resetForTests();
    ASSERT_TRUE(Files::makeDirs(platform::Paths::parent(store)));
    ASSERT_TRUE(Files::atomicWrite(store, bytes));
}

TEST_F(Records, ABatchTakesFiftyAndCarriesTheRunsBundleCodeFromThenOn) {
    // The diagnostics service answers with a bundle code, and the hub accepts the batch.
    server.on("/diagnostics", Answer::ok(R"({"code":"DX-7"})"));
    server.on("/api/app/struggle", Answer::ok());
    signIn();
    // The batch reports this flag as tracks_success.
    Feedback::tracksSuccess = true;
    // 51 kinds of failure, one more than a batch takes.
    place(store, fileWith(51));
    EXPECT_TRUE(FailureRecords::uploadNow(platform::Clock::now()));

    // This run's one diagnostics bundle: the facts and failures, no journey, no token.
    ASSERT_EQ(posts("/diagnostics").size(), 1u);
    const auto diag = posts("/diagnostics")[0];
    EXPECT_EQ(diag.method, "POST");
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"Content-Type", "application/json"}, {"X-App", "murmelo"}, {"X-App-Version", "3.2 (412)"},
             {"X-Platform", "macos"}, {"X-Diag-Reason", "failure"}})
        EXPECT_EQ(platform::findHeader(diag.headers, name), value) << name;
    EXPECT_FALSE(platform::findHeader(diag.headers, "Authorization"));
    EXPECT_FALSE(platform::findHeader(diag.headers, "x-fb-key"));
    const auto bundle = nlohmann::json::parse(diag.body);
    EXPECT_EQ(bundle["schema"], "feedbackhub.failure-bundle.v1");
    EXPECT_EQ(bundle["app"], "murmelo");
    // "failure:" followed by the feature of the first entry, k0's "permission".
    EXPECT_EQ(bundle["reason"], "failure:permission");
    EXPECT_FALSE(bundle.contains("upload_id"));
    EXPECT_FALSE(bundle.contains("bundle_id"));
    EXPECT_EQ(bundle["journey"], nlohmann::json::array());
    // The bundle is cut at 50 events, like the batch.
    EXPECT_EQ(bundle["events"].size(), 50u);

    // The batch: its headers, every key of the body with its type.
    const auto request = posts("/api/app/struggle").at(0);
    EXPECT_EQ(platform::findHeader(request.headers, "Authorization"), "Bearer " + kToken);
    EXPECT_EQ(platform::findHeader(request.headers, "Content-Type"), "application/json");
    const auto body = lastBatch();
    EXPECT_EQ(body["schema"], "norvane.struggle.v1");
    // A new upload id, 36 characters long.
    EXPECT_EQ(body["upload_id"].get<std::string>().size(), 36u);
    EXPECT_EQ(body["version"], "3.2");
    // The build goes out as a number, through buildNumber("412").
    EXPECT_EQ(body["build"], 412);
    // The OS text from Device::os.
    EXPECT_EQ(body["os"], "macOS 26.0.0");
    EXPECT_TRUE(body["hw"].is_object());
    EXPECT_EQ(body["signed_in"], true);
    EXPECT_EQ(body["tracks_success"], true);
    // The bundle code from the diagnostics answer.
    EXPECT_EQ(body["bundle_id"], "DX-7");
    // No counts were given, so the key is left out.
    EXPECT_FALSE(body.contains("counts"));
    ASSERT_EQ(body["events"].size(), 50u);
    // In the batch, every event carries account_kind, null here, unlike the file, which leaves it
    // out.
    EXPECT_EQ(body["events"][0], (nlohmann::json{{"ts", "2027-01-15T07:00:00Z"}, {"event", "action_failed"},
                                                 {"feature", "permission"}, {"count", 2}, {"code", "k0"},
                                                 {"account_kind", nullptr}}));
    // The signed-in stamp is made by this upload and travels in it, the steps in name order.
    EXPECT_EQ(body["journey"], (nlohmann::json{{{"step", "opened"}, {"ts", "2027-01-15T07:00:00Z"}},
                                               {{"step", "signed_in"}, {"ts", "2027-01-15T08:00:00Z"}}}));

    // The 51st stays, the steps are delivered, the budget counts one, and the next upload is armed.
    auto state = FailureRecords::snapshot();
    // Only the 51st entry stays pending.
    ASSERT_EQ(state.pending.size(), 1u);
    EXPECT_EQ(state.pending[0].code, "k50");
    // Both steps are now marked sent, so no later batch repeats them.
    EXPECT_EQ(state.journeySent, (std::vector<std::string>{"opened", "signed_in"}));
    // The upload id is cleared once the batch is answered.
    EXPECT_FALSE(state.uploadID);
    EXPECT_EQ(state.sentToday, 1);
    // Something is still pending, so a new upload is armed.
    EXPECT_EQ(armed(), 1u);

    // The next batch carries the same bundle code without a second bundle, and a new upload id.
    platform::Clock::advance(45);
    platform::Task::waitAll();
    ASSERT_EQ(posts("/api/app/struggle").size(), 2u);
    EXPECT_EQ(posts("/diagnostics").size(), 1u);
    EXPECT_EQ(lastBatch()["bundle_id"], "DX-7");
    // A new batch gets a new upload id.
    EXPECT_NE(lastBatch()["upload_id"], body["upload_id"]);
    // Every journey step was sent already, so this batch has none.
    EXPECT_EQ(lastBatch()["journey"], nlohmann::json::array());
    EXPECT_TRUE(FailureRecords::snapshot().pending.empty());
    EXPECT_EQ(armed(), 0u);
    // Nothing due: no request, and the answer is false.
    EXPECT_FALSE(FailureRecords::uploadNow(platform::Clock::now()));
    EXPECT_EQ(posts("/api/app/struggle").size(), 2u);
}

TEST_F(Records, FailuresRecordedDuringTheRequestSurviveAsTheDifference) {
    // A 500 from diagnostics means this run has no bundle code; the batch's answer is held so a
    // failure can be recorded while the request is in flight.
    server.on("/diagnostics", Answer::withStatus(500));
    server.on("/api/app/struggle", Answer::ok().heldUntilReleased());
    signIn();
    place(store, fileWith(1));
    // The upload runs on its own thread, so the test can act while it waits for the held answer.
    auto uploading = std::async(std::launch::async, [] { return FailureRecords::uploadNow(platform::Clock::now()); });
    // Waits until the batch request has actually arrived and is held.
    ASSERT_TRUE(server.waitForHeld(1));
    // Same feature, event and code as fileWith's entry 0, so it merges with it: 2 + 3 = 5 pending.
    Feedback::failed("permission", "k0", nullptr, "action_failed", std::nullopt, 3);
    settle();
    server.release();
    ASSERT_TRUE(uploading.get());
    const auto state = FailureRecords::snapshot();
    ASSERT_EQ(state.pending.size(), 1u);
    // Once the answer arrives, only the 2 that were sent are taken off, leaving 3.
    EXPECT_EQ(state.pending[0].count, 3) << "5 pending at the answer, 2 of them sent";
    EXPECT_FALSE(lastBatch().contains("bundle_id")) << "the bundle failed: no code this run";
}

TEST_F(Records, TheHubsAnswerDecidesWhatLeaves) {
    // Diagnostics fail throughout, so no batch has a bundle code.
    server.on("/diagnostics", Answer::withStatus(503));
    signIn();
    struct Case {
        int status;
        bool taken;
        const char* line;
    };
    // 413 and 400 drop the batch as if sent (budget used, steps marked sent); 500 and 404 keep it
    // with its upload id for a retry. uploadNow returns false in all four cases.
    const std::vector<Case> cases = {
        {413, true, "records: hub refused (413), batch dropped"},
        {400, true, "records: hub refused (400), batch dropped"},
        {500, false, "records: hub answered 500, kept for later"},
        {404, false, "records: hub answered 404, kept for later"},
    };
    for (const auto& c : cases) {
        // Each case starts again from two pending entries and an unanswered batch with the id
        // KEPT-ID.
        place(store, fileWith(2, "KEPT-ID"));
        logged.clear();
        // Sets the answer to the next batch request.
        server.then(Answer::withStatus(c.status));
        const size_t before = posts("/api/app/struggle").size();
        EXPECT_FALSE(FailureRecords::uploadNow(platform::Clock::now())) << c.status;
        ASSERT_EQ(posts("/api/app/struggle").size(), before + 1) << c.status;
        // The retry reuses the stored id rather than making a new one.
        EXPECT_EQ(lastBatch()["upload_id"], "KEPT-ID") << "a batch keeps its id until it is answered";
        const auto state = FailureRecords::snapshot();
        EXPECT_EQ(state.pending.size(), c.taken ? 0u : 2u) << c.status;
        // A kept batch holds on to its id for the next try.
        EXPECT_EQ(state.uploadID.has_value(), !c.taken) << c.status;
        EXPECT_EQ(state.sentToday, c.taken ? 1 : 0) << c.status;
        EXPECT_EQ(state.journeySent.size(), c.taken ? 2u : 0u) << c.status;
        EXPECT_EQ(log(), std::vector<std::string>{c.line});
        EXPECT_EQ(armed(), 0u) << "nothing left, or nothing to re-arm for";
    }
}

TEST_F(Records, ARefusedTokenIsToldOnTheMainLoopAndNoAnswerKeepsTheBatch) {
    server.on("/diagnostics", Answer::withStatus(503));
    signIn();
    // Atomics, because the callback may run on another thread from the test's reads.
    std::atomic<int> refused{0};
    std::atomic<bool> onMain{false};
    // Records whether the refusal is reported on the main thread.
    Feedback::accountTokenRefused = [&] {
        onMain = platform::RunLoop::isMainThread();
        ++refused;
    };
    place(store, fileWith(2));
    server.then(Answer::withStatus(401));
    EXPECT_FALSE(FailureRecords::uploadNow(platform::Clock::now()));
    // A 401 only posts the callback to the main loop; it runs once the loop is drained.
    EXPECT_EQ(refused, 0) << "posted, not called on the upload's thread";
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(refused, 1);
    EXPECT_TRUE(onMain);
    EXPECT_EQ(log(), std::vector<std::string>{"records: hub answered 401, kept for later"});

    // No answer at all: the offline line, everything kept.
    logged.clear();
    // A port where nothing listens, so the batch request gets no answer at all.
    ASSERT_TRUE(platform::HttpConfig::setBaseAddress(platform::HttpConfig::Service::hub,
                                                     "http://127.0.0.1:" + std::to_string(LoopbackServer::closedPort())));
    const auto before = FailureRecords::snapshot();
    EXPECT_FALSE(FailureRecords::uploadNow(platform::Clock::now()));
    // With no answer, the state stays exactly as it was, the upload id included.
    EXPECT_EQ(log(), std::vector<std::string>{"records: offline, 2 kept"});
    EXPECT_EQ(FailureRecords::snapshot(), before);
}

TEST_F(Records, TwelveBatchesADayThenNothingUntilTheDateChanges) {
    server.on("/diagnostics", Answer::withStatus(503));
    server.on("/api/app/struggle", Answer::ok());
    signIn();
    // Starts from empty memory; each pass below records one failure and sends it.
    FailureRecords::resetForTests();
    // Twelve batches use up the day's budget.
    for (int i = 0; i < 12; ++i) {
        fail("day");
        settle();
        EXPECT_TRUE(FailureRecords::uploadNow(platform::Clock::now())) << i;
    }
    fail("day");
    settle();
    // The 13th batch that day is not sent and makes no request.
    EXPECT_FALSE(FailureRecords::uploadNow(platform::Clock::now()));
    EXPECT_EQ(posts("/api/app/struggle").size(), 12u);
    EXPECT_EQ(FailureRecords::snapshot().sentToday, 12);
    // Sixteen hours after the 08:00 start is midnight, the start of the next day.
    platform::Clock::setWallTime(platform::Clock::now() + 16 * 3600);  // 2027-01-16T00:00:00Z
    EXPECT_TRUE(FailureRecords::uploadNow(platform::Clock::now()));
    const auto state = FailureRecords::snapshot();
    // A new day resets the count, and this upload makes it 1.
    EXPECT_EQ(state.sentDay, "2027-01-16");
    EXPECT_EQ(state.sentToday, 1);
}

TEST_F(Records, TwoUploadsAtOnceSendOnce) {
    server.on("/diagnostics", Answer::withStatus(503));
    server.on("/api/app/struggle", Answer::ok().heldUntilReleased());
    signIn();
    place(store, fileWith(1));
    // The first upload holds its request open while a second one starts.
    auto first = std::async(std::launch::async, [] { return FailureRecords::uploadNow(platform::Clock::now()); });
    ASSERT_TRUE(server.waitForHeld(1));
    // The second call finds an upload already running and returns false without sending.
    EXPECT_FALSE(FailureRecords::uploadNow(platform::Clock::now()));
    server.release();
    EXPECT_TRUE(first.get()) << ::testing::PrintToString(log());
    EXPECT_EQ(posts("/api/app/struggle").size(), 1u);
}

// Until `worker` waits on the virtual clock for the diagnostics hook.
bool untilHookWait(std::thread::id worker) {
    // True once the worker is parked on the virtual clock with between 19 and 20 s left, which
    // means the 20 s wait for the hook has begun.
    const auto waiting = [&] {
        const auto left = platform::Clock::parkedFor(worker);
        return left && *left > 19 && *left <= 20 + 1e-9;
    };
    // Polls every 5 ms for at most 4000 tries, about 20 s of real time.
    for (int i = 0; i < 4000 && !waiting(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return waiting();
}

TEST_F(Records, TheDiagnosticsHookIsWaitedForTwentySecondsAndHeardOnce) {
    server.on("/api/app/struggle", Answer::ok());
    signIn();
    // A hook that never completes: the upload goes on after 20 s without a code, and a late
    // completion changes nothing.
    std::function<void(std::optional<std::string>)> late;
    // A hook that keeps its completion and never calls it.
    Feedback::diagnosticsUploader = [&](const std::string& reason, std::function<void(std::optional<std::string>)> done) {
        EXPECT_EQ(reason, "failure:permission");
        late = std::move(done);
    };
    place(store, fileWith(1));
    // The worker passes its thread id out, so the test can see when that thread parks.
    std::promise<std::thread::id> id;
    auto uploading = std::async(std::launch::async, [&] {
        id.set_value(std::this_thread::get_id());
        return FailureRecords::uploadNow(platform::Clock::now());
    });
    // Advancing before the wait begins would leave the wait a full 20 s still to run.
    ASSERT_TRUE(untilHookWait(id.get_future().get()));
    // At 19.9 s the upload is still waiting for the hook.
    platform::Clock::advance(19.9);
    EXPECT_EQ(uploading.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    // At 20 s it gives up on the hook and sends the batch without a bundle code.
    platform::Clock::advance(0.1);
    ASSERT_TRUE(uploading.get());
    EXPECT_FALSE(lastBatch().contains("bundle_id"));
    // While a hook is set, the diagnostics service is never called.
    EXPECT_TRUE(posts("/diagnostics").empty()) << "the hook replaces the service";
    // A completion that arrives after the wait has ended is ignored.
    late(std::string("TOO-LATE"));
    EXPECT_EQ(FailureRecords::sessionBundle(), std::nullopt);

    // A new run whose hook answers twice from another thread: the first code counts.
    FailureRecords::resetForTests();
    // The hook completes twice from a detached thread; only the first completion is used.
    Feedback::diagnosticsUploader = [](const std::string&, std::function<void(std::optional<std::string>)> done) {
        std::thread([done] {
            done(std::string("FIRST"));
            done(std::string("SECOND"));
        }).detach();
    };
    place(store, fileWith(1));
    // uploadNow returns once the first completion arrives.
    EXPECT_TRUE(FailureRecords::uploadNow(platform::Clock::now()));
    EXPECT_EQ(lastBatch()["bundle_id"], "FIRST");
    EXPECT_EQ(FailureRecords::sessionBundle(), "FIRST");
}

TEST_F(Records, AnEmptyBundleCodeMeansNoCodeAndNoSecondTryThisRun) {
    // The diagnostics service answers with an empty code.
    server.on("/diagnostics", Answer::ok(R"({"code":""})"));
    server.on("/api/app/struggle", Answer::ok());
    signIn();
    place(store, fileWith(1));
    // Clears memory after the file is placed, so the upload reads the file.
    FailureRecords::resetForTests();
    EXPECT_TRUE(FailureRecords::uploadNow(platform::Clock::now()));
    fail("again");
    settle();
    EXPECT_TRUE(FailureRecords::uploadNow(platform::Clock::now()));
    EXPECT_EQ(posts("/diagnostics").size(), 1u);
    // An empty code counts as no code, so no batch carries bundle_id.
    for (const auto& r : posts("/api/app/struggle")) EXPECT_FALSE(nlohmann::json::parse(r.body).contains("bundle_id"));
    // The attempt still counts as this run's one try, so the second upload posted no second
    // bundle.
    EXPECT_TRUE(FailureRecords::sessionBundleTried());
}

TEST_F(Records, BuildTextsAndCountsAreSentOnlyInTheirOwnForm) {
    // Only an optional sign followed by decimal digits that fit in int64 is read; anything else,
    // including a lone sign, a leading space or an overflow, gives 0, while the exact int64 limits
    // are kept.
    const std::vector<std::pair<std::string, int64_t>> builds = {
        {"412", 412}, {"1.2", 0}, {"", 0}, {"+7", 7}, {"-7", -7}, {"+", 0}, {"7a", 0}, {" 7", 0},
        {"12345678901234567890", 0}, {"9223372036854775807", INT64_MAX}, {"-9223372036854775808", INT64_MIN},
    };
    for (const auto& [text, number] : builds) EXPECT_EQ(FailureRecords::buildNumber(text), number) << text;
    Feedback::setBuild("+7");
    // The arguments are empty events and journey, upload id "U", no bundle, and the counts to
    // filter.
    const auto body = FailureRecords::payload({}, {}, "U", std::nullopt,
                                              {{"words_typed", 12}, {"Caps", 1}, {std::string(41, 'a'), 1},
                                               {std::string(40, 'b'), 0}, {"minus", -1}, {"digits1", 3}});
    EXPECT_EQ(body["build"], 7);
    // Only counts with a valid name and a value of zero or more survive; "digits1" is dropped even
    // though sanitizeID would keep it, so count names follow a stricter rule.
    EXPECT_EQ(body["counts"], (nlohmann::json{{"words_typed", 12}, {std::string(40, 'b'), 0}}));
    // When no count survives, the "counts" key is left out.
    const auto none = FailureRecords::payload({}, {}, "U", std::nullopt, {{"Caps", 1}});
    EXPECT_FALSE(none.contains("counts"));
}

TEST_F(Records, TheMachineIsDescribedWithoutStrayCharacters) {
    // Non-ASCII symbols and "@" are removed, which leaves a double space where " @ " was;
    // parentheses, "+" and "_" stay.
    platform::System::setCpuBrand("Intel\u00ae Core\u2122 i7 CPU @ 2.60GHz (x+_)");
    // 2.5 GiB rounds up to 3.
    platform::System::setPhysicalMemory(static_cast<unsigned long long>(2.5 * 1073741824.0));
    // The space and the guillemets are removed; the comma stays.
    platform::System::setHardwareModel("Mac14,2 \u00abbeta\u00bb");
    unsetenv("SIMULATOR_MODEL_IDENTIFIER");
    auto hw = FailureRecords::Device::hardware();
    EXPECT_EQ(hw["chip"], "Intel Core i7 CPU  2.60GHz (x+_)");
    EXPECT_EQ(hw["ram_gb"], 3) << "halves away from zero";
    EXPECT_EQ(hw["model"], "Mac14,2beta");
    // A brand longer than 40 characters is cut to 40.
    platform::System::setCpuBrand(std::string(60, 'M'));
    platform::System::setPhysicalMemory(static_cast<unsigned long long>(15.4 * 1073741824.0));
    EXPECT_EQ(FailureRecords::Device::hardware()["chip"], std::string(40, 'M'));
    // 15.4 GiB rounds down to 15.
    EXPECT_EQ(FailureRecords::Device::hardware()["ram_gb"], 15);
    // An empty simulator model is the model: "hw" then has no "model"; no brand, no "chip".
    setenv("SIMULATOR_MODEL_IDENTIFIER", "", 1);
    // Every character of this brand is removed, so the empty result leaves out "chip".
    platform::System::setCpuBrand("\u2122@");
    hw = FailureRecords::Device::hardware();
    // Unset right after the read, so later tests do not see the variable.
    unsetenv("SIMULATOR_MODEL_IDENTIFIER");
    EXPECT_FALSE(hw.contains("model"));
    EXPECT_FALSE(hw.contains("chip"));
    // An unknown sysctl name gives an empty string.
    EXPECT_EQ(FailureRecords::Device::sysctlString("kern.nothing"), "");
    EXPECT_EQ(FailureRecords::Device::os(), "macOS 26.0.0");
}

}  // namespace
