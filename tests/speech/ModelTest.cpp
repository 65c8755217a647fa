// Transcriber modules, result mapping, timed words, locales, making sure of the model and the warm-up.
#include "input/DictationError.h"
#include "platform/DomainError.h"
#include "platform/SpeechBackend.h"
#include "tests/speech/SpeechFixture.h"

#include <cmath>

using namespace murmelo;
using platform::Speech::TextRun;
using platform::Speech::TimeRange;
using platform::Speech::Transcriber;

class Model : public SpeechTest {
protected:
    // Searches the speech backend's log for an exact line.
    static bool logged(const std::string& line) {
        const auto l = platform::Speech::log();
        return std::find(l.begin(), l.end(), line) != l.end();
    }
};

TEST_F(Model, ModulesCarryTheTranscriberAndItsOptions) {
    auto general = DictationEngine::makeModule(TranscriberKind::general, "en-US").module->options();
    EXPECT_EQ(general.transcriber, Transcriber::speech);
    EXPECT_TRUE(general.progressiveTranscription);
    EXPECT_FALSE(general.volatileResults);
    for (bool hint : {true, false}) {
        // shortFormHint() is a static shared by every engine, so it is set back to true at the end
        // for the later tests.
        DictationEngine::shortFormHint() = hint;
        auto o = DictationEngine::makeModule(TranscriberKind::personal, "en-US").module->options();
        EXPECT_EQ(o.transcriber, Transcriber::dictation);
        EXPECT_EQ(o.shortForm, hint);
        EXPECT_TRUE(o.punctuation && o.etiquetteReplacements && o.volatileResults && o.frequentFinalization &&
                    o.audioTimeRange);
    }
    DictationEngine::shortFormHint() = true;
}

TEST_F(Model, ResultsAndRunsMapToTimesWithZeroForWhatIsNotNumeric) {
    const double nan = std::nan("");
    const auto words = DictationEngine::timedWords(
        {{"Hello", TimeRange{0.5, 0.4}}, {" world", TimeRange{0.9, 0.5}}, {",", std::nullopt}, {" x", TimeRange{nan, 1}}});
    ASSERT_EQ(words.size(), 4u);
    EXPECT_EQ(words[1].text, " world");
    EXPECT_DOUBLE_EQ(words[1].start, 0.9);
    EXPECT_DOUBLE_EQ(words[1].end, 1.4);
    EXPECT_EQ(words[2].start, 0);
    EXPECT_EQ(words[2].end, 0);
    EXPECT_EQ(words[3].start, 0);
    EXPECT_EQ(words[3].end, 0);
    EXPECT_TRUE(DictationEngine::timedWords({}).empty());

    auto m = DictationEngine::makeModule(TranscriberKind::personal, "en-US");
    platform::Speech::Result r;
    r.text = {{"Hi", std::nullopt}};
    r.range = {nan, 1};
    // A result whose range starts at NaN is yielded and the stream finished, so next() gives one
    // entry with zero times and then nothing.
    m.module->results()->yield(r);
    m.module->results()->finish();
    const auto e = m.next();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->start, 0);
    EXPECT_EQ(e->end, 0);
    EXPECT_FALSE(m.next());
}

TEST_F(Model, EnsureModel) {
    auto e = makeEngine();
    e->ensureModel();
    // en-US is installed in the fixture, so ensureModel() returns without asking the inventory.
    EXPECT_FALSE(logged("install request en-US")) << "an installed locale asks the inventory nothing";

    auto gb = makeEngine("en-GB");
    try {
        gb->ensureModel();
        ADD_FAILURE() << "en-GB has no model";
    } catch (const DictationError& err) {
        EXPECT_EQ(err.errorCase(), DictationError::Case::localeUnavailable);
        EXPECT_EQ(err.message(), "Speech model for en-GB is not available.");
    }

    // With en-US supported but not installed, the inventory is asked. Without an installation
    // request there is nothing to download.
    Scripted::setLocales({}, {"en-US"});
    e->ensureModel();
    EXPECT_TRUE(logged("install request en-US"));
    EXPECT_FALSE(logged("download en-US")) << "no request: nothing to download";

    // Once there is an installation request, its download error is thrown from ensureModel().
    // Clearing the error lets the install complete.
    Scripted::setInstallationRequest(true);
    Scripted::setDownloadError(platform::DomainError(platform::Speech::kAssetErrorDomain, 1700, "download failed"));
    EXPECT_THROW(e->ensureModel(), platform::DomainError) << "the inventory's errors go to the caller";
    Scripted::setDownloadError(std::nullopt);
    e->ensureModel();
    EXPECT_EQ(DictationEngine::installedLocales(), (std::vector<std::string>{"en-US"}));

    // An error from the inventory itself also goes to the caller.
    Scripted::setInventoryError(platform::DomainError(platform::Speech::kAssetErrorDomain, 2, "inventory"));
    EXPECT_THROW(e->ensureModel(), platform::DomainError);
}

TEST_F(Model, PrewarmWarmsTheModelAndLeavesAnUnauthorizedMicrophoneAlone) {
    auto e = makeEngine();
    // Without microphone access, prewarm() still reserves the model and feeds one short buffer
    // through a dictation analyzer, but it neither prompts for nor prepares the microphone.
    e->prewarm();
    EXPECT_TRUE(logged("reserve en-US"));
    EXPECT_TRUE(logged("begin dictation en-US"));
    EXPECT_TRUE(logged("finalize"));
    ASSERT_EQ(Scripted::fedFrames().size(), 1u);
    // 1600 frames are a tenth of a second at 16 kHz.
    EXPECT_EQ(Scripted::fedFrames()[0], 1600u) << "a tenth of a second of silence";
    EXPECT_EQ(platform::Privacy::Script::promptCount(platform::Privacy::microphone), 0);
    EXPECT_EQ(e->capture().format(), nullptr) << "the capture was not touched";

    grantMicrophone();
    // With access granted, prewarm() runs off the main thread and prepares the capture without
    // starting it.
    offMain([&] { e->prewarm(); });
    EXPECT_NE(e->capture().format(), nullptr) << "an authorized microphone is chosen and prepared";
    EXPECT_FALSE(e->capture().isRunning());

    platform::Speech::clearLog();
    // With no best format there is nothing to build an analyzer with, so prewarm() stops after
    // reserving.
    Scripted::setBestFormat(nullptr);
    e->prewarm();
    EXPECT_TRUE(logged("reserve en-US"));
    EXPECT_FALSE(logged("begin dictation en-US")) << "no format: no analyzer";
}
