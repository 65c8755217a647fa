// The external host mode's standard input, any bytes: cut into two chunks at a point the first byte
// picks, then the end of input. Every line written back must be one compact JSON object, and nothing
// may be handled after the end of input.
#include "feedback/Feedback.h"
#include "feedback/FeedbackComposerWindow.h"
#include "feedback/FeedbackExternalHost.h"
#include "platform/AppWindow.h"
#include "platform/RunLoop.h"
#include "platform/QtApp.h"
#include "tests/fuzz/FuzzHome.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace murmelo;
    murmelo::fuzz::scratchHome("feedback-host");
    if (size < 1) return 0;
    static bool ended = false;
    static const bool installed = [] {
        platform::QtApp::ensure(true);  // an answered request opens the composer window
        FeedbackExternalHost::writeLine = [](const std::string& line) {
            if (ended) std::abort();  // written after the end of input
            if (line.find('\n') != std::string::npos) std::abort();
            const auto message = nlohmann::json::parse(line, nullptr, false);
            if (!message.is_object()) std::abort();
        };
        FeedbackExternalHost::exitProcess = [](int status) {
            if (status != 0) std::abort();
            ended = true;
        };
        return true;
    }();
    (void)installed;
    FeedbackExternalHost::resetForTesting();
    ended = false;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t cut = bytes.empty() ? 0 : data[0] % (bytes.size() + 1);
    if (cut > 0) FeedbackExternalHost::receive(bytes.substr(0, cut));
    if (cut < bytes.size()) FeedbackExternalHost::receive(bytes.substr(cut));
    FeedbackExternalHost::receive({});
    if (!ended) std::abort();
    // A composer an answer opened closes, and the hub's hooks as the configuration left them go, so
    // each input starts alike and nothing of it is left for the end of the process.
    if (FeedbackComposerWindow::isOpen()) FeedbackComposerWindow::window()->close();
    platform::RunLoop::main().drainPosted();
    Feedback::reset();
    return 0;
}
