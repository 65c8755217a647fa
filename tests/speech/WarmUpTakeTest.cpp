// A take begun while the launch's warm-up is still loading the model, in a process that never loaded
// it before: the take waits for that one load (no second decoder, no second load) and is heard.
// The process must be fresh, so the test runs itself again alone in a new process.
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/SpeechPocketSphinx.h"
#include "speech/DictationEngine.h"
#include "tests/speech/SpeechFixture.h"

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

extern char** environ;

using namespace murmelo;
namespace PS = platform::Speech::PocketSphinx;

namespace {
constexpr const char* kFreshVariable = "MURMELO_SPEECH_FRESH_PROCESS";

// Runs this one test in a new process of this executable; its exit status.
int runFresh(const std::string& filter) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back(std::string(kFreshVariable) + "=1");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe", arg = "--gtest_filter=" + filter;
    char* argv[] = {self.data(), arg.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool realWait(const std::function<bool()>& done, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
}  // namespace

TEST(WarmUpTake, ATakeBegunDuringTheWarmUpIsHeardWithOneDecoder) {
    if (!PS::modelPresent()) GTEST_SKIP() << "pocketsphinx-en-us is not installed";
    if (!std::getenv(kFreshVariable)) {
        EXPECT_EQ(runFresh("WarmUpTake.ATakeBegunDuringTheWarmUpIsHeardWithOneDecoder"), 0)
            << "the take in a fresh process failed (its output is above)";
        return;
    }
    platform::Speech::useDefaultBackend();
    ASSERT_EQ(PS::decodersAlive(), 0u) << "a fresh process has loaded nothing";

    auto warm = DictationEngine::make("en-US");
    std::thread warmUp([warm] { warm->prewarm(); });
    ASSERT_TRUE(realWait([] { return PS::loadInProgress(); }, 10)) << "the warm-up began its load";

    auto engine = DictationEngine::make("en-US");
    std::vector<std::string> pieces;
    engine->onPiece = [&](const std::string& t, double, double) { pieces.push_back(t); };
    const auto t0 = std::chrono::steady_clock::now();
    engine->start(DictationSource::file(fixture("speech/open-the-window.wav")));
    const double startSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_TRUE(engine->isRunning());
    EXPECT_EQ(PS::decodersAlive(), 1u) << "the take waited for the warm-up's load instead of loading again";

    // The file is fed at the pace of speech: 3.03 s.
    platform::RunLoop::main().runFor(3.3);
    const std::string text = engine->stop();
    platform::RunLoop::main().drainPosted();
    warmUp.join();
    std::printf("start during the warm-up took %.3f s (model load %.3f s); heard \"%s\"\n", startSeconds,
                PS::loadSeconds(), text.c_str());
    EXPECT_FALSE(text.empty()) << "the take was heard";
    EXPECT_EQ(PS::decodersAlive(), 1u);
}

// A missing model folder: the take refuses to start with one plain line and leaves the engine idle;
// once the model is back the next take starts (the failed load is tried again, not remembered).
TEST(WarmUpTake, AMissingModelFailsOneTakeAndTheNextWorksOnceItIsBack) {
    if (!PS::modelPresent()) GTEST_SKIP() << "pocketsphinx-en-us is not installed";
    if (!std::getenv(kFreshVariable)) {
        EXPECT_EQ(runFresh("WarmUpTake.AMissingModelFailsOneTakeAndTheNextWorksOnceItIsBack"), 0)
            << "the takes in a fresh process failed (their output is above)";
        return;
    }
    platform::Speech::useDefaultBackend();
    const std::string installed = PS::modelDirectory();
    PS::setModelDirectory(platform::Paths::join(platform::Paths::temporaryDirectory(), "no-such-model"));
    EXPECT_FALSE(PS::load());
    auto engine = DictationEngine::make("en-US");
    try {
        engine->start(DictationSource::file(fixture("speech/open-the-window.wav")));
        ADD_FAILURE() << "started without a model";
    } catch (const std::exception& e) {
        const std::string line = e.what();
        EXPECT_FALSE(line.empty());
        EXPECT_EQ(line.find('\n'), std::string::npos) << "one line: " << line;
    }
    EXPECT_FALSE(engine->isRunning());
    EXPECT_FALSE(engine->starting());
    EXPECT_EQ(PS::decodersAlive(), 0u);

    PS::setModelDirectory(installed);
    engine->start(DictationSource::file(fixture("speech/open-the-window.wav")));
    EXPECT_TRUE(engine->isRunning());
    EXPECT_EQ(PS::decodersAlive(), 1u);
    platform::RunLoop::main().runFor(3.3);
    EXPECT_FALSE(engine->stop().empty()) << "the next take is heard";
    platform::RunLoop::main().drainPosted();
}
