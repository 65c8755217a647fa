// The engines' messages, the plain-line rule, the raw-text test and the permission checks.
#include "input/DictationError.h"
#include "platform/DomainError.h"
#include "platform/Log.h"
#include "speech/DictationSupport.h"
#include "speech/SpeechRecognitionAccess.h"
#include "speech/TranscriberTitle.h"
#include "tests/speech/SpeechFixture.h"

#include <nlohmann/json.hpp>

using namespace murmelo;
using C = DictationError::Case;
using platform::Privacy::State;

class Plain : public SpeechTest {};

TEST_F(Plain, EachCaseHasItsSentence) {
    const std::pair<DictationError, std::string> table[] = {
        {DictationError::localeUnavailable("en-GB"), "Speech model for en-GB is not available."},
        {DictationError::onDeviceUnavailable("en-US"),
         "The on-device speech model for en-US is not installed. Turn on Dictation in System Settings, Keyboard, and "
         "let its language finish downloading."},
        {DictationError::needsMacOS26("Meeting notes"), "Meeting notes runs on the speech model that arrives with macOS 26."},
        {DictationError(C::noCompatibleFormat), "The on-device speech model is not ready to listen. Try again in a moment."},
        {DictationError(C::noConverter), "Murmelo could not read this microphone's audio. Pick another microphone."},
        {DictationError(C::micDenied),
         "Microphone access is off. Open System Settings, then Privacy & Security, then Microphone, and turn on Murmelo."},
        {DictationError(C::micUnavailable), "Your mic is connected but sending no audio. Pick another mic, or reconnect this one."},
        {DictationError(C::speechDenied),
         "Speech Recognition is off. Open System Settings, then Privacy & Security, then Speech Recognition, and turn on "
         "Murmelo."},
    };
    for (const auto& [err, text] : table) {
        EXPECT_EQ(err.message(), text);
        // plain() passes each of the engine's own errors through with its full sentence instead of
        // the fallback.
        EXPECT_EQ(DictationSupport::plain(err, "a fallback"), text) << "our own errors keep their fix";
    }
}

TEST_F(Plain, AnyOtherErrorGivesTheFallbackAndOneLogLine) {
    platform::Log::startCapture();
    // An unknown error gets the fallback sentence, and its domain, code and message go to the log.
    // Curly quotes and the percent sign are kept as they are in the log line.
    const platform::DomainError missing("NSCocoaErrorDomain", 260, "The file \u201cx 100%.wav\u201d couldn\u2019t be opened.");
    EXPECT_EQ(DictationSupport::plain(missing, "Could not read the file."), "Could not read the file.");
    EXPECT_EQ(DictationSupport::plain(std::runtime_error("boom"), "Try again."), "Try again.");
    const auto lines = platform::Log::captured();
    platform::Log::stopCapture();
    // One log line per plain() call that used its fallback.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Murmelo: Could not read the file. [NSCocoaErrorDomain 260: The file \u201cx 100%.wav\u201d "
                        "couldn\u2019t be opened.]");
    // For an exception that is not a domain error, only the prefix is checked, because its
    // bracketed details are not fixed here.
    EXPECT_EQ(lines[1].rfind("Murmelo: Try again. [", 0), 0u);
}

TEST_F(Plain, LooksRaw) {
    // A bundle-style id, "Domain=", "code=", "code N" and a lowercase "error -N" read as raw.
    // "ERROR 42", a name ending in ".app" and ordinary sentences do not.
    const std::pair<const char*, bool> table[] = {
        {"us.zoom.xos is not running", true},
        {"Error Domain=NSOSStatusErrorDomain Code=-50", true},
        {"failed with code=-12", true},
        {"failed with code 7", true},
        {"stopped with error -10868", true},
        {"stopped with ERROR 42", false},
        {"Murmelo.app is ready", false},
        {"the accuracy model stopped unexpectedly", false},
        {"Ready. Every dictation gets the second pass.", false},
    };
    for (auto [text, raw] : table) EXPECT_EQ(DictationSupport::looksRaw(text), raw) << text;
}

TEST_F(Plain, SelfTestsPassAndNameEveryCheck) {
    testing::internal::CaptureStdout();
    // The self-tests print a line for each check they run. A "FAIL" anywhere in that output fails
    // this test even if both calls return true.
    EXPECT_TRUE(DictationSupport::plainSelftest());
    EXPECT_TRUE(DictationSupport::tooQuietSelftest());
    const auto out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
    EXPECT_FALSE(VoiceGate::benchLearned().has_value()) << "the override is restored";
}

TEST_F(Plain, MicrophoneAccess) {
    struct Case {
        std::optional<State> state;
        bool authorized;
        std::vector<std::string> wizard;
    };
    // A microphone never asked about is not authorized and opens the "microphone" wizard page.
    // Denied and restricted are unauthorized too, but open nothing.
    const Case cases[] = {{std::nullopt, false, {"microphone"}},
                          {State::denied, false, {}},
                          {State::restricted, false, {}},
                          {State::granted, true, {}}};
    for (const auto& c : cases) {
        // Reset first, so that a case with no state really starts from "never asked".
        platform::Privacy::Script::reset();
        if (c.state) platform::Privacy::Script::set(platform::Privacy::microphone, *c.state);
        wizard.clear();
        EXPECT_EQ(DictationSupport::microphoneOrWizard(), c.authorized);
        EXPECT_EQ(DictationEngine::microphoneAuthorized(), c.authorized);
        EXPECT_EQ(wizard, c.wizard);
    }
}

TEST_F(Plain, RequestsPromptOnlyWhenNeverAsked) {
    grantMicrophone();
    // Access that is already granted returns true without a prompt.
    EXPECT_TRUE(DictationSupport::requestMicrophone());
    EXPECT_EQ(platform::Privacy::Script::promptCount(platform::Privacy::microphone), 0);
    platform::Privacy::Script::reset();
    platform::Privacy::Script::setPromptAnswer(platform::Privacy::microphone, platform::Privacy::Script::Answer::deny);
    EXPECT_FALSE(DictationSupport::requestMicrophone());
    // After one denied prompt, the second request is answered from the stored state.
    EXPECT_FALSE(DictationSupport::requestMicrophone());
    EXPECT_EQ(platform::Privacy::Script::promptCount(platform::Privacy::microphone), 1) << "asked once, then answered at once";

    namespace SR = SpeechRecognitionAccess;
    // Speech recognition that was never asked about opens its own wizard page.
    EXPECT_FALSE(SR::authorizedOrWizard());
    EXPECT_EQ(wizard, (std::vector<std::string>{"speech-recognition"}));
    platform::Privacy::Script::setPromptAnswer(platform::Privacy::speechRecognition, platform::Privacy::Script::Answer::grant);
    EXPECT_TRUE(SR::request());
    EXPECT_TRUE(SR::authorized());
    EXPECT_EQ(platform::Privacy::Script::promptCount(platform::Privacy::speechRecognition), 1);
    // Restricted cannot be changed by a prompt, so request() fails without asking.
    platform::Privacy::Script::set(platform::Privacy::speechRecognition, State::restricted);
    EXPECT_FALSE(SR::request());
    EXPECT_EQ(platform::Privacy::Script::promptCount(platform::Privacy::speechRecognition), 1) << "restricted asks nothing";
}

TEST_F(Plain, APromptNobodyAnswersHoldsItsCompletion) {
    std::atomic<int> answers{0};
    std::atomic<bool> granted{false};
    // The completion runs only once someone answers the prompt.
    platform::Privacy::request(platform::Privacy::microphone, [&](bool g) {
        granted = g;
        ++answers;
    });
    // Waiting for every task still leaves the completion pending, with the state at notDetermined.
    platform::Task::waitAll();
    EXPECT_EQ(answers.load(), 0);
    EXPECT_EQ(platform::Privacy::state(platform::Privacy::microphone), State::notDetermined);
    // answerPending answers the held prompt, and its completion then runs exactly once with the
    // grant.
    platform::Privacy::Script::answerPending(platform::Privacy::microphone, true);
    platform::Task::waitAll();
    EXPECT_EQ(answers.load(), 1);
    EXPECT_TRUE(granted.load());
}

TEST_F(Plain, TranscriberKinds) {
    // allCases lists personal first, then general.
    EXPECT_EQ(allCases<TranscriberKind>(), (std::vector<TranscriberKind>{TranscriberKind::personal, TranscriberKind::general}));
    EXPECT_EQ(title(TranscriberKind::personal), "Personal (knows your names)");
    EXPECT_EQ(title(TranscriberKind::general), "General (best punctuation)");
    // Raw values match case by case: "General" and the empty string parse to nothing.
    EXPECT_EQ(enumFromRaw<TranscriberKind>("general"), TranscriberKind::general);
    EXPECT_FALSE(enumFromRaw<TranscriberKind>("General").has_value());
    EXPECT_FALSE(enumFromRaw<TranscriberKind>("").has_value());
    // A kind encodes to JSON as its raw string.
    EXPECT_EQ(nlohmann::json(rawValue(TranscriberKind::personal)).dump(), "\"personal\"");
}
