// The typing-assistance controller on the virtual desktop and clock: watching the app in front, the
// tick, a proofread fix asked of the scripted AI plans and written into a Messages-like field
// (accessibility writes) or a Slack-like field (typed writes), every way a fix is dropped, and the
// orb's waiting mark.
#include "tests/typing/typeassist/TypeAssistDesk.h"

#include "delivery/Injector.h"
#include "platform/NotificationCenter.h"
#include "typing/MurmeloOrb.h"
#include "typing/SuggestionHistory.h"

using namespace murmelo;
using namespace murmelo::test;
using platform::AX::Element;

namespace {

// The typo sentence is 23 characters, which is the "characters" value the log lines report; the
// fix adds one letter.
constexpr const char* typo = "I will se you tomorrow.";
constexpr const char* fixed = "I will see you tomorrow.";

// Adds to the shared desk a helper that focuses a field, types the typo sentence and waits for the
// scripted answer to be judged.
class TypeAssistController : public TypeAssistDesk {
public:
    // The person types the sentence with the typo in `pid`'s field and pauses; the AI plans answer
    // `reply`. Leaves the clock right after the answer was judged.
    Element typeSentence(pid_t pid, Script reply, const std::string& start = "") {
        // The reply is queued before anything is typed so the first proofread request consumes it.
        scripts.push_back(std::move(reply));
        auto el = focus(pid, start);
        // Started after focus so the controller's first tick already sees the focused field.
        ta->start();
        type(el, typo);
        pass(1.5);  // the pause that finishes the sentence at the end of the field
        return el;
    }
};

}  // namespace

TEST_F(TypeAssistController, AFixIsWrittenIntoAMessagesField) {
    const auto el = typeSentence(messages, {fixed});
    // One more second lets the tick that follows the judged answer write the fix into the field.
    pass(1);
    EXPECT_EQ(textOf(el), fixed);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].task, "proofread");
    EXPECT_EQ(asked[0].text, typo);
    EXPECT_EQ(timeouts[0], TypeAssist::proofreadTimeout);
    const auto l = lines();
    ASSERT_EQ(l.size(), 1u) << platform::Files::read(log).value_or("");
    EXPECT_EQ(l[0]["code"], "applied");
    EXPECT_EQ(l[0]["app"], "messages");
    // 23 is the length of the typo sentence that was sent, not of the 24-character fix.
    EXPECT_EQ(l[0]["characters"], 23);
    EXPECT_EQ(l[0]["seat"], "claude");
    EXPECT_EQ(l[0]["how"], "selected-text");
    EXPECT_TRUE(l[0].contains("ms"));
    EXPECT_EQ(count("typeassist.fixed"), 1);
    ASSERT_TRUE(ta->card.content());
    // The card names the changed word and its replacement.
    EXPECT_EQ(*ta->card.content(), TypeAssistCard::Content::fixed("Fixed: se → see"));
    ASSERT_TRUE(ta->lastFix);
    // lastFix keeps the text that was sent.
    EXPECT_EQ(ta->lastFix->sent, typo);
}

// In the typed-write app the fix goes in as keystrokes, and the controller's writing flag covers
// that whole time.
TEST_F(TypeAssistController, ATypedFixInSlackPausesTheTicksWhileItsKeysGoIn) {
    scripts.push_back({fixed});
    const auto el = focus(slack);
    ta->start();
    type(el, typo);
    // Step until the write starts; while its keys go in, a tick reads nothing.
    bool sawWriting = false;
    // At most 40 steps of 0.05 s, two seconds of clock, and it stops once the fix is fully in.
    for (int i = 0; i < 40 && textOf(el) != fixed; ++i) {
        platform::Clock::advance(0.05);
        if (ta->writing) {
            sawWriting = true;
            // The AX call count before and after a manual tick is equal only if that tick read
            // nothing while keys were going in.
            const auto reads = platform::AX::calls().size();
            ta->tick();
            EXPECT_EQ(platform::AX::calls().size(), reads) << "a tick while writing reads the field";
        }
        // Runs posted work after each clock step so the request, answer and keystrokes progress.
        settle();
    }
    pass(1);
    EXPECT_TRUE(sawWriting);
    EXPECT_FALSE(ta->writing);
    EXPECT_EQ(textOf(el), fixed);
    const auto l = lines();
    ASSERT_EQ(l.size(), 1u) << platform::Files::read(log).value_or("");
    EXPECT_EQ(l[0]["code"], "applied");
    EXPECT_EQ(l[0]["app"], "slack");
    EXPECT_EQ(l[0]["how"], "typed");
    EXPECT_EQ(count("typeassist.fixed"), 1);
}

// Answers the AI plans may give, and what comes of them: nothing is written for any.
TEST_F(TypeAssistController, AnswersThatAreNotWritten) {
    // seat tells whether the log line names the seat: answers that never arrived have none,
    // answers that came back and were judged do.
    struct Case {
        const char* name;
        Script reply;
        const char* code;
        bool seat;
    };
    // The first four are seat failures with no text and log "no-answer"; a reply equal but for
    // surrounding blanks and a lower-case first letter is "unchanged"; rewording, an inner line
    // break, empty and blank replies all log "guard".
    const Case cases[] = {
        {"server error", {std::nullopt, "", {Seats::Failure::Kind::server, 500}}, "no-answer", false},
        {"signed out", {std::nullopt, "", {Seats::Failure::Kind::signedOut}}, "no-answer", false},
        {"limit", {std::nullopt, "", {Seats::Failure::Kind::limit}}, "no-answer", false},
        {"offline", {std::nullopt, "", {Seats::Failure::Kind::offline}}, "no-answer", false},
        {"same but for blanks and a small first letter", {"  i will se you tomorrow.\n"}, "unchanged", true},
        {"reworded", {"Tomorrow I will see you."}, "guard", true},
        {"a line break inside", {"I will see\n\nyou tomorrow."}, "guard", true},
        {"empty", {""}, "guard", true},
        {"blank", {" \n "}, "guard", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // TearDown then SetUp gives each case a fresh desk, log and controller, so lines() holds
        // only this case's line.
        TearDown();
        SetUp();
        const auto el = typeSentence(messages, c.reply);
        // Two seconds is enough for a tick to have written anything it was going to write.
        pass(2);
        EXPECT_EQ(textOf(el), typo);
        const auto l = lines();
        ASSERT_EQ(l.size(), 1u) << platform::Files::read(log).value_or("");
        EXPECT_EQ(l[0]["code"], c.code);
        EXPECT_EQ(l[0]["app"], "messages");
        EXPECT_EQ(l[0]["characters"], 23);
        EXPECT_TRUE(l[0].contains("ms"));
        EXPECT_EQ(l[0].contains("seat"), c.seat);
        EXPECT_FALSE(ta->pendingFix);
        // Whatever the answer, the proofread state is closed and no fix waits.
        EXPECT_FALSE(ta->st.proofing) << "the proofread is closed";
        EXPECT_FALSE(ta->card.isShown);
    }
}

TEST_F(TypeAssistController, AnAnswerPastTheTimeLimitIsNoAnswerAndTheSentenceIsNotAskedAgain) {
    // The fourth script field delays the reply by 12 s, past the proofread time limit.
    const auto el = typeSentence(messages, {fixed, "claude", {}, 12});
    ASSERT_EQ(asked.size(), 1u);
    pass(11);
    const auto l = lines();
    ASSERT_EQ(l.size(), 1u) << platform::Files::read(log).value_or("");
    EXPECT_EQ(l[0]["code"], "no-answer");
    // The ms window puts the cut about 10 s after asking, well before the 12 s reply would land.
    EXPECT_GE(l[0]["ms"].get<int64_t>(), 10000);
    EXPECT_LT(l[0]["ms"].get<int64_t>(), 10400);
    // Five more seconds with the same text in the field still ask nothing, so a sentence that
    // timed out is not asked again.
    pass(5);
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(textOf(el), typo);
}

TEST_F(TypeAssistController, ProofreadingClosedForTheAccountAsksNothing) {
    // An account reply with proofread set to false closes proofreading: the log gets a single
    // "closed" line with no ms, since no request was sent.
    server.on("/v1/whoami", LoopbackServer::Answer::ok(R"({"ok":true,"email":"a@b.c","proofread":false})"));
    const auto el = typeSentence(messages, {fixed});
    pass(1);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(codes(), std::vector<std::string>{"closed"});
    EXPECT_FALSE(lines()[0].contains("ms"));
    EXPECT_EQ(textOf(el), typo);
}

// What happens between the answer and the write; each leaves the person's text as it is.
TEST_F(TypeAssistController, AFixWaitingForItsWriteIsDropped) {
    struct Case {
        const char* name;
        // meanwhile runs after the answer is judged into pendingFix and before any tick writes it.
        std::function<void(TypeAssistController&, const Element&)> meanwhile;
        const char* code;
    };
    // Each case changes one thing the write depends on: the link, a keystroke stream past the
    // deadline, the pending fix's field key, the dictation quiet time, the sentence's end, and
    // text that reaches its old value without being typed.
    const Case cases[] = {
        {"the link drops: stale",
         [](TypeAssistController& t, const Element&) { t.connected = false; }, "stale"},
        {"the person keeps typing past the deadline: late",
         [](TypeAssistController& t, const Element& el) { t.type(el, " and then we all went home", 1, false); }, "late"},
        {"the decision step follows another field: other-field",
         [](TypeAssistController& t, const Element&) { t.ta->pendingFix->field = "1:999"; }, "other-field"},
        {"the quiet after a dictation: dictated",
         [](TypeAssistController& t, const Element&) { t.ta->st.quietUntil = platform::Clock::uptime() + 2; }, "dictated"},
        {"the sentence's end deleted: no-swap",
         [](TypeAssistController&, const Element& el) {
             // The sentence no longer ends where the fix expects, so there is nothing to swap and
             // the log says "no-swap".
             platform::AX::Script::setValue(el, "I will se you tomor");
         },
         "no-swap"},
        {"the sentence's end pasted back: not-typed",
         [](TypeAssistController&, const Element& el) {
             // The field goes short and 0.3 s later back to the exact typo; the final text
             // matches, yet it was not typed, which logs "not-typed".
             platform::AX::Script::setValue(el, "I will ");
             pass(0.3);
             platform::AX::Script::setValue(el, typo);
         },
         "not-typed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        scripts.push_back({fixed});
        const auto el = focus(messages);
        ta->start();
        type(el, typo);
        // Stop as soon as the answer is judged, before a tick could write it.
        for (int i = 0; i < 40 && !ta->pendingFix; ++i) {
            platform::Clock::advance(0.05);
            settle();
        }
        ASSERT_TRUE(ta->pendingFix);
        // The fixed count taken here must be unchanged after the drop, proving nothing was counted
        // as applied.
        const auto fixes = count("typeassist.fixed");
        c.meanwhile(*this, el);
        // Six seconds covers every deadline, so each case has settled its fix one way or the
        // other.
        pass(6);
        EXPECT_NE(textOf(el), fixed);
        // The first line is the fix's; the text left may be proofread again later.
        const auto l = lines();
        ASSERT_GE(l.size(), 1u) << platform::Files::read(log).value_or("");
        EXPECT_EQ(l[0]["code"], c.code);
        EXPECT_EQ(l[0]["seat"], "claude");
        EXPECT_TRUE(l[0].contains("ms"));
        EXPECT_FALSE(ta->st.proofing);
        EXPECT_EQ(count("typeassist.fixed"), fixes);
    }
}

TEST_F(TypeAssistController, ASelectionKeepsTheFixFromBeingWritten) {
    scripts.push_back({fixed});
    const auto el = focus(messages);
    ta->start();
    type(el, typo);
    for (int i = 0; i < 40 && !ta->pendingFix; ++i) {
        platform::Clock::advance(0.05);
        settle();
    }
    ASSERT_TRUE(ta->pendingFix);
    // Offset 17 with length 6 ends at character 23, the end of the sentence.
    platform::AX::Script::setSelection(el, {17, 6});  // the last word, "orrow."
    pass(2);
    EXPECT_EQ(textOf(el), typo) << "nothing is written over a selection";
    // The fix is neither written nor dropped while the selection stands; it keeps waiting.
    EXPECT_TRUE(ta->pendingFix);
    EXPECT_TRUE(lines().empty()) << "a waiting fix logs nothing";
    // Past its deadline with the selection still there: dropped, never written.
    pass(4);
    EXPECT_EQ(textOf(el), typo);
    EXPECT_FALSE(ta->pendingFix);
    // The fix kept waiting until its deadline and was then logged once as "late".
    EXPECT_EQ(codes(), std::vector<std::string>{"late"});
}

TEST_F(TypeAssistController, AnswersArrivingAfterTheEpochMovedAreStale) {
    struct Case {
        const char* name;
        std::function<void(TypeAssistController&, pid_t)> meanwhile;
    };
    const Case cases[] = {
        {"another field", [](TypeAssistController& t, pid_t pid) { t.focus(pid, "Other"); }},
        {"a dictation lands",
         [](TypeAssistController&, pid_t) { platform::NotificationCenter::defaultCenter().post(Injector::inserted); }},
        {"a setting changes", [](TypeAssistController&, pid_t) { TypeAssistPrefs::setStyle("warm"); }},
        {"the app quits", [](TypeAssistController&, pid_t pid) { platform::RunningApps::terminate(pid); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // The 2 s reply delay leaves room for meanwhile to move the epoch before the answer
        // arrives.
        const auto el = typeSentence(messages, {fixed, "claude", {}, 2});
        ASSERT_EQ(asked.size(), 1u);
        c.meanwhile(*this, messages);
        // Three seconds lets the delayed answer arrive and be judged against the moved epoch.
        pass(3);
        EXPECT_EQ(textOf(el), typo);
        const auto l = lines();
        ASSERT_FALSE(l.empty()) << platform::Files::read(log).value_or("");
        EXPECT_EQ(l[0]["code"], "stale");
        // ms is present because the staleness was found after an answer came back.
        EXPECT_TRUE(l[0].contains("ms")) << "after the answer";
        EXPECT_FALSE(ta->pendingFix);
    }
}

// Here the epoch moves after the tick queues the request but before it runs, so nothing is sent at
// all.
TEST_F(TypeAssistController, ARequestOverTakenBeforeItIsSentIsStale) {
    scripts.push_back({fixed});
    const auto el = focus(messages);
    ta->start();
    type(el, typo);
    // Step the clock alone until the tick asks; the request has not run yet.
    for (int i = 0; i < 40 && !ta->st.proofing; ++i) platform::Clock::advance(0.05);
    ASSERT_TRUE(ta->st.proofing);
    ASSERT_TRUE(ta->proofTask);
    // Dropping the link before the queued request runs is what makes it stale before sending.
    connected = false;
    pass(1);
    EXPECT_TRUE(asked.empty());
    const auto l = lines();
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0]["code"], "stale");
    EXPECT_FALSE(l[0].contains("ms")) << "before sending";
    EXPECT_FALSE(ta->st.proofing);
    EXPECT_EQ(textOf(el), typo);
}

TEST_F(TypeAssistController, AWriteTheAppRefusesOrStopsPartWay) {
    struct Case {
        const char* name;
        platform::AX::WritePolicy policy;
        const char* code;
        std::optional<std::string> note;
    };
    // A refused write logs "write-refused" and shows no card; a write that stops part way logs
    // "write-unknown" and shows the stopped-fix note.
    const Case cases[] = {
        {"refused", {.mode = platform::AX::WritePolicy::Mode::refuses}, "write-refused", std::nullopt},
        {"part way", {.mode = platform::AX::WritePolicy::Mode::partly}, "write-unknown", TypeAssist::fixStoppedNote},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        platform::AX::Script::setWritePolicy(messages, c.policy);
        typeSentence(messages, {fixed});
        pass(1);
        const auto l = lines();
        ASSERT_GE(l.size(), 1u) << platform::Files::read(log).value_or("");
        EXPECT_EQ(l[0]["code"], c.code);
        EXPECT_EQ(l[0]["seat"], "claude");
        // No "how" is logged because no write finished.
        EXPECT_FALSE(l[0].contains("how"));
        EXPECT_EQ(count("typeassist.fixed"), 0);
        // lastFix stays empty, so a fix that did not fully go in is not recorded as applied.
        EXPECT_FALSE(ta->lastFix);
        if (c.note) {
            ASSERT_TRUE(ta->card.content());
            EXPECT_EQ(*ta->card.content(), TypeAssistCard::Content::note(*c.note));
        } else {
            EXPECT_FALSE(ta->card.isShown);
        }
    }
}

TEST_F(TypeAssistController, AFixWrittenWhileAnOfferShowsLeavesTheCard) {
    scripts.push_back({fixed});
    const auto el = focus(messages);
    ta->start();
    type(el, typo);
    for (int i = 0; i < 40 && !ta->pendingFix; ++i) {
        platform::Clock::advance(0.05);
        settle();
    }
    ASSERT_TRUE(ta->pendingFix);
    // An offer is set and shown on the card before the pending fix is written.
    ta->offer = TypeAssist::Offer{"Hi", "Hello", "x", "claude"};
    TypeAssistCard::Offer shown;
    shown.pieces = {{"Hello", true}};
    ta->card.showOffer(shown, std::nullopt);
    const auto before = ta->card.content();
    pass(2);
    EXPECT_EQ(textOf(el), fixed);
    EXPECT_EQ(codes(), std::vector<std::string>{"applied"});
    EXPECT_EQ(count("typeassist.fixed"), 1);
    // The write goes in but leaves the shown offer's card as it was, and lastFix is not set while
    // an offer shows.
    EXPECT_EQ(ta->card.content(), before);
    EXPECT_FALSE(ta->lastFix);
}

TEST_F(TypeAssistController, WatchingFollowsTheAppInFront) {
    focus(messages, "Hi");
    ta->start();
    ASSERT_TRUE(ta->watching());
    // Kept to show the Slack switch reuses the same timer and the unwatched app unschedules it.
    const auto timer = ta->timer;
    ta->card.showNote("a note", std::nullopt);
    // Messages to Slack, both watched: the same timer; the first tick there clears the card.
    focus(slack, "Yo");
    // 0.4 s is long enough for at least one tick to run after the switch.
    pass(0.4);
    EXPECT_EQ(ta->timer, timer);
    EXPECT_FALSE(ta->card.isShown);
    // To an unwatched app: the timer stops, the card hides, the fix and offer are forgotten.
    ta->card.showNote("a note", std::nullopt);
    ta->lastFix = TypeAssist::LastFix{"a", "b", "c"};
    ta->offer = TypeAssist::Offer{"a", "b", "c", "d"};
    // Leaving a watched app must raise the epoch so answers already on their way are judged stale.
    const auto epoch = ta->epoch;
    focus(notes, "Notes");
    pass(0.4);
    EXPECT_FALSE(ta->watching());
    EXPECT_FALSE(platform::RunLoop::main().isScheduled(timer));
    EXPECT_FALSE(ta->card.isShown);
    EXPECT_FALSE(ta->lastFix);
    EXPECT_FALSE(ta->offer);
    EXPECT_FALSE(ta->field);
    EXPECT_GT(ta->epoch, epoch);
    // Back again: a fresh timer.
    focus(messages, "Hi");
    pass(0.4);
    EXPECT_TRUE(ta->watching());
}

TEST_F(TypeAssistController, WithTheLinkDownNoTimerRunsAndTheLinkIsAskedAtMostOncePerMinute) {
    connected = false;
    focus(messages, "Hi");
    // Moving the uptime on first means the once-per-minute limit is not already in force from
    // process start.
    platform::Clock::advance(100);  // uptime well past the first minute
    ta->start();
    EXPECT_FALSE(ta->watching());
    // start asks the link once and, finding it down, starts no timer.
    EXPECT_EQ(linkRefreshes, 1);
    // Five refreshes 10 s apart span 50 s since the first ask, so none of them asks again.
    for (int i = 0; i < 5; ++i) {
        ta->refresh();
        platform::Clock::advance(10);
    }
    EXPECT_EQ(linkRefreshes, 1) << "within 60 s";
    // 50 s plus 11 s puts the next refresh 61 s after the first ask, past the minute, so it asks a
    // second time.
    platform::Clock::advance(11);
    ta->refresh();
    EXPECT_EQ(linkRefreshes, 2);
    // Both switches off: never asked.
    platform::Defaults::standard().set(TypeAssistPrefs::autoKey, platform::DefaultsValue::boolean(false));
    // A full minute has passed, yet with the switches off the refresh does not ask the link.
    platform::Clock::advance(61);
    ta->refresh();
    EXPECT_EQ(linkRefreshes, 2);
    // The link comes up: its notice starts watching.
    platform::Defaults::standard().set(TypeAssistPrefs::autoKey, platform::DefaultsValue::boolean(true));
    connected = true;
    // The link's change notice, not a refresh, is what starts watching once it is up.
    platform::NotificationCenter::defaultCenter().post(DirUvoreVovi::changed);
    settle();
    EXPECT_TRUE(ta->watching());
}

TEST_F(TypeAssistController, AnEditWatchNoteGoesBesideTheFocusedField) {
    focus(messages, "Hi");
    // The note is placed on the card and shown beside the field that has focus.
    ta->showNote("Learned: Zanele");
    ASSERT_TRUE(ta->card.content());
    EXPECT_EQ(*ta->card.content(), TypeAssistCard::Content::note("Learned: Zanele"));
    EXPECT_TRUE(ta->card.isShown);
}

TEST_F(TypeAssistController, TheOrbWaitsForTheNewestUnusedSuggestion) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, bool>> entries;  // age in seconds and used, newest first
        bool waits;
    };
    // The 899 and 900 s rows set the limit: an unused suggestion keeps the orb waiting only while
    // it is younger than 900 s, and only the newest entry decides.
    const Case cases[] = {
        {"no saved suggestion", {}, false},
        {"newest 899 s old", {{899, false}}, true},
        {"newest 900 s old", {{900, false}}, false},
        {"newest used, an older one not", {{10, true}, {20, false}}, false},
        {"newest unused, an older one used", {{10, false}, {20, true}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& history = SuggestionHistory::shared();
        // Removing the file and rebuilding the shared history leaves each case with only its own
        // entries.
        platform::Files::remove(history.url());
        history = SuggestionHistory(history.url());
        const double now = platform::Clock::now();
        // Entries are added oldest first, so the row listed first is the newest in the history.
        for (auto it = c.entries.rbegin(); it != c.entries.rend(); ++it)
            history.add(SuggestionEntry::make(now - it->first, "messages", "claude", "a" + std::to_string(it->first),
                                              "b", "", it->second));
        // The orb is set to the opposite of the expected state, so the assertion shows
        // updateWaiting set it.
        MurmeloOrb::shared().setWaiting(!c.waits);
        ta->updateWaiting();
        EXPECT_EQ(MurmeloOrb::shared().state().waiting, c.waits);
    }
}
