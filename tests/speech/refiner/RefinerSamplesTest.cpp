// Hearing samples through scratch files, the scratch folder and its purge, and the small shared rules.
#include "tests/speech/refiner/HelperFixture.h"

#include <sys/stat.h>

#include <cstring>
#include <regex>

namespace murmelo::test {
namespace {

using S = RefinerState;

// This returns the names of the entries in the scratch folder. The tests check that it is empty or
// holds one file.
std::vector<std::string> scratchFiles() { return platform::Files::list(Refiner::scratch()); }

TEST_F(HelperTest, BelowTheThresholdNothingIsWrittenOrSent) {
    startReady();
    Answer a;
    // 3999 samples is one below the 4000 used in the next test. Such a request is answered none
    // before refine returns, with no file and no line written.
    refiner->refine(std::vector<float>(3999, 0.1f), "", "en", 2, std::nullopt, a.done());
    EXPECT_EQ(a.count(), 1);  // at once, on the caller's thread
    EXPECT_EQ(a.reply, std::nullopt);
    EXPECT_TRUE(scratchFiles().empty());
    EXPECT_TRUE(sentOps("refine").empty());
}

TEST_F(HelperTest, AtTheThresholdTheScratchFileLivesForTheRequestOnly) {
    // The 0.3 s delay keeps the request open, so the scratch file can be inspected while it
    // exists.
    script(steps({{{"delay", 0.3}, {"text", "heard"}}}));
    startReady();
    // The samples rise from -0.5 in steps of 1/4000. For example, samples[1] is -0.49975, so each
    // checked position holds a distinct value.
    std::vector<float> samples(4000);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = float(i) / 4000.0f - 0.5f;
    Answer a;
    refiner->refine(samples, "Zoë", "en", 2, std::nullopt, a.done());
    // Two lines are sent: the load and this refine.
    ASSERT_TRUE(sentCount(2));
    const auto files = scratchFiles();
    ASSERT_EQ(files.size(), 1u);
    // The file name is an uppercase hex UUID with ".f32" added.
    EXPECT_TRUE(std::regex_match(files[0], std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.f32")))
        << files[0];
    const std::string path = platform::Paths::join(Refiner::scratch(), files[0]);
    EXPECT_EQ(sentOps("refine")[0].value("audio", ""), path);
    EXPECT_EQ(platform::Files::mode(path), mode_t(0600));
    const auto bytes = platform::Files::read(path);
    ASSERT_TRUE(bytes);
    // 4000 floats at 4 bytes each make 16000 bytes, so the file holds raw samples and nothing
    // else.
    ASSERT_EQ(bytes->size(), 16000u);
    for (size_t i : {size_t(0), size_t(1), size_t(3999)}) {
        uint32_t u = 0;
        // Each float is rebuilt little-endian, with byte b shifted left by 8*b. The check is
        // bit-exact at the first, second and last sample.
        for (int b = 0; b < 4; ++b) u |= uint32_t(static_cast<unsigned char>((*bytes)[i * 4 + b])) << (8 * b);
        float f = 0;
        std::memcpy(&f, &u, 4);
        EXPECT_EQ(f, samples[i]) << i;
    }
    ASSERT_TRUE(a.answered());
    EXPECT_EQ(a.reply->text, "heard");
    // After the answer, the scratch file is gone.
    EXPECT_TRUE(scratchFiles().empty());
}

TEST_F(HelperTest, SamplesAreRefusedUnlessReady) {
    script({{"load", {{"lines", {R"(@@KQ {"event":"state","state":"loading"})"}}}}});
    refiner->start("small");
    ASSERT_TRUE(becomes(S::loading()));
    Answer a;
    // Samples are refused while the state is loading. The caller gets none at once.
    refiner->refine(std::vector<float>(16000), "", "en", 2, std::nullopt, a.done());
    EXPECT_EQ(a.count(), 1);
    EXPECT_EQ(a.reply, std::nullopt);
    // The file variant does not wait for ready: it is sent as soon as a process exists.
    Answer b;
    // The refused sample request used no id, so this file request is still "1".
    EXPECT_EQ(ask(b, 2.0), "1");
    ASSERT_TRUE(b.answered());
    EXPECT_EQ(b.reply->text, "scripted");
}

TEST_F(HelperTest, AScratchFileThatCannotBeWrittenAnswersNoneWithoutTheHelper) {
    startReady();
    // Opening files in the scratch folder now fails with ENOSPC. The sample request must then
    // answer none at once, send nothing and leave no partial file.
    platform::Files::injectFailure(Refiner::scratch(), platform::Files::Op::open, ENOSPC);
    Answer a;
    refiner->refine(std::vector<float>(8000), "", "en", 2, std::nullopt, a.done());
    EXPECT_EQ(a.count(), 1);
    EXPECT_EQ(a.reply, std::nullopt);
    EXPECT_TRUE(sentOps("refine").empty());
    EXPECT_TRUE(scratchFiles().empty());
}

TEST(RefinerScratch, TheFolderIsOwnerOnlyAndThePurgeGoesByAge) {
    // The virtual clock makes now a fixed value, so the file ages below are exact.
    platform::Clock::useVirtual();
    const std::string folder = Refiner::scratch();
    EXPECT_EQ(folder, platform::Paths::join(platform::Paths::caches(), "com.norvane.murmelo/refine"));
    // The folder is owner-only (0700).
    EXPECT_EQ(platform::Files::mode(folder), mode_t(0700));
    const double now = platform::Clock::now();
    const std::string old = platform::Paths::join(folder, "old.f32"), young = platform::Paths::join(folder, "young.f32");
    ASSERT_TRUE(platform::Files::atomicWrite(old, "x"));
    ASSERT_TRUE(platform::Files::atomicWrite(young, "x"));
    ASSERT_TRUE(platform::Files::setModificationTime(old, now - 601));
    ASSERT_TRUE(platform::Files::setModificationTime(young, now - 599));
    // With a 600 s age limit, the 601 s old file is removed and the 599 s old file is kept.
    Refiner::purgeScratch(600);
    EXPECT_EQ(scratchFiles(), std::vector<std::string>{"young.f32"});
}

TEST(RefinerRules, TimeLimitGrowsWithTheTakeUpToFourSeconds) {
    // The rows fit 1.2 s plus 0.08 s per second of take, capped at 4 s. For example, 10 s gives
    // 2.0 s and 35 s gives 4.0 s exactly.
    for (auto [secs, limit] : std::vector<std::pair<double, double>>{{0, 1.2}, {10, 2.0}, {35, 4.0}, {100, 4.0}})
        EXPECT_NEAR(Refiner::timeout(secs), limit, 1e-12) << secs;
}

TEST(RefinerRules, WhisperLanguageIsTheLocalesLanguage) {
    // The language is the part before "-" or "_". An empty id, or one with an empty first part,
    // gives "en".
    for (auto [id, lang] : std::vector<std::pair<std::string, std::string>>{
             {"en-US", "en"}, {"de-DE", "de"}, {"fr_CA", "fr"}, {"pt_BR", "pt"}, {"ja", "ja"}, {"", "en"}, {"_US", "en"}})
        EXPECT_EQ(Refiner::whisperLanguage(id), lang) << id;
}

TEST(RefinerRules, TheDefaultModelIsTheSettingsDefault) {
    // The refiner's default model must equal the settings default, and both are pinned to one
    // name.
    EXPECT_STREQ(Refiner::defaultModel, Prefs::defaultAccuracyModel);
    EXPECT_STREQ(Refiner::defaultModel, "large-v3-v20240930");
}

// States are equal only when both the case and the payload match. A default-constructed state
// equals off.
TEST(RefinerStates, EqualByCaseAndPayload) {
    EXPECT_EQ(RefinerState::downloading(0.5), RefinerState::downloading(0.5));
    EXPECT_NE(RefinerState::downloading(0.5), RefinerState::downloading(0.25));
    EXPECT_NE(RefinerState::ready("a"), RefinerState::ready("b"));
    EXPECT_NE(RefinerState::failed("a"), RefinerState::ready("a"));
    EXPECT_EQ(RefinerState::off(), RefinerState{});
}

}  // namespace
}  // namespace murmelo::test
