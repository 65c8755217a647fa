// What the Dictations pane shows and offers, without its view: chips and the no-match message, the
// row's markers and time, the row menu's sections for each kind of row, the statistics rail's rules,
// and re-processing end to end against a stand-in of the person's provider on loopback.
#include "tests/window/WindowFixture.h"

#include "core/Prefs.h"
#include "format/Formatter.h"
#include "input/HoldKey.h"
#include "platform/HttpConfig.h"
#include "polish/Polish.h"
#include "tests/support/StatCount.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/MainLoopWait.h"
#include "window/DictationsModel.h"
#include "window/MurmeloStore.h"

namespace murmelo::test {
namespace {

using namespace DictationsModel;

TEST(DictationsText, ChipsAndTheNoMatchMessage) {
    struct Case {
        std::optional<std::string> app;
        std::optional<std::string> day;
        std::string query;
        std::optional<std::string> appChip;
        std::optional<std::string> dayChip;
        std::string reason;
    };
    // Each case feeds app and day to the chip functions and all three to emptyReason. A query of
    // only white space counts as no query. "elsewhere" reads "nowhere to type". An unknown
    // identifier shows its last dot-separated part capitalised, "Nothere". The filters join in the
    // order app, day, text, and with no filter at all the message is the plain one.
    const Case cases[] = {
        {{}, {}, "", {}, {}, "Nothing in your history matches."},
        {{}, {}, "  \n\t", {}, {}, "Nothing in your history matches."},
        {{}, {}, "invoice", {}, {}, "No dictations containing that text."},
        {"elsewhere", {}, "", "in nowhere to type", {}, "No dictations that went to nowhere to type."},
        {"elsewhere", "Yesterday", "", "in nowhere to type", "on Yesterday",
         "No dictations that went to nowhere to type from Yesterday."},
        {"elsewhere", "Yesterday", " \n", "in nowhere to type", "on Yesterday",
         "No dictations that went to nowhere to type from Yesterday."},
        {{}, "Wednesday, 13 January", "memo", {}, "on Wednesday, 13 January",
         "No dictations from Wednesday, 13 January containing that text."},
        {"com.example.nothere", {}, "", "in Nothere", {}, "No dictations that went to Nothere."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(appChip(c.app), c.appChip);
        EXPECT_EQ(dayChip(c.day), c.dayChip);
        EXPECT_EQ(emptyReason(c.app, c.day, c.query), c.reason);
    }
    // The count reads "shown of total": 2 of 11.
    EXPECT_EQ(countText(2, 11), "2 of 11");
}

TEST(DictationsText, FirstUseNamesTheKeyAndModeInUse) {
    // The first-use message is the instruction for the given mode and key, followed by one fixed
    // sentence.
    EXPECT_EQ(firstUseMessage(TriggerMode::hold, HoldKey::rightOption),
              instruction(TriggerMode::hold, HoldKey::rightOption) +
                  ". What you say is kept here, on this Mac, so a dictation that lands in the wrong place is never lost.");
}

class DictationsRows : public WindowTest {};

TEST_F(DictationsRows, TimeOfARowInTheLocalZone) {
    // 08:05Z shows as 9:05 AM and 14:05+01:00 as 2:05 PM, so the fixture's local zone is one hour
    // ahead of UTC. Fractional seconds and text that is not a time both give an empty label rather
    // than a partial one.
    EXPECT_EQ(timeLabel("2027-01-15T08:05:00Z"), "9:05 AM");
    EXPECT_EQ(timeLabel("2027-01-15T14:05:00+01:00"), "2:05 PM");
    EXPECT_EQ(timeLabel("2027-01-15T08:05:00.5Z"), "");
    EXPECT_EQ(timeLabel("not a time"), "");
}

TEST_F(DictationsRows, MarkersAndShownTextForEachKindOfRow) {
    // Each kind is made by copying an earlier row and changing a few fields. reprocessed, for one,
    // keeps cleaned's raw text and adds an attached version.
    auto plain = row("t1", "Sent.");
    auto cleaned = row("t2", "Sent.");
    cleaned.raw = "sent um";
    auto reprocessed = cleaned;
    reprocessed.edited = "Sent it.";
    reprocessed.editedBy = "Clarity";
    auto reheard = plain;
    reheard.edited = "Sent, heard better.";
    reheard.editedBy = "Heard again by Whisper";
    reheard.heardBy = "Whisper";
    auto cloud = plain;
    cloud.heardBy = "Nemotron";
    cloud.onMac = false;
    cloud.readyIn = 0.6;
    auto blankEdit = cleaned;
    blankEdit.edited = "";
    blankEdit.editedBy = "Clarity";
    auto undelivered = plain;
    undelivered.delivered = false;

    using K = Marker::Kind;
    struct Case {
        const char* name;
        TranscriptEntry e;
        bool original;
        std::string shown;
        std::vector<Marker> markers;
    };
    // With original true, the raw words are shown, and the "Exactly what you said" marker replaces
    // the version marker. A heard-again row has two markers: its version, then a receipt naming
    // the hearer on this Mac. A cloud row gets only a receipt with its ready time, and an
    // undelivered row gets a warning.
    const std::vector<Case> cases = {
        {"plain", plain, false, "Sent.", {}},
        {"cleaned up", cleaned, false, "Sent.", {{K::version, "Cleaned up", "sparkles"}}},
        {"showing what was said", cleaned, true, "sent um", {{K::version, "Exactly what you said", "quote.opening"}}},
        {"re-processed", reprocessed, false, "Sent it.", {{K::version, "Re-processed: Clarity", "wand.and.stars"}}},
        {"re-processed, showing what was said", reprocessed, true, "sent um",
         {{K::version, "Exactly what you said", "quote.opening"}}},
        {"heard again, hearer on this Mac by default", reheard, false, "Sent, heard better.",
         {{K::version, "Heard again by Whisper", "waveform"}, {K::receipt, "Whisper \u00B7 this Mac", "desktopcomputer"}}},
        {"heard in the cloud", cloud, false, "Sent.", {{K::receipt, "Nemotron \u00B7 cloud \u00B7 ready in 0.6 s", "cloud"}}},
        {"an empty attached version is no version", blankEdit, false, "", {{K::version, "Cleaned up", "sparkles"}}},
        {"undelivered", undelivered, false, "Sent.", {{K::warning, "Never delivered, it had nowhere to go", "exclamationmark.triangle"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shownText(c.e, c.original), c.shown);
        EXPECT_EQ(markers(c.e, c.original), c.markers);
    }
}

TEST_F(DictationsRows, TheRowMenuHasItsSectionsForEachKindOfRow) {
    auto plain = row("t1", "Sent.");
    auto cleaned = row("t2", "Sent.");
    cleaned.raw = "sent um";
    auto edited = plain;
    edited.edited = "Sent it.";

    // The items compared against below. The ones with a true third field are the placeholder lines
    // that carry Act::nothing.
    const MenuItem showOriginal{"Show exactly what I said", Act::showOriginal};
    const MenuItem showCleaned{"Show the cleaned-up version", Act::showCleaned};
    const MenuItem copyOriginal{"Copy exactly what I said", Act::copyOriginal};
    const MenuItem nothingChanged{"Cleanup changed nothing here", Act::nothing, true};
    const MenuItem hear{"Hear it again from the recording", Act::rehear};
    const MenuItem reveal{"Show the recording in Finder", Act::reveal};
    const MenuItem tidy{"Re-process: tidy the punctuation", Act::punctuate};
    const MenuItem clarity{"Re-process: rewrite for clarity", Act::clarity};
    const MenuItem needsKey{"Re-processing needs a cloud key", Act::nothing, true};
    const MenuItem remove{"Remove the re-processed version", Act::removeVersion, false, true};

    struct Case {
        const char* name;
        TranscriptEntry e;
        bool original, configured, recording;
        std::vector<std::vector<MenuItem>> sections;
    };
    // The first section offers the original when raw text exists, and "changed nothing" otherwise.
    // A kept recording adds the hear and reveal section. A key gives the two re-process items, and
    // no key gives needsKey. An attached version adds the remove section last.
    const std::vector<Case> cases = {
        {"plain, no key", plain, false, false, false, {{nothingChanged}, {needsKey}}},
        {"plain, a key", plain, false, true, false, {{nothingChanged}, {tidy, clarity}}},
        {"cleaned up", cleaned, false, true, false, {{showOriginal, copyOriginal}, {tidy, clarity}}},
        {"showing what was said", cleaned, true, false, false, {{showCleaned, copyOriginal}, {needsKey}}},
        {"kept recording", plain, false, false, true, {{nothingChanged}, {hear, reveal}, {needsKey}}},
        {"attached version", edited, false, true, true, {{nothingChanged}, {hear, reveal}, {tidy, clarity}, {remove}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(menu(c.e, c.original, c.configured, c.recording), c.sections);
    }
}

TEST_F(DictationsRows, TheRailShowsWhatItsRulesAllow) {
    auto summary = [](int64_t dictations, int64_t words, double minutes, int64_t streak) {
        Transcript::Summary s;
        s.dictations = dictations;
        s.words = words;
        s.minutes = minutes;
        s.streak = streak;
        return s;
    };
    struct Case {
        const char* name;
        Transcript::Summary s;
        std::vector<Stat> stats;
    };
    // Minutes below 1, including 0, 0.5 and NaN, read "under 1". 59.9 minutes is cut to 59, and
    // digits are never grouped. The rate 17970 / 59.9 = 300 is shown, but 301 per minute is
    // hidden, and so is half a minute's 200. A streak of 0 is left out, 1 reads "day" and 2 reads
    // "day streak".
    const std::vector<Case> cases = {
        {"empty history", summary(0, 0, 0, 0), {{"0", "dictations"}, {"under 1", "minutes spoken"}, {"0", "words"}}},
        {"0.99 minutes", summary(3, 40, 0.99, 1),
         {{"3", "dictations"}, {"under 1", "minutes spoken"}, {"40", "words"}, {"40", "words per minute"}, {"1", "day"}}},
        {"59.9 minutes, no grouping of digits", summary(12000, 17970, 59.9, 2),
         {{"12000", "dictations"}, {"59", "minutes spoken"}, {"17970", "words"}, {"300", "words per minute"}, {"2", "day streak"}}},
        {"301 words per minute is hidden", summary(1, 301, 1, 0), {{"1", "dictations"}, {"1", "minutes spoken"}, {"301", "words"}}},
        {"half a minute gives no rate", summary(1, 100, 0.5, 0), {{"1", "dictations"}, {"under 1", "minutes spoken"}, {"100", "words"}}},
        {"not a number", summary(1, 1, std::nan(""), 0), {{"1", "dictations"}, {"under 1", "minutes spoken"}, {"1", "words"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rail(c.s), c.stats);
    }
}

TEST_F(DictationsRows, AStreakGoesOnFromYesterdayAndEndsAtAGap) {
    // From the fixture's kNow, the 14th and 13th make a streak of 2, and the gap before the 11th
    // ends it. The row whose time is garbage still counts among the 4 dictations.
    const std::vector<TranscriptEntry> rows = {row("2027-01-14T10:00:00Z", "yesterday"), row("2027-01-13T10:00:00Z", "before"),
                                               row("2027-01-11T10:00:00Z", "after a gap"), row("garbage", "no day")};
    const auto s = Transcript::summary(rows, kNow, Transcript::Calendar::current());
    const auto stats = rail(s);
    ASSERT_EQ(stats.size(), 4u);
    EXPECT_EQ(stats.back(), (Stat{"2", "day streak"}));
    EXPECT_EQ(stats[0], (Stat{"4", "dictations"}));
}

TEST(CopyBadge, OnlyTheLatestCopysTimerClearsIt) {
    CopyBadge badge;
    // Each copy returns its own token, and only the latest one clears the badge. Expiring the
    // older token is refused and leaves "b" showing.
    const auto first = badge.copied("a");
    const auto second = badge.copied("b");
    EXPECT_FALSE(badge.expire(first));
    EXPECT_EQ(badge.row(), "b");
    EXPECT_TRUE(badge.expire(second));
    EXPECT_FALSE(badge.row());
}

// ---- re-processing against the person's provider, stood in for on loopback ----

std::string anthropicText(const std::string& text) {
    // Builds a provider reply whose content is one text block carrying the given text.
    return nlohmann::json{{"content", {{{"type", "text"}, {"text", text}}}}}.dump();
}

class Reprocessing : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        platform::HttpConfig::reset();
        ASSERT_TRUE(platform::HttpConfig::setBaseAddress(platform::HttpConfig::Service::anthropic, server.url()));
        ASSERT_TRUE(Polish::save({"anthropic", "sk-test-key", "model-x"}));
        said = row("2027-01-15T07:00:00Z", "we ship on thursday the memo goes out friday", "com.apple.mail");
        // The later row is written first, so said is entry 1 in the store. The index check in
        // AnAcceptedAnswerAttachesAVersionAndCountsOnce relies on this order.
        writeHistory({row("2027-01-15T07:30:00Z", "a later row"), said});
        store = MurmeloStore::make();
        store->reload();
    }
    void TearDown() override {
        server.release();
        platform::HttpConfig::reset();
        WindowTest::TearDown();
    }
    // Runs one re-process to its end on the main loop; whether a version was attached.
    std::optional<bool> run(Reprocess mode, const TranscriptEntry& entry) {
        std::optional<bool> attached;
        // Starts the pass and drains the main loop until the callback fires, for at most 30. The
        // result stays empty if the callback never came.
        reprocess(store, entry, mode, [&](bool a) { attached = a; });
        EXPECT_TRUE(drainUntil([&] { return attached.has_value(); }, 30));
        return attached;
    }
    std::optional<TranscriptEntry> stored(const std::string& t) {
        for (const auto& e : Transcript::all())
            if (e.t == t) return e;
        return std::nullopt;
    }
    LoopbackServer server;
    TranscriptEntry said;
    std::shared_ptr<MurmeloStore> store;
};

TEST_F(Reprocessing, AnAcceptedAnswerAttachesAVersionAndCountsOnce) {
    // Learning is off, so attaching a version adds no dictionary entries here.
    Prefs::setAutoAddToDictionary(false);
    struct Case {
        Reprocess mode;
        const char* path;
        std::string answer;
        const char* by;
    };
    const Case cases[] = {
        {Reprocess::punctuate, "/v1/messages", "We ship on Thursday. The memo goes out Friday.", "Punctuation"},
        {Reprocess::clarity, "/v1/messages", "We ship Thursday, and the memo goes out on Friday.", "Clarity"},
    };
    int64_t events = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.by);
        // Both modes go to the same path. The delivered text stays as it was, the answer becomes
        // the attached version under its mode's label, and the counter rises by one per run.
        server.on(c.path, LoopbackServer::Answer::ok(anthropicText(c.answer)));
        EXPECT_EQ(run(c.mode, said), true);
        const auto kept = stored(said.t);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->text, said.text) << "what was delivered stays as it was";
        EXPECT_EQ(kept->edited, c.answer);
        EXPECT_EQ(kept->editedBy, c.by);
        EXPECT_EQ(statCount("history.reprocessed"), ++events);
        EXPECT_EQ(store->entries()[1].edited, c.answer) << "the store reloaded";
        EXPECT_FALSE(stored("2027-01-15T07:30:00Z")->edited);
    }
}

TEST_F(Reprocessing, NoAnswerWritesNothing) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    auto answer = [this](std::string text) {
        return [this, text] { server.on("/v1/messages", LoopbackServer::Answer::ok(anthropicText(text))); };
    };
    const Case cases[] = {
        {"empty", answer("")},
        {"only white space", answer(" \n\t ")},
        {"a refusal", answer("I'm sorry, but I can't help with that request.")},
        {"a server error", [this] { server.on("/v1/messages", LoopbackServer::Answer::withStatus(500, "{}")); }},
        {"no provider", [] { Polish::clearConfig(); }},
    };
    // A version already attached must survive an answer that brings nothing.
    ASSERT_TRUE(Transcript::attachEdit(said.t, said.text, "An earlier version.", "Clarity"));
    const auto before = platform::Files::read(Transcript::url());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        EXPECT_EQ(run(Reprocess::punctuate, said), false);
        EXPECT_EQ(platform::Files::read(Transcript::url()), before);
        EXPECT_EQ(statCount("history.reprocessed"), 0);
    }
}

TEST_F(Reprocessing, AnAnswerThatComesTooLateWritesNothing) {
    server.on("/v1/messages", LoopbackServer::Answer::neverAnswers());
    std::optional<bool> attached;
    reprocess(store, said, Reprocess::punctuate, [&](bool a) { attached = a; });
    // The pass waits on the clock: 6 s pass on it, never on the wall.
    EXPECT_TRUE(drainUntil(
        [&] {
            platform::Clock::advance(0.5);
            return attached.has_value();
        },
        30));
    EXPECT_EQ(attached, false);
    EXPECT_FALSE(stored(said.t)->edited);
}

TEST_F(Reprocessing, AnAttachedVersionTeachesTheDictionaryOnlyWhileLearningIsOn) {
    const auto katrin = row("2027-01-15T06:00:00Z", "Please call Katrin today.");
    for (const bool learning : {false, true}) {
        SCOPED_TRACE(learning ? "learning on" : "learning off");
        writeHistory({katrin});
        store->reload();
        Prefs::setAutoAddToDictionary(learning);
        // Applies an answer that differs from the row in one word. With learning on, that pair
        // becomes the single substitution, and the store's config matches what was saved. With
        // learning off, nothing is added.
        EXPECT_TRUE(applyReprocessed(store.get(), katrin, Reprocess::clarity, std::string("Please call Katrien today.")));
        const auto subs = Formatter::load().substitutions;
        EXPECT_EQ(subs.size(), learning ? 1u : 0u);
        if (learning) {
            EXPECT_EQ(subs[0].heard, "Katrin");
            EXPECT_EQ(subs[0].intended, "Katrien");
            EXPECT_EQ(store->config().substitutions, subs);
        }
    }
    // The counter is 1 across both runs because only the learning run saved the dictionary.
    EXPECT_EQ(statCount("dictionary.edited"), 1) << "saved only when learning added something";
}

TEST_F(Reprocessing, ARowThatWentMeanwhileGetsNothingAndCountsNothing) {
    // The history is rewritten without said before the pass runs. The answer arrives, but with no
    // row to attach it to, the pass reports false, nothing is counted, and the reload shows the
    // one remaining row.
    writeHistory({row("2027-01-15T07:30:00Z", "a later row")});
    server.on("/v1/messages", LoopbackServer::Answer::ok(anthropicText("We ship on Thursday. The memo goes out Friday.")));
    EXPECT_EQ(run(Reprocess::punctuate, said), false);
    EXPECT_EQ(statCount("history.reprocessed"), 0);
    EXPECT_EQ(store->entries().size(), 1u) << "the reload shows what the file holds";
}

}  // namespace
}  // namespace murmelo::test
