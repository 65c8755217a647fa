// The configuration value and its file: defaults, declined keys, strict reading, copies of
// unreadable files, and the locked load-change-save that keeps concurrent writers from losing work.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "format/Formatter.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Paths.h"

using namespace murmelo;
namespace Files = platform::Files;

namespace {

// Collects the names in the app folder that start with the copy-aside prefix; rfind with position
// 0 works as a starts-with test.
std::vector<std::string> copiesAside() {
    std::vector<std::string> out;
    for (const auto& n : Files::list(platform::Paths::murmeloDir()))
        if (n.rfind("formatting.json.unreadable-", 0) == 0) out.push_back(n);
    return out;
}

// A fatal assertion inside a void helper only returns from the helper, so the calling test carries
// on after a failed write.
void writeConfigFile(const std::string& bytes) {
    ASSERT_TRUE(Files::atomicWrite(Formatter::configURL(), bytes));
}

TEST(ConfigValue, Defaults) {
    FormatterConfig c;
    // Every cleanup switch defaults to on, while leadingSpace defaults to off.
    EXPECT_TRUE(c.removeFillers && c.spokenCommands && c.capitalizeFirst && c.smartSpacing && c.houseNumbers &&
                c.dropCorrections);
    EXPECT_FALSE(c.leadingSpace);
    EXPECT_EQ(c.timeStyle, "compact");
    EXPECT_EQ(c.unitStyle, "short");
    EXPECT_EQ(c.percentStyle, "sign");
    EXPECT_EQ(c.smallNumbers, "words");
    // A default config has no polish rules for places or apps.
    EXPECT_TRUE(c.polishPlan().places.empty() && c.polishPlan().apps.empty());
}

TEST(ConfigValue, RemovingDeclines) {
    FormatterConfig c;
    c.vocabulary = {"Quarrow", "Calvane", "QUARROW"};
    // Indices outside the list, such as -1 and 3 here, are ignored: nothing is removed and nothing
    // is declined.
    c.removeWord(-1);
    c.removeWord(3);
    EXPECT_EQ(c.vocabulary.size(), 3u);
    EXPECT_TRUE(c.declined.empty());
    // Removing "Quarrow" records its key "w:quarrow", and "QUARROW" shifts down to index 1.
    c.removeWord(0);
    // "QUARROW" lowers to the same key, so the declined list still holds it once and duplicates
    // are not added.
    c.removeWord(1);  // "QUARROW", now at position 1
    EXPECT_EQ(c.vocabulary, std::vector<std::string>{"Calvane"});
    EXPECT_EQ(c.declined, std::vector<std::string>{"w:quarrow"});

    // The two entries differ only in their later flags, so they compare unequal.
    c.substitutions = {{"Whisper Flow", "Zidor Flow"}, {"Whisper Flow", "Zidor Flow", false, false, true}};
    EXPECT_NE(c.substitutions[0], c.substitutions[1]);
    c.removeSubstitution(0);
    // The first two removals take both entries. The third finds the list empty and does nothing.
    c.removeSubstitution(0);
    c.removeSubstitution(0);
    // The substitution key is "s:" and the lower-cased heard phrase, then a NUL byte, then the
    // intended text as written. Both removed entries share that key, so it appears once.
    const std::string key = std::string("s:whisper flow") + '\0' + "Zidor Flow";
    EXPECT_EQ(c.declined, (std::vector<std::string>{"w:quarrow", key}));
    // wordKey also lowers letters outside ASCII.
    EXPECT_EQ(FormatterConfig::wordKey("\u00C9COLE"), "w:\u00e9cole");
}

TEST(ConfigValue, PolishPlanReplacesBothMaps) {
    FormatterConfig c;
    c.polishApps = {{"com.apple.mail", "light"}};
    // setPolishPlan replaces both maps, so the earlier app entry is gone even though the new plan
    // has no apps.
    c.setPolishPlan(PolishPlan{{{"ai", "full"}}, {}});
    EXPECT_EQ(c.polishPlaces, (std::map<std::string, std::string>{{"ai", "full"}}));
    EXPECT_TRUE(c.polishApps.empty());
}

TEST(ConfigValue, CleanupLevelWords) {
    // Level words must match exactly: "Medium" and the empty string give nullopt.
    EXPECT_EQ(cleanupLevelFromRaw("medium"), CleanupLevel::medium);
    EXPECT_TRUE(needsCloud(*cleanupLevelFromRaw("medium")));
    EXPECT_TRUE(needsCloud(CleanupLevel::polished));
    // Only medium and polished need the cloud.
    EXPECT_FALSE(needsCloud(CleanupLevel::light) || needsCloud(CleanupLevel::none));
    EXPECT_EQ(cleanupLevelFromRaw("Medium"), std::nullopt);
    EXPECT_EQ(cleanupLevelFromRaw(""), std::nullopt);
    // Every level survives the round trip through its raw word.
    for (CleanupLevel l : allCases<CleanupLevel>()) EXPECT_EQ(cleanupLevelFromRaw(rawValue(l)), l);
}

TEST(ConfigFile, NoFileGivesDefaultsAndCreatesOnlyTheFolder) {
    // Loading with no file gives the defaults and creates the folder, but writes no file into it.
    FormatterConfig c = Formatter::load();
    EXPECT_EQ(c.encoded(), FormatterConfig().encoded());
    EXPECT_TRUE(Files::isDirectory(platform::Paths::murmeloDir()));
    EXPECT_TRUE(Files::list(platform::Paths::murmeloDir()).empty());
}

TEST(ConfigFile, OldAndHalfFilledFilesRead) {
    // The file mimics an older or partial one. Missing keys take defaults, a null string key falls
    // back to its default, and an unknown key is ignored.
    writeConfigFile(R"({"removeFillers": true, "substitutions": [{"heard": "quaro", "intended": "Quarrow"}],
                        "timeStyle": null, "smallNumbers": "digits", "somethingNew": [1, 2],
                        "appRules": [{"bundleID": "com.openai.chat", "capitalizeFirst": false, "name": null}]})");
    FormatterConfig c = Formatter::load();
    ASSERT_EQ(c.substitutions.size(), 1u);
    EXPECT_EQ(c.substitutions[0], Substitution("quaro", "Quarrow"));
    EXPECT_TRUE(c.vocabulary.empty());
    EXPECT_EQ(c.timeStyle, "compact");
    EXPECT_EQ(c.smallNumbers, "digits");
    ASSERT_EQ(c.appRules.size(), 1u);
    EXPECT_EQ(c.appRules[0].capitalizeFirst, false);
    // A null name in a rule reads as unset, and overrides that are not written stay unset.
    EXPECT_FALSE(c.appRules[0].name.has_value());
    EXPECT_FALSE(c.appRules[0].removeFillers.has_value());
    // A file that reads without error is never copied aside.
    EXPECT_TRUE(copiesAside().empty());

    // Saving writes only known keys and leaves unset rule overrides out instead of writing them as
    // null.
    Formatter::save(c);
    std::string saved = *Files::read(Formatter::configURL());
    EXPECT_EQ(saved.find("somethingNew"), std::string::npos);
    EXPECT_EQ(saved.find("\"removeFillers\": null"), std::string::npos);
}

TEST(ConfigFile, WrittenFileHasAllKeysSortedAndRoundTrips) {
    FormatterConfig c;
    // The rule sets removeFillers and one later switch, and leaves the rest unset.
    c.appRules = {AppRule{"com.apple.mail", std::nullopt, true, std::nullopt, std::nullopt, std::nullopt, false}};
    c.styleTones = {{"personal", "veryCasual"}, {"mystery", "word"}};
    c.declined = {std::string("s:a") + '\0' + "B"};
    c.pelloraSnippets = {{";sig", "Best, Anna"}};
    Formatter::save(c);
    std::string first = *Files::read(Formatter::configURL());
    auto j = nlohmann::json::parse(first);
    // All 20 top-level keys are written whatever the config holds; the default save below writes
    // the same count.
    EXPECT_EQ(j.size(), 20u);
    std::string lastKey;
    size_t pos = 0;
    // nlohmann::json keeps object keys sorted, so this loop walks them in order. Rising positions
    // in the text show that the file itself is written sorted.
    for (auto& [key, value] : j.items()) {
        // A newline plus two spaces before the quoted key matches only the top level of the
        // indented output.
        size_t at = first.find("\n  \"" + key + "\"");  // top level only
        EXPECT_GT(at, pos) << key;
        pos = at;
        EXPECT_LT(lastKey, key);
        lastKey = key;
    }
    // An unset override is left out of the rule entirely.
    EXPECT_FALSE(j["appRules"][0].contains("spokenCommands"));
    // Loading and saving again gives byte-identical output.
    Formatter::save(Formatter::load());
    EXPECT_EQ(*Files::read(Formatter::configURL()), first);

    FormatterConfig empty;
    Formatter::save(empty);
    EXPECT_EQ(nlohmann::json::parse(*Files::read(Formatter::configURL())).size(), 20u);
}

struct Broken {
    const char* why;
    const char* bytes;
};
// gtest shows a parameter through PrintTo, so each failure names its reason and not raw bytes.
void PrintTo(const Broken& b, std::ostream* os) { *os << b.why; }

class UnreadableFile : public ::testing::TestWithParam<Broken> {};
// The file is loaded twice to show that a second load finds the copy already made and makes no new
// one.
TEST_P(UnreadableFile, LoadGivesDefaultsAndKeepsOneCopy) {
    writeConfigFile(GetParam().bytes);
    platform::Log::startCapture();
    FormatterConfig c = Formatter::load();
    Formatter::load();
    platform::Log::stopCapture();
    EXPECT_EQ(c.encoded(), FormatterConfig().encoded());
    auto copies = copiesAside();
    ASSERT_EQ(copies.size(), 1u);
    const std::string copy = platform::Paths::join(platform::Paths::murmeloDir(), copies[0]);
    EXPECT_EQ(*Files::read(copy), GetParam().bytes);
    // The copy is readable and writable by its owner only.
    EXPECT_EQ(*Files::mode(copy), 0600u);
    // Loading never repairs or replaces the broken file.
    EXPECT_EQ(*Files::read(Formatter::configURL()), GetParam().bytes);  // the broken file stays
    auto lines = platform::Log::captured();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Murmelo: formatting.json could not be read; kept a copy at " + copy);
}
// Each value breaks a different rule of the strict reader: wrong types, truncation, missing or
// null required fields, a rule with no ID, a non-object root and a byte that is not valid UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Table, UnreadableFile,
    ::testing::Values(Broken{"wrong type", R"({"removeFillers": "yes"})"}, Broken{"truncated", R"({"vocabulary": ["a",)"},
                      Broken{"missing heard", R"({"substitutions": [{"intended": "x"}]})"},
                      Broken{"null heard", R"({"substitutions": [{"heard": null, "intended": "x"}]})"},
                      Broken{"rule without id", R"({"appRules": [{"name": "Mail"}]})"},
                      Broken{"map of numbers", R"({"styleTones": {"personal": 3}})"},
                      Broken{"not an object", R"([1, 2, 3])"}, Broken{"not UTF-8", "{\"vocabulary\": [\"\xff\"]}"}),
    [](const auto& info) {
        // gtest parameter names may hold only letters, digits and underscores, so spaces and
        // hyphens are swapped for underscores.
        std::string n = info.param.why;
        for (char& ch : n)
            if (ch == ' ' || ch == '-') ch = '_';
        return n;
    });

TEST(ConfigFile, CopiesAsideAreStampedAndNeverDuplicated) {
    // The copy's stamp is formatted in local time, so TZ is pinned to UTC for a fixed name and
    // unset again at the end.
    setenv("TZ", "UTC", 1);
    tzset();
    platform::Clock::useVirtual(1'800'000'000.0);  // 2027-01-15 08:00:00 UTC
    const std::string file = Formatter::configURL();
    auto a = Formatter::preserveUnreadable("broken one", file);
    // The same content at the same time gives back the copy already made.
    auto again = Formatter::preserveUnreadable("broken one", file);
    // Different content in the same second gets a "-2" suffix instead of overwriting the first
    // copy.
    auto b = Formatter::preserveUnreadable("broken two", file);
    ASSERT_TRUE(a && again && b);
    EXPECT_EQ(*a, *again);
    EXPECT_EQ(*a, file + ".unreadable-20270115-080000");
    EXPECT_EQ(*b, file + ".unreadable-20270115-080000-2");
    EXPECT_EQ(copiesAside().size(), 2u);
    // While opening files with the copy prefix fails, preserveUnreadable reports nullopt instead
    // of a path.
    Files::injectFailure(file + ".unreadable-", Files::Op::open, EIO, 10);
    EXPECT_FALSE(Formatter::preserveUnreadable("broken three", file).has_value());
    unsetenv("TZ");
    tzset();
}

TEST(ConfigFile, SaveNeverWritesOverWhatItCannotRead) {
    writeConfigFile(R"({"vocabulary": ["keep me"]})");
    // A read failure is injected, so the file exists but cannot be read.
    Files::injectFailure(Formatter::configURL(), Files::Op::read, EACCES, 1);
    platform::Log::startCapture();
    FormatterConfig c;
    c.vocabulary = {"new"};
    // Save refuses to write over a file it cannot read, keeps the old bytes and logs once.
    Formatter::save(c);
    platform::Log::stopCapture();
    EXPECT_EQ(*Files::read(Formatter::configURL()), R"({"vocabulary": ["keep me"]})");
    EXPECT_EQ(platform::Log::captured(),
              std::vector<std::string>{"Murmelo: formatting.json exists but could not be read; not saving over it"});
}

TEST(ConfigFile, SaveOverABrokenFileCopiesItFirstOrRefuses) {
    writeConfigFile("{broken");
    FormatterConfig c;
    c.vocabulary = {"new"};
    // The copy cannot be written: the broken file stays.
    Files::injectFailure(Formatter::configURL() + ".unreadable-", Files::Op::open, EIO, 1);
    platform::Log::startCapture();
    // The broken file could not be copied aside, so save refuses and leaves it as it was.
    Formatter::save(c);
    platform::Log::stopCapture();
    EXPECT_EQ(*Files::read(Formatter::configURL()), "{broken");
    EXPECT_EQ(platform::Log::captured(), std::vector<std::string>{
                                             "Murmelo: formatting.json is unreadable and could not be copied aside; "
                                             "not saving over it"});
    Formatter::load();  // copies it aside
    ASSERT_EQ(copiesAside().size(), 1u);
    // The broken file's copy already exists with the same content, so save makes no second copy
    // and then writes.
    Formatter::save(c);  // finds the copy already made and writes
    EXPECT_EQ(copiesAside().size(), 1u);
    EXPECT_EQ(Formatter::load().vocabulary, std::vector<std::string>{"new"});
}

// A forked process and three threads each add 15 distinct words through update. All 60 must
// survive, which needs the load-change-save to be locked across both threads and processes.
TEST(ConfigFile, UpdatesFromThreadsAndAnotherProcessLoseNothing) {
    Formatter::save(FormatterConfig());
    constexpr int perWriter = 15;
    pid_t child = fork();
    // The first save above makes sure the file exists before any writer starts.
    ASSERT_NE(child, -1);
    if (child == 0) {
        for (int i = 0; i < perWriter; ++i)
            Formatter::update([i](FormatterConfig& c) { c.vocabulary.push_back("proc-" + std::to_string(i)); });
        // _exit leaves the child without running atexit handlers or test-framework teardown that
        // belong to the parent.
        _exit(0);
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < perWriter; ++i)
                Formatter::update([&](FormatterConfig& c) {
                    // Each word is unique to its thread and step, so any lost write lowers the
                    // final count.
                    std::string word = "t";
                    word += std::to_string(t);
                    word += '-';
                    word += std::to_string(i);
                    c.vocabulary.push_back(word);
                });
        });
    for (auto& th : threads) th.join();
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Four writers, each adding 15 words, gives 60.
    EXPECT_EQ(Formatter::load().vocabulary.size(), static_cast<size_t>(4 * perWriter));
}

TEST(ConfigFile, UpdateGivesWhatItSaved) {
    FormatterConfig seeded;
    seeded.vocabulary = {"one"};
    Formatter::save(seeded);
    // update returns the config it saved, the change applied to the file's current contents and
    // not to a stale copy.
    FormatterConfig out = Formatter::update([](FormatterConfig& c) { c.vocabulary.push_back("two"); });
    EXPECT_EQ(out.vocabulary, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(Formatter::load().encoded(), out.encoded());
}

TEST(ConfigFile, UpdateIfThatDeclinesWritesNothing) {
    // Decided under the lock from the file as it is then: nothing to remove, nothing written.
    EXPECT_FALSE(Formatter::updateIf([](FormatterConfig& c) {
        // Returning false declines the change, so the pushed word is never saved.
        c.vocabulary.push_back("dropped");
        return false;
    }));
    // With no file present, a declined change does not create one.
    EXPECT_FALSE(platform::Files::exists(Formatter::configURL())) << "no file made for a declined change";
    const std::string bytes = R"({"vocabulary": ["one"]})";
    ASSERT_TRUE(platform::Files::atomicWrite(Formatter::configURL(), bytes));
    // "two" is not present, so erase removes nothing, the callback returns false and the file
    // bytes stay as written.
    EXPECT_FALSE(Formatter::updateIf([](FormatterConfig& c) { return std::erase(c.vocabulary, "two") > 0; }));
    EXPECT_EQ(platform::Files::read(Formatter::configURL()), bytes);
    // On success updateIf returns the saved config, and the next load reads the same.
    const auto saved = Formatter::updateIf([](FormatterConfig& c) { return std::erase(c.vocabulary, "one") > 0; });
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->vocabulary.empty());
    EXPECT_TRUE(Formatter::load().vocabulary.empty());
}

}  // namespace
