// Account dictionary rounds on the virtual clock against a real loopback hub: what a round saves and
// posts, how requests during a round add up, who waits for which round, held rounds, the status line,
// and this Mac and a phone sharing one account.
#include "dictionary/AccountDictionarySync.h"

#include "account/NorvaneAccountGate.h"
#include "account/NorvanePro.h"
#include "format/Formatter.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/HttpConfig.h"
#include "platform/Keychain.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "tests/support/MainLoopWait.h"
#include "tests/support/SettingsHub.h"

#include <gtest/gtest.h>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <sys/stat.h>

#include <algorithm>

namespace murmelo::test {
namespace {

using Result = DictionarySync::Result;
using platform::Keychain;

FormatterConfig words(std::vector<std::string> list) {
    FormatterConfig c;
    c.vocabulary = std::move(list);
    return c;
}
bool has(const std::vector<std::string>& list, const std::string& w) {
    return std::find(list.begin(), list.end(), w) != list.end();
}

class Rounds : public ::testing::Test {
protected:
    SettingsHub hub;
    const std::string token = "sync-token-rounds";
    std::vector<std::string> posted;  // "configChanged:<object>" and "changed", in order
    std::vector<platform::NotificationCenter::Token> observers;

    // Each test starts on the virtual clock with the account signed in and carrying a sync
    // credential, and with the hub address pointing at the loopback hub. The main loop is drained
    // before the resets, so work posted by an earlier test runs before the state is cleared.
    void SetUp() override {
        platform::Clock::useVirtual();
        NorvaneAccountGate::openForTheRunningApp();
        platform::RunLoop::main().drainPosted();
        Keychain::Script::reset();
        platform::HttpConfig::reset();
        platform::Http::reset();
        AccountDictionarySync::resetForTests();
        // A failed ASSERT in SetUp skips the test body. Without this address, rounds could not
        // reach the loopback hub.
        ASSERT_TRUE(platform::HttpConfig::setBaseAddress(platform::HttpConfig::Service::hub, hub.address()));
        // The hub accepts only tokens it has been told about. signIn seeds this same token as the
        // "sync" keychain item.
        hub.allow(token);
        signIn(true);
        auto& center = platform::NotificationCenter::defaultCenter();
        // Records the notification's object text, or "-" when it has none. A test can then tell a
        // configuration change posted by a round from any other.
        observers.push_back(center.addObserver(Formatter::configChangedNotification, [this](const platform::Notification& n) {
            posted.push_back("configChanged:" + n.objectText().value_or("-"));
        }));
        observers.push_back(center.addObserver(AccountDictionarySync::changed,
                                               [this](const platform::Notification&) { posted.push_back("changed"); }));
    }
    // Held answers are released before waitIdle, so a round blocked on the hub can finish. It then
    // finishes here rather than inside the next test, and only after that are the observers
    // removed and the sync state reset.
    void TearDown() override {
        platform::Files::clearInjectedFailures();
        hub.server().release();
        waitIdle();
        for (const auto& o : observers) platform::NotificationCenter::defaultCenter().removeObserver(o);
        AccountDictionarySync::resetForTests();
        platform::HttpConfig::reset();
        Keychain::Script::reset();
    }

    // An empty item reads as no item.
    static void forget(const std::string& name) {
        Keychain::Item item;
        item.service = NorvanePro::service();
        item.account = name;
        Keychain::Script::seed(item);
    }
    // The "token" item is always seeded. The "sync" item is seeded only when withSync is true, and
    // its value is the fixture token that the hub allows.
    void signIn(bool withSync) {
        Keychain::Item account;
        account.service = NorvanePro::service();
        account.account = "token";
        account.value = "account-token";
        Keychain::Script::seed(account);
        if (!withSync) return;
        Keychain::Item sync = account;
        sync.account = "sync";
        sync.value = token;
        Keychain::Script::seed(sync);
    }
    // Until no round runs and nothing is left to do on the main loop.
    bool waitIdle() {
        // drainUntil reports whether the condition came true within its limit. Every caller
        // asserts on that result, so a round that never ends fails the test instead of hanging it.
        return drainUntil([] { return !AccountDictionarySync::running(); }, 20);
    }
    bool round() {
        AccountDictionarySync::run();
        return waitIdle();
    }
    // Writes the encoded blob straight into the hub under the fixture token, as if the phone had
    // already synced this configuration.
    void phoneHolds(const FormatterConfig& c) { hub.setBlob(token, *DictionarySync::encoder.encode(DictionarySync::Blob(c))); }
};

// Mac {mac} and phone {phone} merge to {phone, mac}, with the phone's entries first. The
// configuration change is posted before "changed". Because the virtual clock has not moved,
// lastSynced equals now.
TEST_F(Rounds, ACompletedRoundSavesTheMergeAndTheBaseThenPostsInOrder) {
    Formatter::save(words({"mac"}));
    phoneHolds(words({"phone"}));
    ASSERT_TRUE(round());
    EXPECT_EQ(AccountDictionarySync::lastResult(), Result::synced(true, true));
    EXPECT_EQ(Formatter::load().vocabulary, std::vector<std::string>({"phone", "mac"}));
    EXPECT_EQ(posted, std::vector<std::string>({"configChanged:murmelo.accountDictionarySync.applied", "changed"}));
    EXPECT_EQ(AccountDictionarySync::lastSynced(), platform::Clock::now());

    // The base: the account's copy, compact and sorted, readable by the owner only.
    const auto bytes = platform::Files::read(AccountDictionarySync::baseURL());
    ASSERT_TRUE(bytes);
    // The base is byte for byte what the hub holds after the round.
    EXPECT_EQ(*bytes, *hub.blob(token));
    EXPECT_EQ(bytes->find('\n'), std::string::npos);
    // No newline means the encoding is compact. Starting with the "added" key shows the keys come
    // out sorted.
    EXPECT_EQ(bytes->rfind("{\"added\":", 0), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(AccountDictionarySync::baseURL().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(platform::Files::modificationTime(Formatter::configURL()).has_value(), true);

    // A second round that changes nothing here saves no configuration and posts no change of it.
    posted.clear();
    const auto before = platform::Files::read(Formatter::configURL());
    // The base is deleted before the second round so that the final check shows the round writes
    // it back even when nothing changed.
    platform::Files::remove(AccountDictionarySync::baseURL());
    ASSERT_TRUE(round());
    // Both flags were true on the first round; with nothing new on either side, both are false.
    EXPECT_EQ(AccountDictionarySync::lastResult(), Result::synced(false, false));
    EXPECT_EQ(posted, std::vector<std::string>{"changed"});
    EXPECT_EQ(platform::Files::read(Formatter::configURL()), before);
    EXPECT_TRUE(platform::Files::exists(AccountDictionarySync::baseURL())) << "the base is saved all the same";
}

TEST_F(Rounds, AnUnreadableDictionaryFileEndsTheRoundBeforeAnyRequest) {
    // The JSON breaks off inside a string, so the file cannot be parsed.
    platform::Files::atomicWrite(Formatter::configURL(), "{\"vocabulary\": [\"half");
    phoneHolds(words({"phone", "words"}));
    ASSERT_TRUE(round());
    EXPECT_EQ(AccountDictionarySync::lastResult(), Result::failed("the dictionary file could not be read"));
    // No read reached the hub, the hub still holds the phone's words, and no base was written.
    EXPECT_EQ(hub.reads(), 0);
    EXPECT_EQ(hub.document(token)->config.vocabulary, std::vector<std::string>({"phone", "words"}));
    EXPECT_FALSE(platform::Files::exists(AccountDictionarySync::baseURL()));
}

TEST_F(Rounds, ARefusedSaveKeepsTheOldBaseAndFails) {
    Formatter::save(words({"mac"}));
    // After this round the Mac, the hub and the base all agree on {mac}.
    ASSERT_TRUE(round());  // agreed: {mac}
    const auto base = platform::Files::read(AccountDictionarySync::baseURL());
    phoneHolds(words({"mac", "phone"}));
    platform::Files::injectFailure(Formatter::configURL(), platform::Files::Op::write, EACCES, 100);
    std::vector<AccountRound> answers;
    // The waiter is given the same reason that lastResult reports.
    AccountDictionarySync::roundNow([&](const AccountRound& r) { answers.push_back(r); });
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(AccountDictionarySync::lastResult(), Result::failed("could not save the dictionary"));
    EXPECT_EQ(answers, std::vector<AccountRound>{AccountRound::unavailable("could not save the dictionary")});
    // A round that fails to save leaves the base from the last completed round untouched.
    EXPECT_EQ(platform::Files::read(AccountDictionarySync::baseURL()), base);
    platform::Files::clearInjectedFailures();
    // The next round brings the phone's word in, and removes nothing on the phone.
    ASSERT_TRUE(round());
    EXPECT_EQ(Formatter::load().vocabulary, std::vector<std::string>({"mac", "phone"}));
    EXPECT_TRUE(has(hub.document(token)->config.vocabulary, "phone"));
}

TEST_F(Rounds, ABaseFileThatDoesNotReadCountsAsNoBaseAndRemovesNothing) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // A valid encoding; the "truncated" case keeps only its first half.
    const std::string good = *DictionarySync::encoder.encode(DictionarySync::Blob(words({"mac", "phone"})));
    const Case cases[] = {
        {"empty", ""},
        {"truncated", good.substr(0, good.size() / 2)},
        {"foreign", R"({"something":"else"})"},
    };
    // Each case saves {mac} again and puts {mac, phone} on the hub. atomicWrite then replaces the
    // base left by the previous case.
    for (const auto& c : cases) {
        Formatter::save(words({"mac"}));
        phoneHolds(words({"mac", "phone"}));
        platform::Files::atomicWrite(AccountDictionarySync::baseURL(), c.bytes);
        // Empty, cut-off and well-formed but unrelated JSON all load as no base.
        EXPECT_FALSE(AccountDictionarySync::loadBase()) << c.name;
        ASSERT_TRUE(round()) << c.name;
        // With no base, neither side's words count as removed, so both end with the union.
        EXPECT_EQ(Formatter::load().vocabulary, std::vector<std::string>({"mac", "phone"})) << c.name;
        EXPECT_EQ(hub.document(token)->config.vocabulary, std::vector<std::string>({"mac", "phone"})) << c.name;
        EXPECT_EQ(AccountDictionarySync::loadBase()->config.vocabulary, std::vector<std::string>({"mac", "phone"}))
            << "the next completed round writes over it";
    }
}

TEST_F(Rounds, SoonCoalescesIntoOneRoundTwoSecondsAfterTheLastCall) {
    AccountDictionarySync::soon();
    platform::Clock::advance(1.5);
    platform::RunLoop::main().drainPosted();
    AccountDictionarySync::soon();
    platform::Clock::advance(1.5);
    platform::RunLoop::main().drainPosted();
    AccountDictionarySync::soon();
    platform::Clock::advance(1.9);
    platform::RunLoop::main().drainPosted();
    EXPECT_FALSE(AccountDictionarySync::running());
    EXPECT_EQ(hub.reads(), 0);
    platform::Clock::advance(0.2);
    platform::RunLoop::main().drainPosted();
    EXPECT_TRUE(AccountDictionarySync::running());
    ASSERT_TRUE(waitIdle());
    // Ten more seconds start no second round: all three calls produced a single read.
    platform::Clock::advance(10);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(hub.reads(), 1);
}

TEST_F(Rounds, RequestsDuringARoundAddUpToOneMoreAndWaitersGetTheFollowingRound) {
    // Answers are held so the first round stays running while the requests below arrive.
    hub.holdAnswers(true);
    AccountDictionarySync::run();
    ASSERT_TRUE(hub.server().waitForHeld(1));
    std::vector<std::pair<AccountRound, int>> answers;  // the answer and the reads the hub had seen
    // A waiter and two run() calls during the running round add up to one following round.
    AccountDictionarySync::roundNow([&](const AccountRound& r) { answers.push_back({r, hub.reads()}); });
    AccountDictionarySync::run();
    AccountDictionarySync::run();
    EXPECT_TRUE(answers.empty());
    hub.holdAnswers(false);
    hub.server().release();
    // Both conditions are needed: the answer alone can arrive while the following round is still
    // in flight.
    ASSERT_TRUE(drainUntil([&] { return !answers.empty() && !AccountDictionarySync::running(); }, 20));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(hub.reads(), 2) << "one following round";
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].first, AccountRound::fresh());
    // Two reads: the held round and the following one. The waiter is answered only by the
    // following round.
    EXPECT_EQ(answers[0].second, 2) << "answered by the round after the running one";
}

TEST_F(Rounds, WithoutASyncCredentialRoundNowAnswersNoAccountAtOnce) {
    // The account token stays; only the sync credential goes.
    forget("sync");
    std::vector<AccountRound> answers;
    AccountDictionarySync::roundNow([&](const AccountRound& r) { answers.push_back(r); });
    // The answer comes synchronously, with nothing drained and no round started.
    EXPECT_EQ(answers, std::vector<AccountRound>{AccountRound::noAccount()});
    EXPECT_FALSE(AccountDictionarySync::running());
    // A round still runs on other triggers, and ends signed out without a request.
    ASSERT_TRUE(round());
    EXPECT_EQ(AccountDictionarySync::lastResult(), Result::signedOut());
    // The round ends signed out without sending a single request to the hub.
    EXPECT_EQ(hub.server().requests().size(), 0u);
    // The flag is true here and in the signed-out line later, and false for every other status
    // line.
    EXPECT_EQ(AccountDictionarySync::status(),
              std::make_pair(std::string("Sign in again to share your dictionary with your iPhone"), true));
}

TEST_F(Rounds, AnEditDuringTheExchangeHoldsTheRoundAndIsKept) {
    Formatter::save(words({"mac"}));
    int edits = 0;
    // The hook edits the configuration during the first read only.
    hub.onRead([&edits] {
        if (edits++ == 0) Formatter::update([](FormatterConfig& c) { c.vocabulary.push_back("typed meanwhile"); });
    });
    std::vector<AccountRound> answers;
    AccountDictionarySync::roundNow([&](const AccountRound& r) { answers.push_back(r); });
    ASSERT_TRUE(drainUntil([&] { return !answers.empty(); }, 20));
    ASSERT_TRUE(waitIdle());
    // The held round read once and wrote nothing; the following round read again and did the only
    // write.
    EXPECT_EQ(hub.reads(), 2) << "the held round is followed at once";
    EXPECT_EQ(hub.writes(), 1) << "the held round wrote nothing";
    // The waiter gets one answer, from the completed round, and the edit reaches both sides.
    EXPECT_EQ(answers, std::vector<AccountRound>{AccountRound::fresh()});
    EXPECT_EQ(Formatter::load().vocabulary, std::vector<std::string>({"mac", "typed meanwhile"}));
    EXPECT_EQ(hub.document(token)->config.vocabulary, std::vector<std::string>({"mac", "typed meanwhile"}));
}

TEST_F(Rounds, AnEditThatNeedsNoWriteIsFoundAtTheFinish) {
    Formatter::save(words({"mac"}));
    // This round agrees on {mac} and uses one read.
    ASSERT_TRUE(round());
    int edits = 0;
    hub.onRead([&edits] {
        if (edits++ == 0) Formatter::update([](FormatterConfig& c) { c.vocabulary.push_back("late"); });
    });
    posted.clear();
    ASSERT_TRUE(round());
    // Three reads: the agreeing round, the round whose read saw the edit, and one more. The edit
    // ends up on the hub.
    EXPECT_EQ(hub.reads(), 3);
    EXPECT_EQ(Formatter::load().vocabulary, std::vector<std::string>({"mac", "late"}));
    EXPECT_TRUE(has(hub.document(token)->config.vocabulary, "late"));
    // After posted.clear(), each of the last two rounds posted "changed" once.
    EXPECT_EQ(std::count(posted.begin(), posted.end(), "changed"), 2);
}

TEST_F(Rounds, TheFourthHeldRoundInARowAnswersWaitersAndResetsTheCount) {
    Formatter::save(words({"mac"}));
    int edits = 0;
    hub.onRead([&edits] {
        // The hook edits on each of the first five reads. edits counts up inside the update, so
        // the new words are edit0 to edit4.
        if (edits < 5) Formatter::update([&edits](FormatterConfig& c) { c.vocabulary.push_back("edit" + std::to_string(edits++)); });
    });
    std::vector<std::pair<AccountRound, int>> answers;
    AccountDictionarySync::roundNow([&](const AccountRound& r) { answers.push_back({r, hub.reads()}); });
    ASSERT_TRUE(drainUntil([&] { return !answers.empty(); }, 20));
    EXPECT_EQ(answers[0].first, AccountRound::unavailable("the dictionary was being edited"));
    // The first four rounds are all held; the fourth answers the waiter unavailable, when the hub
    // has seen 4 reads.
    EXPECT_EQ(answers[0].second, 4);
    // Rounds go on until one completes; a waiter after the reset gets the fifth held round's count of 1,
    // then the completed round.
    std::vector<AccountRound> later;
    AccountDictionarySync::roundNow([&](const AccountRound& r) { later.push_back(r); });
    ASSERT_TRUE(drainUntil([&] { return !later.empty(); }, 20));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(later, std::vector<AccountRound>{AccountRound::fresh()});
    // Round five is held as well and round six completes, for six reads. The final vocabulary is
    // "mac" plus five edits: 6 words.
    EXPECT_EQ(hub.reads(), 6);
    EXPECT_EQ(Formatter::load().vocabulary.size(), 6u);
}

TEST_F(Rounds, FailuresAnswerWaitersUnavailableWithTheReason) {
    struct Case {
        LoopbackServer::Answer answer;
        AccountRound want;
    };
    const Case cases[] = {
        {LoopbackServer::Answer::withStatus(503), AccountRound::unavailable("the account answered 503")},
        {LoopbackServer::Answer::withStatus(401), AccountRound::unavailable("signed out of the Norvane account")},
    };
    // Each failure gets a fresh waiter, which must receive the reason that goes with that status
    // code.
    for (const auto& c : cases) {
        hub.failReads(c.answer);
        std::vector<AccountRound> answers;
        AccountDictionarySync::roundNow([&](const AccountRound& r) { answers.push_back(r); });
        ASSERT_TRUE(drainUntil([&] { return !answers.empty(); }, 20));
        EXPECT_EQ(answers, std::vector<AccountRound>{c.want});
    }
    // Neither failed round completed, so no base was ever written.
    EXPECT_FALSE(platform::Files::exists(AccountDictionarySync::baseURL()));
}

TEST_F(Rounds, TheStatusLineFollowsTheAccountAndTheLastRound) {
    // Fixing the zone and locale makes the short time format predictable.
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
    UErrorCode err = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), err);
    using Line = std::pair<std::string, bool>;
    // Before any completed round the line reads as syncing.
    EXPECT_EQ(AccountDictionarySync::status(), Line("Syncing your dictionary with your iPhone…", false));
    hub.failReads(LoopbackServer::Answer::withStatus(503));
    ASSERT_TRUE(round());
    EXPECT_EQ(AccountDictionarySync::status(),
              Line("Your dictionary will sync with your iPhone when the connection is back", false));
    hub.clearFailures();
    ASSERT_TRUE(round());
    std::unique_ptr<icu::DateFormat> f(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort));
    icu::UnicodeString time;
    // lastSynced is in seconds, while ICU's UDate is in milliseconds.
    f->format(UDate(*AccountDictionarySync::lastSynced() * 1000.0), time);
    std::string text;
    time.toUTF8String(text);
    EXPECT_NE(text.find("8:00"), std::string::npos) << text;  // the virtual clock starts at 08:00 UTC
    EXPECT_EQ(AccountDictionarySync::status(), Line("Same dictionary on your iPhone. Synced " + text, false));
    // The line follows the keychain straight away, without a round.
    forget("token");
    EXPECT_EQ(AccountDictionarySync::status(),
              Line("Sign in to Norvane to share your dictionary with your iPhone", true));
}

TEST_F(Rounds, AHeldFirstRoundStillReadsSyncing) {
    // Held by the hook itself: the round after the first may still read once this test has ended.
    auto edits = std::make_shared<int>(0);
    hub.onRead([edits] {
        if ((*edits)++ == 0) Formatter::update([](FormatterConfig& c) { c.vocabulary.push_back("x"); });
    });
    hub.holdAnswers(true);
    AccountDictionarySync::run();
    ASSERT_TRUE(hub.server().waitForHeld(1));
    hub.holdAnswers(false);
    hub.server().release();
    // The first round finishes held; the one after it has not finished.
    ASSERT_TRUE(drainUntil([&] { return AccountDictionarySync::lastResult().has_value(); }, 20));
    EXPECT_EQ(AccountDictionarySync::status().first, "Syncing your dictionary with your iPhone…");
    // The round after it finishes inside this test, not in the next one.
    ASSERT_TRUE(waitIdle());
}

TEST_F(Rounds, MacAndPhoneShareAdditionsAndRemovalsStick) {
    // The phone syncs against the same hub with the same token, as a second device on the account.
    Phone phone(hub.address(), token);
    phone.config = words({"phone-one"});
    ASSERT_TRUE(phone.sync(platform::Clock::now()));
    Formatter::save(words({"mac-one"}));
    ASSERT_TRUE(round());
    // The phone's word comes first, and the Mac's word follows it.
    EXPECT_EQ(Formatter::load().vocabulary, std::vector<std::string>({"phone-one", "mac-one"}));
    platform::Clock::advance(5);
    ASSERT_TRUE(phone.sync(platform::Clock::now()));
    EXPECT_EQ(phone.config.vocabulary, std::vector<std::string>({"phone-one", "mac-one"}));

    // Removed on the phone: gone here, and it stays gone.
    platform::Clock::advance(5);
    // The phone drops "mac-one". The Mac's base still lists it, so the next round removes it here.
    phone.config.vocabulary = {"phone-one"};
    ASSERT_TRUE(phone.sync(platform::Clock::now()));
    ASSERT_TRUE(round());
    EXPECT_EQ(Formatter::load().vocabulary, std::vector<std::string>{"phone-one"});
    platform::Clock::advance(5);
    // A second round and another phone sync do not bring "mac-one" back.
    ASSERT_TRUE(round());
    ASSERT_TRUE(phone.sync(platform::Clock::now()));
    EXPECT_EQ(Formatter::load().vocabulary, std::vector<std::string>{"phone-one"});

    // Removed here: gone on the phone.
    platform::Clock::advance(5);
    // Clearing the list and adding "mac-two" removes "phone-one" here and adds "mac-two".
    Formatter::update([](FormatterConfig& c) {
        c.vocabulary.clear();
        c.vocabulary.push_back("mac-two");
    });
    ASSERT_TRUE(round());
    platform::Clock::advance(5);
    ASSERT_TRUE(phone.sync(platform::Clock::now()));
    EXPECT_EQ(phone.config.vocabulary, std::vector<std::string>{"mac-two"});
    // After the phone has synced, another round leaves only "mac-two".
    ASSERT_TRUE(round());
    EXPECT_EQ(Formatter::load().vocabulary, std::vector<std::string>{"mac-two"});
}

}  // namespace
}  // namespace murmelo::test
