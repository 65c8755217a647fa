// The real helper with PocketSphinx on a committed espeak-ng recording, through both request kinds.
// PocketSphinx hears poorly: no test asserts its words, only that the pipeline answers with some.
#include "tests/speech/refiner/HelperFixture.h"

#include "platform/AudioFile.h"

namespace murmelo::test {
namespace {

class RealHelper : public HelperTest {
protected:
    // After the base setup, the script variable is removed from the environment, so the real
    // helper starts without a script.
    void SetUp() override {
        HelperTest::SetUp();
        ::unsetenv("MURMELO_REFINER_SCRIPT");
    }
};

// Words are not checked. Only that some text came back, attributed to "Whisper" with onMac true
// and a positive time. printf logs what was heard.
void expectHeard(Answer& a) {
    ASSERT_TRUE(a.answered(120));  // a busy machine decodes slowly
    ASSERT_TRUE(a.reply);
    EXPECT_FALSE(a.reply->text.empty());
    EXPECT_EQ(a.reply->by, "Whisper");
    EXPECT_TRUE(a.reply->onMac);
    EXPECT_GT(a.reply->seconds, 0);
    std::printf("heard \"%s\" in %.3f s\n", a.reply->text.c_str(), a.reply->seconds);
}

// The request is refused as none unless the state settles on ready with the requested model within
// 60 s.
TEST_F(RealHelper, HearsTheRecordingFromAFileAndFromSamples) {
    const std::string wav = std::string(MURMELO_FIXTURES) + "/speech/open-the-window.wav";
    refiner->start("large-v3-v20240930");
    ASSERT_TRUE(eventually([&] { return refiner->state().settled(); }, 60));
    ASSERT_EQ(refiner->state(), RefinerState::ready("large-v3-v20240930")) << refiner->state().describe();
    std::printf("model loaded in %.3f s\n", refiner->lastLoadSeconds());

    Answer fromFile;
    // This is the file form of the request, with a prompt and a 60 s limit.
    refiner->refine(wav, "window", "en", 60, std::nullopt, fromFile.done());
    expectHeard(fromFile);

    // A 44.1 kHz stereo FLAC is resampled to 16 kHz by the helper.
    Answer fromFlac;
    refiner->refine(std::string(MURMELO_FIXTURES) + "/speech/open-the-window-44k-stereo.flac", "", "en", 60,
                    std::nullopt, fromFlac.done());
    expectHeard(fromFlac);

    // The WAV's first channel of frames is sent as a sample vector, which goes through a scratch
    // file.
    const auto audio = platform::AudioFileReader::read(wav);
    ASSERT_TRUE(audio);
    Answer fromSamples;
    refiner->refine(audio->frames[0], "", "en", 60, std::nullopt, fromSamples.done());
    expectHeard(fromSamples);

    // After three answered requests, the scratch folder is still owner-only (0700) and empty, so
    // each request's file was removed.
    EXPECT_EQ(platform::Files::mode(Refiner::scratch()), mode_t(0700));
    EXPECT_TRUE(platform::Files::list(Refiner::scratch()).empty());
}

TEST_F(RealHelper, ALanguageItCannotHearAndAMissingFileAnswerNone) {
    refiner->start("small");
    ASSERT_TRUE(eventually([&] { return refiner->state().settled(); }, 60));
    ASSERT_TRUE(refiner->isReady());
    Answer german, missing;
    refiner->refine(std::string(MURMELO_FIXTURES) + "/speech/open-the-window.wav", "", "de", 60, std::nullopt,
                    german.done());
    // Both requests are in flight at once, and each must be answered with none within 60 s.
    refiner->refine("/nonexistent/take.wav", "", "en", 60, std::nullopt, missing.done());
    ASSERT_TRUE(german.answered(60));
    ASSERT_TRUE(missing.answered(60));
    EXPECT_EQ(german.reply, std::nullopt);
    EXPECT_EQ(missing.reply, std::nullopt);
}

TEST_F(RealHelper, AModelItCannotLoadFailsWithAPlainReason) {
    ::setenv("MURMELO_REFINER_MODELS", platform::Paths::home().c_str(), 1);
    refiner->start("small");
    ASSERT_TRUE(eventually([&] { return refiner->state().settled(); }, 60));
    ::unsetenv("MURMELO_REFINER_MODELS");
    EXPECT_EQ(refiner->state().kind, RefinerState::Kind::failed);
    // The reason must be readable and contain "not installed", not just be any failure.
    EXPECT_NE(refiner->state().text.find("not installed"), std::string::npos) << refiner->state().text;
}

}  // namespace
}  // namespace murmelo::test
