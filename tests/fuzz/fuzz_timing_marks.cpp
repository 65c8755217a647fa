// "timing-open", the marks of takes that were running, as a crash (or another program) left them:
// repaired into the timing log at launch, and edited as takes end.
#include "session/DictationTiming.h"
#include "tests/fuzz/FuzzHome.h"

#include "platform/Files.h"
#include "platform/Paths.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using murmelo::DictationTiming;
    murmelo::fuzz::scratchHome("timing");
    const std::string dir = platform::Paths::ensureMurmeloDir();
    const std::string open = platform::Paths::join(dir, "fuzz-open");
    const std::string log = platform::Paths::join(dir, "fuzz-timing.log");
    const std::string text(reinterpret_cast<const char*>(data), size);

    platform::Files::atomicWrite(open, text);
    DictationTiming::editOpen(
        [](std::vector<std::string>& lines) {
            std::erase_if(lines, [](const std::string& l) { return DictationTiming::rules().ownsMark(l, "T1"); });
            lines.push_back("T2 2026-12-14T12:00:00.000Z");
        },
        open);
    DictationTiming::closeLeftOpen(log, open);
    platform::Files::atomicWrite(open, text);
    DictationTiming::closeLeftOpen(log, open);
    (void)DictationTiming::cleanTagValue(text);
    platform::Files::remove(log);
    return 0;
}
