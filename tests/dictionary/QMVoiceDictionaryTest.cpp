/*
 * Exercises the voice dictionary against the home folder from platform::Paths::home(): applying
 * corrections to text, reading a dictionary file that may hold malformed entries, and teaching
 * lessons into an inbox folder that holds one JSON record per lesson. It also covers judging when
 * lessons are sure, the inbox's cap, the on/off switch, the junk sweep and the settling log. teach
 * writes records into the inbox, pending and files list them back, read merges sure ones into the
 * file's words, and settle removes a record and appends it to a log beside the inbox. Each teach
 * call is handed its id and time, so most tests pin the time at kNow and can predict record names.
 */
#include "dictionary/QMVoiceDictionary.h"

#include "dictionary/QMVoiceFile.h"
#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Paths.h"

#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

using namespace murmelo;
namespace fs = std::filesystem;
using C = QMVoiceDictionary::Correction;
using Taken = QMVoiceDictionary::Taken;
using T = QMVoiceDictionary::Taught;

namespace {
// In seconds; records are named in milliseconds, so this time gives the name prefix
// "1800000000000-" checked below (1,800,000,000 × 1000 is thirteen digits, plus a dash).
constexpr double kNow = 1'800'000'000.0;
fs::path home() { return fs::path(platform::Paths::home()); }
// The learning-off marker and the learned.jsonl log live in this folder's parent, the voice
// folder.
fs::path inbox() { return home() / ".murmelo" / "voice" / "taught"; }
std::string uuid() { return platform::Crypto::uuidString(); }

// Counts every entry, including dot files and non-JSON files; the error-code overload makes a
// missing folder count as 0 instead of throwing, which matters when no lesson has created the
// inbox yet.
int fileCount(const fs::path& folder) {
    int n = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); ++it) ++n;
    return n;
}

// Plants a record with the same six keys teach writes, so tests can choose the file name, time and
// sureness directly and bypass teach's rules; the ASSERT inside a void helper ends only this
// helper, not the calling test.
void writeRecord(const fs::path& folder, const std::string& name, const T& t) {
    nlohmann::json j{{"heard", t.heard}, {"intended", t.intended}, {"source", t.source},
                     {"at", t.at},       {"id", t.id},             {"sure", t.sure}};
    ASSERT_TRUE(QMVoiceFile::write(j.dump(), folder / name));
}
}  // namespace

// One table row: applying corrections to text must yield want; the optional third Correction field
// is the match-case flag.
struct CorrectCase {
    const char* name;
    const char* text;
    std::vector<C> corrections;
    const char* want;
};
// Prints only the case name, so a failing row is reported by name rather than by its fields.
void PrintTo(const CorrectCase& c, std::ostream* os) { *os << c.name; }

class CorrectTable : public testing::TestWithParam<CorrectCase> {};

TEST_P(CorrectTable, Corrects) {
    const auto& c = GetParam();
    EXPECT_EQ(QMVoiceDictionary::correct(c.text, c.corrections), c.want) << c.name;
}

// The rows pin down the matching rules: longer heard phrases win over their prefixes, only whole
// words match, matching ignores case unless the correction's flag is set, replaced text is not
// matched again, a letter such as é directly before a word stops the match, pattern characters are
// literal, multi-unit emoji don't shift positions, and an empty heard entry is skipped.
INSTANTIATE_TEST_SUITE_P(
    Cases, CorrectTable,
    testing::Values(
        CorrectCase{"longest first", "the bill of sale and the bill", {{"bill", "invoice"}, {"bill of sale", "deed"}},
                    "the deed and the invoice"},
        CorrectCase{"whole words", "billing bills bill", {{"bill", "invoice"}}, "billing bills invoice"},
        CorrectCase{"any case", "ASK KATRIN, katrin!", {{"katrin", "Katrien"}}, "ASK Katrien, Katrien!"},
        CorrectCase{"match case", "Mark the mark", {{"Mark", "Marc", true}}, "Marc the mark"},
        CorrectCase{"no chaining", "alpha and beta", {{"alpha", "beta"}, {"beta", "gamma"}}, "beta and gamma"},
        CorrectCase{"other scripts are word edges", "éKatrin Katrin", {{"katrin", "Katrien"}}, "éKatrin Katrien"},
        CorrectCase{"pattern characters are literal", "call c++ now, c+ not", {{"c++", "C plus plus"}},
                    "call C plus plus now, c+ not"},
        CorrectCase{"units after an emoji", "😀 zoe 😀", {{"zoe", "Zoë"}}, "😀 Zoë 😀"},
        CorrectCase{"nothing to do", "nothing here", {{"katrin", "Katrien"}}, "nothing here"},
        CorrectCase{"empty heard ignored", "text", {{"", "x"}}, "text"}),
    murmelo::test::ByName());

// read keeps what it can from each section on its own terms: bad items are dropped from
// vocabulary, but a substitutions array with one non-object element yields no corrections at all.
TEST(QMVoiceDictionary, ReadIsTolerant) {
    const fs::path file = home() / "formatting.json";
    QMVoiceFile::write(R"({"vocabulary":["Anouk",7,"","Bram"],"substitutions":[{"heard":"a","intended":"b"},3]})", file);
    // nullopt means no inbox, so only the file is read.
    auto w = QMVoiceDictionary::read(file, std::nullopt);
    EXPECT_EQ(w.vocabulary, (std::vector<std::string>{"Anouk", "Bram"}));
    EXPECT_TRUE(w.corrections.empty());  // one element that is not an object: no corrections at all
    QMVoiceFile::write(R"({"vocabulary":"Anouk","substitutions":[{"heard":"at ann","intended":"@ann"},)"
                       R"({"heard":"x1","intended":""},{"heard":"jan","intended":"Jan","matchCase":1}]})",
                       file);
    // Here a vocabulary given as a string rather than an array gives no words; of the three
    // substitutions only the third survives, and its matchCase of 1, not a boolean, reads as
    // false.
    w = QMVoiceDictionary::read(file, std::nullopt);
    EXPECT_TRUE(w.vocabulary.empty());
    EXPECT_EQ(w.corrections, (std::vector<C>{{"jan", "Jan", false}}));
    QMVoiceFile::write("[1,2]", file);
    // A top-level array instead of an object gives the empty default Words.
    EXPECT_EQ(QMVoiceDictionary::read(file, std::nullopt), QMVoiceDictionary::Words{});
}

TEST(QMVoiceDictionary, SureTaughtPairJoinsTheRead) {
    const fs::path file = home() / "formatting.json";
    // The file already holds a correction whose heard text equals "KATHRIN" ignoring case.
    QMVoiceFile::write(R"({"vocabulary":["Anouk"],"substitutions":[{"heard":"kathrin","intended":"Katrien"}]})", file);
    // Each lesson in a millisecond of its own: the inbox is read in file-name order, and names that
    // share a millisecond fall in either order.
    const double now = platform::Clock::now();
    // The fourth argument true makes each lesson sure at once; the times step by 10 ms so the
    // three record names differ.
    ASSERT_EQ(QMVoiceDictionary::teach({"zenobya", "Zenobia"}, "hollo-mac", true, inbox(), uuid(), now), Taken::sure);
    ASSERT_EQ(QMVoiceDictionary::teach({"wendell", "wendel"}, "hollo-mac", true, inbox(), uuid(), now + 0.01), Taken::sure);
    ASSERT_EQ(QMVoiceDictionary::teach({"KATHRIN", "Kathryn"}, "hollo-mac", true, inbox(), uuid(), now + 0.02), Taken::sure);
    const auto w = QMVoiceDictionary::read(file, inbox());
    // File corrections come first, then sure inbox pairs in file-name order; the taught pair whose
    // heard text repeats a file entry in another case is left out.
    EXPECT_EQ(w.corrections, (std::vector<C>{{"kathrin", "Katrien"}, {"zenobya", "Zenobia"}, {"wendell", "wendel"}}));
    // Only the capitalised intended text joins the vocabulary and justTaught; the pair with the
    // lowercase intended "wendel" adds a correction but no word.
    EXPECT_EQ(w.vocabulary, (std::vector<std::string>{"Anouk", "Zenobia"}));
    EXPECT_EQ(w.justTaught, (std::vector<std::string>{"Zenobia"}));
}

TEST(QMVoiceDictionary, SpellingHints) {
    // Exactly one word counts as English for this call.
    const QMVoiceLearn::EnglishWordTest english = [](const std::string& w) { return w == "there"; };
    const std::vector<C> all{{"12 main st", "12 Main Street"}, {"bets", "Best, Ann"}, {"paris", "Paris"}, {"jo", "Jon"},
                             {"kater ina", "Katarina"},        {"siobahn", "Siobhan"},   {"there", "their"},
                             {"o'neil", "O’Neill"},            {"abc", std::string(41, 'a')}};
    // Three of the nine pairs come back, in input order; the dropped ones include a case-only
    // change, a heard word the English test accepts, heard text with digits and an intended text
    // 41 characters long.
    EXPECT_EQ(QMVoiceDictionary::spellings(all, english),
              (std::vector<C>{{"kater ina", "Katarina"}, {"siobahn", "Siobhan"}, {"o'neil", "O’Neill"}}));
}

TEST(QMVoiceDictionary, TeachingRulesAndSureness) {
    const double now = kNow;
    // Refused lessons write nothing: one changes only case, the other pairs two unlike day names.
    EXPECT_EQ(QMVoiceDictionary::teach({"anouk", "Anouk"}, "a", true, inbox(), uuid(), now), Taken::refused);
    EXPECT_EQ(QMVoiceDictionary::teach({"monday", "Tuesday"}, "a", true, inbox(), uuid(), now), Taken::refused);
    EXPECT_EQ(fileCount(inbox()), 0);

    const auto id = uuid();
    // The first sighting that is not yet sure waits in one record; repeating it with the same id
    // does not add a second file.
    EXPECT_EQ(QMVoiceDictionary::teach({"wendell", "Wendel"}, "hollo-mac", false, inbox(), id, now), Taken::waiting);
    EXPECT_EQ(QMVoiceDictionary::teach({"wendell", "Wendel"}, "hollo-mac", false, inbox(), id, now), Taken::waiting);
    EXPECT_EQ(fileCount(inbox()), 1);
    // A second sighting from another source makes the lesson sure even though the heard text
    // differs in case, and it adds the second record.
    EXPECT_EQ(QMVoiceDictionary::teach({"Wendell", "Wendel"}, "murmelo-mac", false, inbox(), uuid(), now), Taken::sure);
    // Once the lesson is sure, another sighting still answers sure but writes no third file.
    EXPECT_EQ(QMVoiceDictionary::teach({"wendell", "Wendel"}, "x", false, inbox(), uuid(), now), Taken::sure);
    EXPECT_EQ(fileCount(inbox()), 2);

    // Record file: millisecond name, compact object of six keys, owner-only.
    const auto files = QMVoiceDictionary::files(inbox());
    const auto name = files.front().filename().string();
    EXPECT_EQ(name.substr(0, 14), "1800000000000-");
    // 14 characters for the millisecond prefix and dash, 36 for the UUID text and 5 for ".json".
    EXPECT_EQ(name.size(), 14u + 36u + 5u);
    const auto j = nlohmann::json::parse(*platform::Files::read(files.front().string()));
    EXPECT_EQ(j.size(), 6u);
    // Records are readable and writable by the owner only.
    EXPECT_EQ(*platform::Files::mode(files.front().string()), 0600u);
}

// sure takes raw records (heard, intended, source, time, id, sure flag) and a current time, and
// returns the lessons it counts as sure.
TEST(QMVoiceDictionary, SixtyDaysBoundTheSecondSighting) {
    const double day = 86400;
    const double now = 100 * day;
    // A first sighting about 100 days old (time 1 s) does not pair with one from yesterday.
    EXPECT_TRUE(QMVoiceDictionary::sure({{"marjan", "Marian", "a", 1, "x", false},
                                         {"marjan", "Marian", "b", now - day, "y", false}},
                                        now)
                    .empty());
    // A sighting exactly 60 days old still pairs, and heard texts that differ only in case count
    // as one lesson.
    EXPECT_EQ(QMVoiceDictionary::sure({{"marjan", "Marian", "a", now - 60 * day, "x", false},
                                       {"Marjan", "Marian", "b", now - day, "y", false}},
                                      now)
                  .size(),
              1u);
    // A single record already flagged sure needs no second sighting.
    EXPECT_EQ(QMVoiceDictionary::sure({{"marjan", "Marian", "a", 1, "x", true}}, now).size(), 1u);
    EXPECT_TRUE(QMVoiceDictionary::sure({{"marjan", "Marian", "a", now, "x", false},
                                         {"marjan", "marian", "b", now, "y", false}},
                                        now)
                    .empty());  // intended texts differ in case: two lessons
    // When two sightings make a lesson sure, the single entry returned is the later-listed record,
    // here from source b.
    const auto last = QMVoiceDictionary::sure({{"marjan", "Marian", "a", now, "x", false},
                                               {"marjan", "Marian", "b", now, "y", false}},
                                              now);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].source, "b");
}

// With 200 waiting lessons in the inbox, even a lesson offered as sure is refused and writes
// nothing, while a lesson already sure in the inbox still answers sure.
TEST(QMVoiceDictionary, TwoHundredWaitingRefuseNewLessonsButNotSureOnes) {
    const double now = kNow;
    const std::string letters = "abcdefghijklmnopqrstuvwxyz";
    for (int i = 0; i < 200; ++i) {
        // Two letters drawn from i give 200 distinct words: i = 0 gives "wordaa", and i = 199
        // gives 199/26 = 7 → h and 199 % 26 = 17 → r, so "wordhr".
        const std::string w = std::string("word") + letters[i / 26 % 26] + letters[i % 26];
        writeRecord(inbox(), std::to_string(1700000000000LL + i) + "-" + uuid() + ".json",
                    {w, w + "e", "hollo-mac", now, uuid(), false});
    }
    ASSERT_EQ(QMVoiceDictionary::pending(inbox()).size(), 200u);
    EXPECT_EQ(QMVoiceDictionary::teach({"zenobya", "Zenobia"}, "murmelo-mac", true, inbox(), uuid(), now), Taken::refused);
    EXPECT_EQ(fileCount(inbox()), 200);
    // A lesson that is already sure still answers sure.
    writeRecord(inbox(), "1600000000000-" + uuid() + ".json", {"wendell", "Wendel", "hollo-mac", now, uuid(), true});
    EXPECT_EQ(QMVoiceDictionary::teach({"wendell", "Wendel"}, "murmelo-mac", false, inbox(), uuid(), now), Taken::sure);
}

TEST(QMVoiceDictionary, LearningSwitch) {
    const double now = kNow;
    // Switching off writes a marker file "learning-off" holding "off\n" in the inbox's parent
    // folder.
    QMVoiceDictionary::setLearning(false, inbox());
    EXPECT_EQ(platform::Files::read((inbox().parent_path() / "learning-off").string()), "off\n");
    EXPECT_TRUE(QMVoiceDictionary::learningIsOff(inbox()));
    // While learning is off, even a sure lesson is refused.
    EXPECT_EQ(QMVoiceDictionary::teach({"wendell", "Wendel"}, "a", true, inbox(), uuid(), now), Taken::refused);
    QMVoiceDictionary::setLearning(true, inbox());
    QMVoiceDictionary::setLearning(true, inbox());  // absent marker: no harm
    EXPECT_FALSE(QMVoiceDictionary::learningIsOff(inbox()));
}

// Records that fail validation never show up in pending, and sweep removes them only once they are
// old enough; the valid record, dot files and non-JSON files are left alone.
TEST(QMVoiceDictionary, JunkNeverCountsAndIsSweptWhenOld) {
    const double now = platform::Clock::now();
    fs::create_directories(inbox());
    writeRecord(inbox(), "9999999999999-valid.json", {"wendell", "Wendel", "hollo-mac", now, "v", false});
    for (int i = 0; i < 300; ++i) {
        // The zero prefix keeps every name 13 digits long: i = 0 gives "0000000000100-junk.json";
        // each of these records has equal heard and intended texts.
        const auto junk = inbox() / ("0000000000" + std::to_string(100 + i) + "-junk.json");
        writeRecord(inbox(), junk.filename().string(), {"abc", "abc", "x", now, std::to_string(i), true});
    }
    std::ofstream(inbox() / "1000000000000-empty.json").close();
    // An empty file and a 4096-byte file both count as junk.
    std::ofstream(inbox() / "1000000000001-big.json") << std::string(4096, ' ');
    std::ofstream(inbox() / ".hidden.json") << "x";
    std::ofstream(inbox() / "notes.txt") << "x";
    // Only the record with distinct heard and intended texts is pending.
    const auto p = QMVoiceDictionary::pending(inbox());
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].taught.id, "v");

    QMVoiceDictionary::sweep(inbox(), now);  // nothing is a day old yet
    // Nothing is removed yet: 1 valid record, 300 junk records, the empty and big files, the dot
    // file and the text file.
    EXPECT_EQ(fileCount(inbox()), 1 + 300 + 2 + 2);
    // Two days later all 302 junk files go, while the valid record stays even though its own time
    // is now two days old.
    QMVoiceDictionary::sweep(inbox(), now + 2 * 86400);
    EXPECT_EQ(fileCount(inbox()), 1 + 2);  // the record, the dot file and the non-JSON file
    EXPECT_TRUE(fs::exists(inbox() / "9999999999999-valid.json"));
}

// files lists at most 5000 names, and the valid late record is not among them, so it is neither
// pending nor swept.
TEST(QMVoiceDictionary, ListingLooksAtTheFirstFiveThousandNamesOnly) {
    const double now = kNow;
    fs::create_directories(inbox());
    for (int i = 0; i < 5000; ++i) {
        // Each "{}" file is not a valid record, so none of these is pending either.
        std::ofstream(inbox() / (std::to_string(1000000000000LL + i) + "-j.json")) << "{}";
    }
    writeRecord(inbox(), "9999999999999-late.json", {"wendell", "Wendel", "hollo-mac", now, "v", true});
    EXPECT_EQ(QMVoiceDictionary::files(inbox()).size(), 5000u);
    EXPECT_TRUE(QMVoiceDictionary::pending(inbox()).empty());
    // Setting its modification time to zero makes it look as old as a file can; it still survives
    // the sweep below.
    platform::Files::setModificationTime((inbox() / "9999999999999-late.json").string(), 0);
    QMVoiceDictionary::sweep(inbox(), now);
    EXPECT_TRUE(fs::exists(inbox() / "9999999999999-late.json"));  // beyond the cap: never read nor swept
}

// settle deletes the inbox record and appends one JSON line to learned.jsonl, with keys in
// alphabetical order and the outcome and settling time added.
TEST(QMVoiceDictionary, SettlingRemovesAndLogsSortedKeys) {
    const double now = kNow;
    ASSERT_EQ(QMVoiceDictionary::teach({"wendell", "Wendel"}, "hollo-mac", true, inbox(), "id-1", now), Taken::sure);
    const auto p = QMVoiceDictionary::pending(inbox());
    ASSERT_EQ(p.size(), 1u);
    QMVoiceDictionary::settle(p[0].file, p[0].taught, "added", now + 5);
    EXPECT_TRUE(QMVoiceDictionary::pending(inbox()).empty());
    const auto log = platform::Files::read((inbox().parent_path() / "learned.jsonl").string());
    ASSERT_TRUE(log);
    // Times print with a decimal part: at is kNow, 1800000000.0, and settled is kNow + 5,
    // 1800000005.0.
    EXPECT_EQ(*log, R"({"at":1800000000.0,"heard":"wendell","id":"id-1","intended":"Wendel","outcome":"added",)"
                    R"("settled":1800000005.0,"source":"hollo-mac"})"
                    "\n");
}

TEST(QMVoiceDictionary, SelfChecksPass) {
    std::vector<std::string> failed;
    // checks calls the reporter once per self-check, with its name and result.
    QMVoiceDictionary::checks([&](const std::string& n, bool ok) {
        if (!ok) failed.push_back(n);
    });
    // The streamed message is evaluated only when the expectation fails, so front() is never
    // called on an empty list.
    EXPECT_TRUE(failed.empty()) << failed.front();
}

TEST(QMVoiceDictionary, TextThatIsNotUtf8IsRefusedNotACrash) {
    // Invalid bytes read as replacement characters: the letter test refuses the pair before encoding.
    EXPECT_EQ(QMVoiceDictionary::teach({"wende\xff", "Wendel"}, "a", true, inbox(), uuid(), kNow), Taken::refused);
    // Invalid bytes in the source name refuse the lesson too.
    EXPECT_EQ(QMVoiceDictionary::teach({"wendell", "Wendel"}, "a\xff", true, inbox(), uuid(), kNow), Taken::refused);
    // Neither refused lesson left a record.
    EXPECT_TRUE(QMVoiceDictionary::pending(inbox()).empty());
}
