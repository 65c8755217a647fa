// A take in the launched app whose hearing server is the loopback test server: the race starts at
// key-up, the server's answer comes inside the wait while this Mac's stop is still running, its words
// reach the field, and the timing line says what the server did.
#include "account/NorvaneAccountGate.h"
#include "account/NorvanePro.h"
#include "app/EntryPoint.h"
#include "core/Prefs.h"
#include "platform/Defaults.h"
#include "platform/FocusedField.h"
#include "platform/HttpConfig.h"
#include "platform/Keychain.h"
#include "platform/RunningApps.h"
#include "platform/Workspace.h"
#include "session/DictationTiming.h"
#include "speech/RazodiZedurid.h"
#include "speech/StudioFirst.h"
#include "tests/app/launch/LaunchFixture.h"
#include "tests/support/LoopbackServer.h"

#include <nlohmann/json.hpp>
#include <unicode/unistr.h>

#include <future>

namespace murmelo::test {
namespace {

namespace AX = platform::AX;

// This Mac's engine: a minute of samples, its live words, and a stop that lasts until the test lets it end.
class SlowStopEngine : public QuietEngine {
public:
    std::string words = "open the window";
    std::vector<float> samples = std::vector<float>(16000 * 60, 0.1f);
    std::atomic<int> stops{0};
    std::promise<void> letStop;
    std::shared_future<void> stopAllowed = letStop.get_future().share();
    std::once_flag released;

    void release() {
        std::call_once(released, [this] { letStop.set_value(); });
    }
    std::vector<float> utteranceSamples() const override { return samples; }
    int utteranceSampleCount() const override { return static_cast<int>(samples.size()); }
    std::vector<std::string> segments() const override { return {words}; }
    std::string stop() override {
        ++stops;
        stopAllowed.wait();
        return words;
    }
};

class ServerTakeLaunch : public Launch {
protected:
    std::shared_ptr<SlowStopEngine> slow = std::make_shared<SlowStopEngine>();

    void SetUp() override {
        Launch::SetUp();
        DictationSession::makeEngine = [e = slow](const std::string&) { return e; };
        AX::Script::reset();
        platform::RunningApps::reset();
        platform::Workspace::Script::clearFront();
        grantAll();
        DictationTiming::flush();
        std::remove(DictationTiming::logPath().c_str());
        StudioFirst::resetRecent();
    }
    void TearDown() override {
        slow->release();  // a failed test must not leave the stop hanging
        platform::Defaults::standard().remove("studioAhead");
        RazodiZedurid::setBackend(std::nullopt);
        Launch::TearDown();
        AX::Script::reset();
        platform::RunningApps::reset();
    }
    static std::string text(const AX::Element& field) {
        const auto units = AX::Script::textNow(field);
        if (!units) return "<gone>";
        std::string out;
        icu::UnicodeString(units->data(), static_cast<int32_t>(units->size())).toUTF8String(out);
        return out;
    }
    static std::string lastLine() {
        DictationTiming::flush();
        std::ifstream in(DictationTiming::logPath());
        std::string line, last;
        while (std::getline(in, line)) last = line;
        return last;
    }
};

TEST_F(ServerTakeLaunch, TheServersAnswerInsideTheWaitIsWhatReachesTheField) {
    LoopbackServer studio;
    studio.on("/v1/polish",
              LoopbackServer::Answer::ok(nlohmann::json{{"heard", true},
                                                        {"text", "Open the window."},
                                                        {"hearer", "whisper"},
                                                        {"hear_ms", 120.7},
                                                        {"svc_ms", 95}}
                                             .dump()));
    studio.on("/", LoopbackServer::Answer::ok());
    ASSERT_TRUE(platform::HttpConfig::setBaseAddress(platform::HttpConfig::Service::hearing, studio.url()));
    EntryPoint::configureAccount();
    NorvaneAccountGate::openForTheRunningApp();
    platform::Keychain::Item item;
    item.service = NorvanePro::service();
    item.account = "token";
    item.value = "nv-take-token";
    platform::Keychain::Script::seed(item);
    RazodiZedurid::save(RazodiZedurid::Access{studio.url(), "rz_take", platform::Clock::now(),
                                              RazodiZedurid::fingerprint("nv-take-token")});

    launch();
    Prefs::setAccuracyPass(true);  // after the launch: no accuracy helper is started for this test
    platform::Defaults::standard().setBool("studioAhead", true);

    platform::RunningApps::Launch how;
    how.bundleIdentifier = "com.apple.TextEdit";
    const auto field = AX::Script::focusField(platform::RunningApps::launch(how), "");

    auto session = app->session();
    session->beginDictation();
    ASSERT_TRUE(session->utteranceCloud) << "signed in to the hearing server, the take goes to the cloud";
    ASSERT_TRUE(session->utteranceStream) << "a cloud take has its streamer";
    slow->onPartial("open the window");
    for (int i = 0; i < 15; ++i) {
        platform::Clock::advance(0.1);
        platform::RunLoop::main().drainPosted();
    }
    const int parkedBefore = platform::Clock::parkedCount();
    session->endDictation();

    // The race drains on the clock while the early path waits on it (1.1 s for a minute of audio). Once
    // both wait, the drain passes and the clock stands still: the server's answer comes inside the wait
    // however long a busy machine takes to encode and send the take.
    ASSERT_TRUE(turnUntil([&] { return platform::Clock::parkedCount() >= parkedBefore + 2; }))
        << "the race drains and the early path waits";
    platform::Clock::advance(StudioFirst::drain);
    ASSERT_TRUE(turnUntil([&] {
        for (const auto& r : studio.requests())
            if (r.path == "/v1/polish") return true;
        return false;
    })) << "the race sent the take to the server";
    ASSERT_TRUE(turnUntil([&] { return session->pastKeyUpTake.has_value(); })) << "the answer was typed ahead";
    ASSERT_TRUE(turnUntil([&] { return text(field) == "Open the window."; })) << text(field);
    EXPECT_EQ(slow->stops.load(), 1);

    slow->release();
    ASSERT_TRUE(turnUntil([&] { return session->delivering == 0 && lastLine().find(" ahead=") != std::string::npos; }));
    const auto line = lastLine();
    for (const char* part : {" studio=typed", " studio_at=", " svc=0.095", " route=", " hearer=whisper", " outcome=typed"})
        EXPECT_NE(line.find(part), std::string::npos) << part << " in " << line;
    EXPECT_EQ(text(field), "Open the window.");
    const auto body = [&] {
        for (const auto& r : studio.requests())
            if (r.path == "/v1/polish") return nlohmann::json::parse(r.body, nullptr, false);
        return nlohmann::json();
    }();
    EXPECT_EQ(body.value("text", ""), "open the window") << "the live words at key-up go with the take";
}

}  // namespace
}  // namespace murmelo::test
