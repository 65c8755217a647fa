// The outbox: entries owner-only in an owner-only folder, the seven-day limit to the second, the name
// rule, and a flush that resends what is left without the account token.
#include <gtest/gtest.h>

#include "feedback/Feedback.h"
#include "feedback/FeedbackOutbox.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/HttpConfig.h"
#include "platform/Paths.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestHome.h"

#include <cerrno>

using namespace murmelo;
using murmelo::test::LoopbackServer;
using Answer = LoopbackServer::Answer;
namespace Files = platform::Files;
namespace Paths = platform::Paths;

namespace {

// Each test gets a loopback feedback service, both keys, the default outbox folder and the virtual
// clock. An account token is supplied so that any missing Authorization header comes from the
// flush itself, not from a missing token.
class Outbox : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        platform::Http::reset();
        platform::HttpConfig::reset();
        Feedback::reset();
        // Passing nullopt selects the default folder checked in the first test.
        FeedbackOutbox::setDirectory(std::nullopt);
        ASSERT_TRUE(platform::HttpConfig::setBaseAddress(platform::HttpConfig::Service::feedback, server.url()));
        Feedback::appKey = "murmelo";
        Feedback::ingestKey = "0123456789abcdef0123456789abcdef01234567";
        Feedback::accountToken = [] { return std::optional<std::string>("nv-signed-in"); };
    }
    void TearDown() override {
        server.release();
        // The read failure injected in the last test must not outlive it.
        Files::clearInjectedFailures();
        Feedback::reset();
        platform::HttpConfig::reset();
    }
    // An entry with these bytes, last changed `age` seconds ago.
    std::string entry(const std::string& name, const std::string& bytes, double age = 0) {
        const std::string path = Paths::join(FeedbackOutbox::directory(), name);
        EXPECT_TRUE(Files::makeDirs(FeedbackOutbox::directory()));
        EXPECT_TRUE(Files::atomicWrite(path, bytes));
        // The age is measured against the virtual clock, and the pending rule judges entries by
        // this modification time.
        EXPECT_TRUE(Files::setModificationTime(path, platform::Clock::now() - age));
        return path;
    }
    static std::vector<std::string> names() { return Files::list(FeedbackOutbox::directory()); }

    LoopbackServer server;
};

TEST_F(Outbox, SavingMakesAnOwnerOnlyFolderAndEntryUnderApplicationSupport) {
    EXPECT_EQ(FeedbackOutbox::directory(), Paths::join(Paths::applicationSupport(), "FeedbackOutbox"));
    // `save` answers the new entry's path, or nullopt when it cannot write.
    const auto saved = FeedbackOutbox::save(R"({"message":"private words"})");
    ASSERT_TRUE(saved);
    EXPECT_EQ(Paths::parent(*saved), FeedbackOutbox::directory());
    // 41 characters: 36 for the name plus 5 for ".json".
    EXPECT_EQ(Paths::lastComponent(*saved).size(), 36u + 5);
    EXPECT_EQ(saved->substr(saved->size() - 5), ".json");
    EXPECT_EQ(Files::mode(FeedbackOutbox::directory()), 0700);
    EXPECT_EQ(Files::mode(*saved), 0600);
    EXPECT_EQ(Files::read(*saved), R"({"message":"private words"})");

    // A folder left open by an older version is tightened at the next save.
    ASSERT_TRUE(Files::setMode(FeedbackOutbox::directory(), 0755));
    ASSERT_TRUE(FeedbackOutbox::save("{}"));
    EXPECT_EQ(Files::mode(FeedbackOutbox::directory()), 0700);

    // Removing an entry that is already gone, or a nullopt path, has no effect, so only the "{}"
    // entry saved above remains.
    FeedbackOutbox::remove(saved);
    FeedbackOutbox::remove(saved);  // already gone: nothing to say
    FeedbackOutbox::remove(std::nullopt);
    EXPECT_EQ(names().size(), 1u);
}

TEST_F(Outbox, AnEntryThatCannotBeWrittenAnswersNothing) {
    FeedbackOutbox::setDirectory(Paths::join(murmelo::test::home(), "blocked/FeedbackOutbox"));
    // A plain file where the folder's parent should be stops the folder from being made, so `save`
    // answers nullopt.
    ASSERT_TRUE(Files::atomicWrite(Paths::join(murmelo::test::home(), "blocked"), "a file where the folder should be"));
    EXPECT_EQ(FeedbackOutbox::save("{}"), std::nullopt);
    // Restores the default folder for the tests that follow.
    FeedbackOutbox::setDirectory(std::nullopt);
}

TEST_F(Outbox, PendingKeepsSevenDaysToTheSecondAndOnlyLowerCaseJson) {
    EXPECT_TRUE(FeedbackOutbox::pending(platform::Clock::now()).empty()) << "no folder yet";
    // 604800 s is exactly seven days, so B is kept; C is one second older.
    entry("B.json", "b", 604800);
    entry("C.json", "c", 604801);
    entry("A.json", "a", 10);
    // D, E and F are never pending, whatever their age, because only a lowercase ".json" ending
    // counts.
    entry("D.JSON", "d", 604801);
    entry("E.txt", "e", 604801);
    entry("F.json.tmp", "f", 0);
    const auto pending = FeedbackOutbox::pending(platform::Clock::now());
    std::vector<std::string> got;
    for (const auto& p : pending) got.push_back(Paths::lastComponent(p));
    EXPECT_EQ(got, (std::vector<std::string>{"A.json", "B.json"}));
    // C is gone from disk while the non-matching names stay, so `pending` deletes expired entries
    // and leaves other files alone.
    EXPECT_EQ(names(), (std::vector<std::string>{"A.json", "B.json", "D.JSON", "E.txt", "F.json.tmp"}));
}

TEST_F(Outbox, AFlushCountsWhatWasSentAndKeepsTheRestWithoutTheToken) {
    entry("1.json", R"({"n":1})");
    entry("2.json", R"({"n":2})");
    entry("3.json", R"({"n":3})");
    // Answers are served in order: a code, a refusal, then an empty reply. Only the first counts
    // as sent and removes its entry.
    server.then(Answer::ok(R"({"code":"R1"})"));
    server.then(Answer::withStatus(403, R"({"refusal":"dup","message":"Already have it"})"));
    server.then(Answer::rawBytes(""));
    EXPECT_EQ(Feedback::flushOutbox(), 1);
    EXPECT_EQ(names(), (std::vector<std::string>{"2.json", "3.json"}));
    const auto sent = server.requests();
    ASSERT_EQ(sent.size(), 3u);
    for (size_t i = 0; i < sent.size(); ++i) {
        // Requests go out in the order 1, 2, 3, each carrying its entry's bytes unchanged.
        EXPECT_EQ(sent[i].body, R"({"n":)" + std::to_string(i + 1) + "}");
        EXPECT_FALSE(platform::findHeader(sent[i].headers, "Authorization"));
        EXPECT_TRUE(platform::findHeader(sent[i].headers, "x-fb-key"));
    }
}

TEST_F(Outbox, AFlushPostsAnEmptyEntryDeletesAnUnreadableOneAndNeedsBothKeys) {
    const std::string empty = entry("A.json", "");
    const std::string unreadable = entry("B.json", R"({"n":2})");
    // Without the app key a flush sends nothing and keeps every entry.
    Feedback::appKey.clear();
    EXPECT_EQ(Feedback::flushOutbox(), 0);
    EXPECT_EQ(names().size(), 2u);
    EXPECT_TRUE(server.requests().empty());

    Feedback::appKey = "murmelo";
    // B can no longer be read, so the flush deletes it instead of keeping it.
    Files::injectFailure(unreadable, Files::Op::read, EACCES);
    server.on("/report", Answer::withStatus(500));
    EXPECT_EQ(Feedback::flushOutbox(), 0);
    EXPECT_EQ(names(), std::vector<std::string>{"A.json"}) << "an entry that cannot be read could never be sent";
    ASSERT_EQ(server.requests().size(), 1u);
    // The empty entry is still posted, with an empty body; the 500 answer keeps it.
    EXPECT_EQ(server.requests()[0].body, "");
    server.on("/report", Answer::ok(R"({"code":"R"})"));
    EXPECT_EQ(Feedback::flushOutbox(), 1);
    EXPECT_TRUE(names().empty());
}

}  // namespace
