/*
 * Checks VoiceTaught, which reads lessons that other apps drop into the inbox with
 * QMVoiceDictionary::teach and applies them. Sure lessons join the formatter's substitutions and
 * vocabulary, and waiting ones stay. Decided ones are logged to learned.jsonl beside the inbox,
 * and added words are counted in the name ledger under "taught". Through EditWatch's hooks it
 * shows one note, records usage and posts configChanged. The fixture captures those hooks, seeds a
 * config with one word and three substitutions, and uses settle() to run each look to its end.
 */
#include "dictionary/VoiceTaught.h"

#include "core/Prefs.h"
#include "dictionary/EditWatch.h"
#include "dictionary/QMVoiceFile.h"
#include "dictionary/QMVoiceNames.h"
#include "format/Formatter.h"
#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace murmelo;
namespace fs = std::filesystem;
using Taken = QMVoiceDictionary::Taken;

namespace {

class VoiceTaughtTest : public testing::Test {
protected:
    void SetUp() override {
        // Notes are captured here. TearDown clears this hook only after settle(), so late work
        // still finds it.
        EditWatch::showNote = [this](const std::string& n) { notes.push_back(n); };
        // The usage hook is saved so TearDown can put the original back.
        savedUsage = EditWatch::recordUsage;
        EditWatch::recordUsage = [this](const std::string& id) { usage.push_back(id); };
        token = platform::NotificationCenter::defaultCenter().addObserver(
            EditWatch::configChanged, [this](const platform::Notification& n) { changed.push_back(n.objectText().value_or("")); });
        // Three seeded substitutions; the sig entry, made with its fourth argument true, is the
        // snippet that spellings() leaves out.
        Formatter::update([](FormatterConfig& c) {
            c.vocabulary = {"Anouk"};
            c.substitutions = {Substitution("bram", "Braam"), Substitution("sig", "Best, Ann", false, true),
                               Substitution("siobahn", "Siobhan")};
        });
    }
    void TearDown() override {
        // Settling first lets background steps started by the test finish before the hooks they
        // call are removed.
        settle();
        platform::NotificationCenter::defaultCenter().removeObserver(token);
        EditWatch::showNote = nullptr;
        EditWatch::recordUsage = savedUsage;
    }
    // Let the look's background steps and its hand-backs to the main loop finish.
    static void settle() {
        // Runs a fixed six rounds of flush and drain rather than waiting until idle.
        for (int i = 0; i < 6; ++i) {
            VoiceTaught::flush();
            platform::RunLoop::main().drainPosted();
        }
    }
    static fs::path inbox() { return QMVoiceDictionary::inboxURL(); }
    static Taken teach(const std::string& heard, const std::string& intended, bool sure, const std::string& source = "hollo-mac",
                       std::string id = {}) {
        // Uses hollo-mac as the source and a fresh UUID for each lesson unless the caller gives
        // them.
        return QMVoiceDictionary::teach({heard, intended}, source, sure, inbox(),
                                        id.empty() ? platform::Crypto::uuidString() : id, lessonTime());
    }
    // Now, but at least a millisecond after the lesson before: a look reads the inbox in the order of
    // its file names, which begin with the lesson's millisecond, so two lessons taught within one
    // millisecond (a fast machine) would be read in either order.
    static double lessonTime() {
        static double last = 0;
        // The static keeps rising across every test in the process: two calls at the same clock
        // reading of 100.0 give 100.0 and then 100.002.
        last = std::max(platform::Clock::now(), last + 0.002);
        return last;
    }
    static int files(const fs::path& folder) {
        int n = 0;
        std::error_code ec;
        // A missing folder sets the error, which ends the loop, so the count is 0.
        for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); ++it) ++n;
        return n;
    }

    std::vector<std::string> notes, usage, changed;
    platform::NotificationCenter::Token token = 0;
    std::function<void(const std::string&)> savedUsage;
};

}  // namespace

TEST_F(VoiceTaughtTest, ALookAddsSureWordsSettlesThemCountsThemAndTellsOnce) {
    ASSERT_EQ(teach("jorinda", "Jorinde", true), Taken::sure);
    ASSERT_EQ(teach("anuk", "Anouk", true, "murmelo-mac"), Taken::sure);
    ASSERT_EQ(teach("bram", "Braam", true), Taken::sure);
    ASSERT_EQ(teach("there", "their", false), Taken::waiting);
    VoiceTaught::shared().take();
    settle();

    const auto config = Formatter::load();
    // Three seeded plus two new. bram to Braam was already there, so only jorinda and anuk are
    // appended, in lesson order.
    EXPECT_EQ(config.substitutions.size(), 5u);
    EXPECT_EQ(config.substitutions[3], Substitution("jorinda", "Jorinde"));
    EXPECT_EQ(config.substitutions[4], Substitution("anuk", "Anouk"));
    EXPECT_EQ(config.vocabulary, (std::vector<std::string>{"Anouk", "Jorinde"}));
    // The waiting real-word swap stays in the inbox; the decided ones are settled into the log.
    const auto left = QMVoiceDictionary::pending(inbox());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].taught.heard, "there");
    const auto log = platform::Files::read((inbox().parent_path() / "learned.jsonl").string()).value_or("");
    // Three lines, one per decided lesson, with the bram lesson logged as already present.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3);
    EXPECT_NE(log.find("\"outcome\":\"already\""), std::string::npos);

    const auto ledger = QMVoiceNames::load(QMVoiceNames::ledgerURL());
    ASSERT_TRUE(ledger);
    const auto today = QMVoiceNames::day(platform::Clock::now());
    // The two added lessons' intended words appear lower-cased, with one count each.
    EXPECT_EQ(ledger->sources.at("taught").at(today), (QMVoiceNames::Counts{{"anouk", 1}, {"jorinde", 1}}));

    EXPECT_EQ(notes, (std::vector<std::string>{"Learned in Perfect Hollo: \u201cjorinda\u201d is \u201cJorinde\u201d and 1 more. "
                                               "Remove it in Murmelo, Corrections."}));
    // One note names the first added pair and counts the other; there are two usage records for
    // the two added pairs.
    EXPECT_EQ(usage, (std::vector<std::string>{"dictation.learnedFix", "dictation.learnedFix"}));
    EXPECT_EQ(changed, (std::vector<std::string>{"murmelo.config.changedOutside"}));
}

TEST_F(VoiceTaughtTest, SpellingsComeFromTheCorrectionsBeforeAnyLook) {
    VoiceTaught::shared().take();
    settle();
    const auto s = VoiceTaught::spellings();
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, (std::vector<QMVoiceDictionary::Correction>{{"bram", "Braam"}, {"siobahn", "Siobhan"}}));  // not the snippet
}

TEST_F(VoiceTaughtTest, LearningOffWritesTheMarkerAndReadsNothing) {
    ASSERT_EQ(teach("zenobya", "Zenobia", true), Taken::sure);
    Prefs::setAutoAddToDictionary(false);
    VoiceTaught::shared().take();
    settle();
    // With learning off, the look only writes the marker: the sure lesson stays pending and the
    // three seeded substitutions are unchanged. Turning learning back on removes the marker and
    // applies the lesson.
    EXPECT_TRUE(QMVoiceDictionary::learningIsOff(inbox()));
    EXPECT_EQ(QMVoiceDictionary::pending(inbox()).size(), 1u);
    EXPECT_EQ(Formatter::load().substitutions.size(), 3u);
    Prefs::setAutoAddToDictionary(true);
    VoiceTaught::shared().take();
    settle();
    EXPECT_FALSE(QMVoiceDictionary::learningIsOff(inbox()));
    EXPECT_EQ(Formatter::load().substitutions.size(), 4u);
}

TEST_F(VoiceTaughtTest, AnUnsavedDictionarySettlesNothing) {
    ASSERT_EQ(teach("zenobya", "Zenobia", true), Taken::sure);
    const auto savedUpdate = EditWatch::updateConfig;
    // Changes a scratch copy and never saves it, so the look finds the dictionary unsaved and
    // settles nothing.
    EditWatch::updateConfig = [](const std::function<void(FormatterConfig&)>& change) {
        FormatterConfig scratch = Formatter::load();
        change(scratch);  // decided, but never written
    };
    platform::Log::startCapture();
    VoiceTaught::shared().take();
    settle();
    platform::Log::stopCapture();
    // Restored before the second look, which then saves the lesson and empties the inbox.
    EditWatch::updateConfig = savedUpdate;
    EXPECT_EQ(platform::Log::captured(),
              (std::vector<std::string>{"Murmelo: the dictionary could not be saved; 1 taught word(s) wait"}));
    EXPECT_EQ(QMVoiceDictionary::pending(inbox()).size(), 1u);
    EXPECT_TRUE(notes.empty());
    EXPECT_FALSE(fs::exists(QMVoiceNames::ledgerURL()));
    VoiceTaught::shared().take();  // tried again on the next look
    settle();
    EXPECT_TRUE(QMVoiceDictionary::pending(inbox()).empty());
}

TEST_F(VoiceTaughtTest, ASwapSeenHereAndThereIsAdded) {
    ASSERT_EQ(teach("there", "their", false), Taken::waiting);
    // The same pair noted locally by EditWatch turns the waiting swap into an added one, and that
    // local note is consumed.
    EditWatch::Pending::note({"there", "their"});
    VoiceTaught::shared().take();
    settle();
    EXPECT_EQ(Formatter::load().substitutions.back(), Substitution("there", "their"));
    EXPECT_FALSE(EditWatch::Pending::seenBefore({"there", "their"}));
    EXPECT_TRUE(QMVoiceDictionary::pending(inbox()).empty());
}

TEST_F(VoiceTaughtTest, StartWatchesTheInboxFolder) {
    VoiceTaught::shared().start();
    settle();
    EXPECT_TRUE(fs::is_directory(inbox()));
    // The inbox is created so that only its owner can read, write or enter it.
    EXPECT_EQ(*platform::Files::mode(inbox().string()), 0700u);
    ASSERT_TRUE(VoiceTaught::shared().watching());
    ASSERT_EQ(teach("zenobya", "Zenobia", true), Taken::sure);  // another app drops a record
    // There is no take() here, so the folder watch must start the look; runUntil polls for up to 5
    // seconds and flushes each time.
    const bool learned = platform::RunLoop::main().runUntil(
        [] {
            VoiceTaught::flush();
            return Formatter::load().substitutions.size() == 4;
        },
        5.0);
    EXPECT_TRUE(learned);
    settle();
    // Every inbox file is settled away; the log lives in the parent folder.
    EXPECT_EQ(files(inbox()), 0);
}

TEST_F(VoiceTaughtTest, SelfTestPasses) {
    testing::internal::CaptureStdout();
    const bool ok = VoiceTaught::selftest();
    const auto out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok) << out;
    // The self-test prints exactly one PASS line and nothing else.
    EXPECT_EQ(out, "PASS voice-taught: a word fixed in another product joins once, with the same guards\n");
}
