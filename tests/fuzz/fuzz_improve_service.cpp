// The Services-menu Improve entry with any pasted text (any bytes, blank, huge, broken UTF-8): the
// handler writes nothing back and fills no error, and improving on demand either asks the person to
// sign in or says there is nothing to improve or too much; no field is ever touched.
#include "core/Stats.h"
#include "delivery/TypeAssistLog.h"
#include "platform/Clock.h"
#include "platform/Pasteboard.h"
#include "platform/QtApp.h"
#include "platform/RunLoop.h"
#include "tests/fuzz/FuzzHome.h"
#include "typing/ImproveService.h"
#include "typing/TypeAssist.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    murmelo::fuzz::scratchHome("improve-service");
    platform::QtApp::ensure(true);
    platform::Clock::useVirtual();
    static murmelo::TypeAssist* ta = new murmelo::TypeAssist();
    murmelo::ImproveService::improveNow = [](const std::string& via, const std::optional<std::string>& pasted) {
        ta->improveNow(via, pasted);
    };
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    auto pb = platform::Pasteboard::named("fuzz-services");
    pb->clearContents();
    if (!bytes.empty() && bytes[0] != '\x01') pb->setString(bytes);
    const int64_t changes = pb->changeCount();
    std::optional<std::string> error;
    murmelo::ImproveService::shared().improveText(*pb, std::nullopt, &error);
    platform::RunLoop::main().drainPosted();
    if (error || pb->changeCount() != changes) std::abort();
    const auto& shown = ta->card.content();
    if (!shown || shown->kind != murmelo::TypeAssistCard::Content::Kind::note) std::abort();
    if (ta->demandTask) std::abort();  // signed out: nothing was sent
    // The count and the log line are written on their own queues: done before the process may end.
    murmelo::Stats::waitForQueue();
    murmelo::TypeAssistLog::waitForQueue();
    return 0;
}
