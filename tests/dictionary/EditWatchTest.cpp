#include "dictionary/EditWatch.h"

#include "core/Prefs.h"
#include "format/Formatter.h"
#include "platform/Clock.h"
#include "platform/FocusedField.h"
#include "platform/Files.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <thread>

using namespace murmelo;
namespace AX = platform::AX;

namespace {

class EditWatchTest : public testing::Test {
protected:
    void SetUp() override {
        AX::Script::reset();
        // Virtual time makes setValueAt times and poll timing exact, and t0 anchors at().
        platform::Clock::useVirtual();
        t0 = platform::Clock::monotonic();
        EditWatch::showNote = [this](const std::string& n) { notes.push_back(n); };
        EditWatch::logNote = [this](const std::string& kind, const std::string& code, const std::string& app) {
            logs.push_back(kind + "/" + code + "/" + app);
        };
        // recordUsage is saved and restored in TearDown, while the other hooks are simply set back
        // to null.
        savedUsage = EditWatch::recordUsage;
        EditWatch::recordUsage = [this](const std::string& id) { usage.push_back(id); };
        EditWatch::takeTaught = [this] { ++takes; };
        // The observer records the object text of each configChanged notification, so tests can
        // count outside-change signals.
        token = platform::NotificationCenter::defaultCenter().addObserver(EditWatch::configChanged, [this](const platform::Notification& n) {
            changed.push_back(n.objectText().value_or(""));
        });
    }
    void TearDown() override {
        // EditWatch::shared is one instance for all tests, so it is stopped and run(0) flushes
        // anything the stop queued before the observer is removed.
        EditWatch::shared().stop();
        run(0);
        platform::NotificationCenter::defaultCenter().removeObserver(token);
        EditWatch::showNote = nullptr;
        EditWatch::logNote = nullptr;
        EditWatch::recordUsage = savedUsage;
        EditWatch::takeTaught = nullptr;
        AX::Script::reset();
    }
    // Move the virtual clock on in small steps, letting the read queue and the main loop catch up.
    void run(double seconds) {
        const double end = platform::Clock::monotonic() + seconds;
        do {
            platform::SerialQueue::drainAll();
            platform::RunLoop::main().drainPosted();
            if (platform::Clock::monotonic() >= end) break;
            platform::Clock::advance(0.1);
        } while (true);
        platform::SerialQueue::drainAll();
        platform::RunLoop::main().drainPosted();
    }
    double at(double s) const { return t0 + s; }
    // Reads the stored config, so it sees exactly what learning saved.
    static std::vector<Substitution> subs() { return Formatter::load().substitutions; }

    double t0 = 0;
    std::vector<std::string> notes, logs, usage, changed;
    int takes = 0;
    platform::NotificationCenter::Token token = 0;
    std::function<void(const std::string&)> savedUsage;
};

}  // namespace

TEST_F(EditWatchTest, FieldTimelineTeachesExactlyTheFixesMade) {
    const auto field = AX::Script::focusField(42, "Hi Bram. Did you ask Kathrin?");
    EditWatch::shared().watch("Did you ask Kathrin?", "did you ask kathrin", "com.apple.mail");
    AX::Script::setValueAt(field, at(3), "Hi Bram. Did you ask Katrien?");
    AX::Script::setValueAt(field, at(5), "Hi Bram. Did you ask Katrien? See you over there.");
    AX::Script::setValueAt(field, at(20), "Hi Bram. Did you ask Katrien? See you over their.");
    run(1);
    EXPECT_TRUE(EditWatch::shared().watching());
    const auto first = AX::calls();
    // The first read of the focused element comes 0.6 s after delivery, and the value read uses a
    // 0.25 s timeout.
    ASSERT_EQ(first.size(), 2u);  // the focused element, then its value, 0.6 s after the delivery
    EXPECT_NEAR(first[0].at - t0, 0.6, 0.05);
    EXPECT_DOUBLE_EQ(first[1].timeout, 0.25);
    // After about 6 s nothing is learned yet. After about 16 s the rested change has been learned.
    run(5);  // the change at 3 s is seen at the 4 s tick and has not rested yet
    EXPECT_TRUE(subs().empty());
    run(10);
    // One fix teaches the substitution and the fixed word, and gives one note, one usage id, one
    // outside-change notification and entries in Mine.
    ASSERT_EQ(subs(), (std::vector<Substitution>{Substitution("Kathrin", "Katrien")}));
    EXPECT_EQ(Formatter::load().vocabulary, (std::vector<std::string>{"Katrien"}));
    EXPECT_EQ(notes, (std::vector<std::string>{"Learned: \u201cKathrin\u201d is \u201cKatrien\u201d. Remove it in Murmelo, Corrections."}));
    EXPECT_EQ(usage, (std::vector<std::string>{"dictation.learnedFix"}));
    EXPECT_EQ(changed, (std::vector<std::string>{"murmelo.config.changedOutside"}));
    EXPECT_TRUE(EditWatch::Mine::has(Substitution("Kathrin", "Katrien")));
    // hasWord matches regardless of case.
    EXPECT_TRUE(EditWatch::Mine::hasWord("KATRIEN"));
    // Text typed after the dictation ("See you over there.") is beyond the delivered words: nothing else.
    run(20);
    EXPECT_EQ(subs().size(), 1u);
    // By about 136 s the watch has ended, having logged exactly one learned entry.
    run(100);
    EXPECT_FALSE(EditWatch::shared().watching());
    EXPECT_EQ(logs, (std::vector<std::string>{"learn/learned/com.apple.mail"}));
}

// A swap between two real words is only noted as pending on the first watch, which logs pending
// and calls takeTaught once. Repeating it in the same watch does not count. A second watch teaches
// it and clears the pending pair.
TEST_F(EditWatchTest, RealWordSwapWaitsForASecondDictation) {
    auto field = AX::Script::focusField(42, "Put it over there");
    EditWatch::shared().watch("Put it over there", "put it over there", "Notes");
    AX::Script::setValueAt(field, at(3), "Put it over their");
    AX::Script::setValueAt(field, at(10), "Put it over there");
    AX::Script::setValueAt(field, at(16), "Put it over their");  // the same fix again in the same watch
    run(30);
    EXPECT_TRUE(subs().empty());
    // seenBefore lowercases the heard word but compares the fixed word exactly.
    EXPECT_TRUE(EditWatch::Pending::seenBefore({"There", "their"}));  // heard compared in lower case
    EXPECT_FALSE(EditWatch::Pending::seenBefore({"there", "Their"}));
    EXPECT_EQ(logs, (std::vector<std::string>{"learn/pending/Notes"}));
    EXPECT_EQ(takes, 1);

    EditWatch::shared().stop();
    field = AX::Script::focusField(43, "Leave it there");
    // With no app id, the log uses "other".
    EditWatch::shared().watch("Leave it there", "leave it there", std::nullopt);
    AX::Script::setValueAt(field, platform::Clock::monotonic() + 3, "Leave it their");
    run(14);
    EXPECT_EQ(subs(), (std::vector<Substitution>{Substitution("there", "their")}));
    EXPECT_FALSE(EditWatch::Pending::seenBefore({"there", "their"}));
    EXPECT_EQ(logs.back(), "learn/learned/other");
}

// None of these edits teaches an entry, and none logs or shows a note.
TEST_F(EditWatchTest, DecoysTeachNothing) {
    struct Case {
        const char* delivered;
        const char* edited;
    };
    for (const auto& c : std::vector<Case>{{"See you on Monday.", "See you on Tuesday."},
                                           {"can you send me the deck by thursday please",
                                            "could we get the slides over before the weekend please"},
                                           {"see you soon", "see you soon"},
                                           {"see you soon", "see you very soon"}}) {
        const auto field = AX::Script::focusField(50, c.delivered);
        EditWatch::shared().watch(c.delivered, c.delivered, "x");
        AX::Script::setValueAt(field, platform::Clock::monotonic() + 3, c.edited);
        // 130 s outlasts the watch, so each case ends before the next begins.
        run(130);
        EXPECT_TRUE(subs().empty()) << c.edited;
    }
    EXPECT_TRUE(logs.empty());
    EXPECT_TRUE(notes.empty());
}

// Stopping learns a change only once it has rested. A change 0.4 s old is dropped, while one about
// 4.9 s old is learned at stop.
TEST_F(EditWatchTest, StopLearnsOnlyARestedChange) {
    auto field = AX::Script::focusField(42, "ask Kathrin");
    EditWatch::shared().watch("ask Kathrin", "ask kathrin", "x");
    AX::Script::setValueAt(field, at(5), "ask Katrien");
    run(7);  // seen at the 6.6 s tick, 0.4 s old
    EditWatch::shared().stop();
    EXPECT_FALSE(EditWatch::shared().watching());
    run(10);
    EXPECT_TRUE(subs().empty());

    field = AX::Script::focusField(44, "ask Jorinda");
    // Earlier runs moved the clock, so times here are offsets from the current reading rather than
    // from at().
    const double s = platform::Clock::monotonic();
    EditWatch::shared().watch("ask Jorinda", "ask jorinda", "x");
    AX::Script::setValueAt(field, s + 1, "ask Jorinde");
    run(7.5);  // seen at the 2.6 s tick: about 4.9 s old when stopped
    EditWatch::shared().stop();
    EXPECT_EQ(subs(), (std::vector<Substitution>{Substitution("Jorinda", "Jorinde")}));
}

// A change made at 119 s is still unlearned at 119.5 s, and is learned when the watch ends soon
// after.
TEST_F(EditWatchTest, ALastMomentChangeIsLearnedWhenTheWatchEnds) {
    const auto field = AX::Script::focusField(42, "ask Kathrin");
    EditWatch::shared().watch("ask Kathrin", "ask kathrin", "x");
    AX::Script::setValueAt(field, at(119), "ask Katharine");
    run(119.5);
    EXPECT_TRUE(subs().empty());
    run(5);
    EXPECT_FALSE(EditWatch::shared().watching());
    EXPECT_EQ(subs().size(), 1u);
}

// Removing the element ends the watch, and the change it had already seen is still learned.
TEST_F(EditWatchTest, AFieldThatGoesAwayEndsTheWatchLearningItsChange) {
    const auto field = AX::Script::focusField(42, "ask Kathrin");
    EditWatch::shared().watch("ask Kathrin", "ask kathrin", "x");
    AX::Script::setValueAt(field, at(3), "ask Katharine");
    run(4.7);  // seen at the 4.6 s tick
    AX::Script::removeElement(field);
    run(3);
    EXPECT_FALSE(EditWatch::shared().watching());
    EXPECT_EQ(subs().size(), 1u);
}

// With learning off, no watch starts and no accessibility call is made. Text absent from the field
// starts no watch. A field whose reads take 1.0 s, beyond the 0.25 s timeout, fails with
// errCannotComplete and starts no watch.
TEST_F(EditWatchTest, NothingIsWatchedWhenLearningIsOffOrTheTextIsNotInTheField) {
    const auto field = AX::Script::focusField(42, "ask Kathrin");
    Prefs::setAutoAddToDictionary(false);
    AX::clearCalls();
    EditWatch::shared().watch("ask Kathrin", "ask kathrin", "x");
    run(3);
    EXPECT_FALSE(EditWatch::shared().watching());
    EXPECT_TRUE(AX::calls().empty());
    Prefs::setAutoAddToDictionary(true);

    EditWatch::shared().watch("something else", "x", "x");
    run(3);
    EXPECT_FALSE(EditWatch::shared().watching());
    AX::Script::setLatency(42, 1.0);  // a hung app: reads time out after 0.25 s
    EditWatch::shared().watch("ask Kathrin", "x", "x");
    // Each step waits for the read queue to finish or pause on the clock before time moves on.
    run(4);
    EXPECT_FALSE(EditWatch::shared().watching());
    const auto calls = AX::calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().error, AX::errCannotComplete);
    (void)field;
}

// An entry listed in Mine is revised at once when its fixed text is corrected. Putting the heard
// text back removes the entry and its word, and shows the "stays as you say it" note. Declined
// then holds three items.
TEST_F(EditWatchTest, FixOfAnEntryLearnedFromAnEditRevisesItAndPuttingBackRemovesIt) {
    Formatter::update([](FormatterConfig& c) {
        c.substitutions.push_back(Substitution("jorinda", "Jorinde"));
        c.vocabulary.push_back("Jorinde");
    });
    EditWatch::Mine::note("jorinda", "Jorinde");
    EditWatch::Mine::noteWord("Jorinde");

    auto field = AX::Script::focusField(42, "ask Jorinde");
    EditWatch::shared().watch("ask Jorinde", "ask jorinda", "x");
    AX::Script::setValueAt(field, at(3), "ask Jorynde");
    run(14);
    EXPECT_EQ(subs(), (std::vector<Substitution>{Substitution("jorinda", "Jorynde")}));
    EXPECT_EQ(Formatter::load().vocabulary, (std::vector<std::string>{"Jorynde"}));
    EXPECT_FALSE(EditWatch::Mine::has(Substitution("jorinda", "Jorinde")));
    EXPECT_TRUE(EditWatch::Mine::has(Substitution("jorinda", "Jorynde")));
    EXPECT_EQ(notes.back(), "Learned: \u201cjorinda\u201d is \u201cJorynde\u201d. Remove it in Murmelo, Corrections.");

    EditWatch::shared().stop();
    field = AX::Script::focusField(45, "ask Jorynde");
    EditWatch::shared().watch("ask Jorynde", "ask jorinda", "x");
    AX::Script::setValueAt(field, platform::Clock::monotonic() + 3, "ask Jorinda");
    run(14);
    EXPECT_TRUE(subs().empty());
    EXPECT_TRUE(Formatter::load().vocabulary.empty());
    EXPECT_EQ(notes.back(), "\u201cjorinda\u201d stays as you say it.");
    EXPECT_EQ(Formatter::load().declined.size(), 3u);  // the two words learning added, and the entry itself
}

// A substitution not listed in Mine stays unchanged until the same revision is seen in a second
// watch. The first sighting only logs pending.
TEST_F(EditWatchTest, AnEntryThePersonMadeWaitsForASecondSighting) {
    Formatter::update([](FormatterConfig& c) { c.substitutions.push_back(Substitution("kathrin", "Katharine")); });
    auto field = AX::Script::focusField(42, "ask Katharine");
    EditWatch::shared().watch("ask Katharine", "ask kathrin", "x");
    AX::Script::setValueAt(field, at(3), "ask Katherine");
    run(14);
    EXPECT_EQ(subs(), (std::vector<Substitution>{Substitution("kathrin", "Katharine")}));
    EXPECT_EQ(logs, (std::vector<std::string>{"learn/pending/x"}));
    EXPECT_EQ(takes, 0);  // no inbox look for a pending revision
    EditWatch::shared().stop();
    field = AX::Script::focusField(46, "ask Katharine");
    EditWatch::shared().watch("ask Katharine", "ask kathrin", "x");
    AX::Script::setValueAt(field, platform::Clock::monotonic() + 3, "ask Katherine");
    run(14);
    EXPECT_EQ(subs(), (std::vector<Substitution>{Substitution("kathrin", "Katherine")}));
}

// A noted pair is still seen 59 days later but gone at 60 days, checked after a later note. Forget
// removes a pair at once.
TEST_F(EditWatchTest, PendingSightingsFadeAfterSixtyDays) {
    EditWatch::Pending::note({"there", "their"});
    platform::Clock::setWallTime(platform::Clock::now() + 59 * 86400.0);
    EditWatch::Pending::note({"wait", "weight"});
    EXPECT_TRUE(EditWatch::Pending::seenBefore({"there", "their"}));
    platform::Clock::setWallTime(platform::Clock::now() + 86400.0);
    EditWatch::Pending::note({"loose", "lose"});
    EXPECT_FALSE(EditWatch::Pending::seenBefore({"there", "their"}));
    EXPECT_TRUE(EditWatch::Pending::seenBefore({"wait", "weight"}));
    EditWatch::Pending::forget({"wait", "weight"});
    EXPECT_FALSE(EditWatch::Pending::seenBefore({"wait", "weight"}));
}

TEST_F(EditWatchTest, StoresAreOwnerOnlyAndToleratesBrokenFiles) {
    const std::string pairs = platform::Paths::join(platform::Paths::murmeloDir(), "edit-pairs.json");
    platform::Files::makeDirs(platform::Paths::murmeloDir());
    platform::Files::atomicWrite(pairs, "[not an object");
    EXPECT_FALSE(EditWatch::Pending::seenBefore({"there", "their"}));
    EditWatch::Pending::note({"there", "their"});
    EXPECT_EQ(*platform::Files::mode(pairs), 0600u);
    EditWatch::Mine::noteWord("Zeno");
    EditWatch::Mine::note("b", "a");
    EXPECT_EQ(platform::Files::read(platform::Paths::join(platform::Paths::murmeloDir(), "edit-learned.json")),
              "[\"b\\u001fa\",\"w:zeno\"]");
}

TEST_F(EditWatchTest, SelfTestPasses) {
    testing::internal::CaptureStdout();
    const bool ok = EditWatch::selftest();
    const auto out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok) << out;
    // rfind at position 0 checks that the captured output starts with the PASS line.
    EXPECT_EQ(out.rfind("PASS edit-watch: a misheard name fixed in place is learned at once", 0), 0u);
}
