// The restart files ("stale-grant-restarts.json" and its early twin) with any content: the times
// counted are finite, none more than the clock's tolerance ahead and none a window old, so no content
// pauses quiet restarts for longer than window + tolerance; the next record keeps exactly those times
// and now, says at most one console line, and leaves a file that reads back the same.
#include "permwizard/QMRestartBookkeeping.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "tests/fuzz/FuzzHome.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using SR = murmelo::QMPermissionWizard::StaleRestarts;
    murmelo::fuzz::scratchHome("restart-files");
    if (!SR::fileURLOverride) SR::fileURLOverride = std::string(std::getenv("HOME")) + "/stale-grant-restarts.json";
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (double t : SR::parse(bytes))
        if (!std::isfinite(t)) std::abort();
    const double now = 1'800'000'000;
    for (bool early : {false, true}) {
        const std::string path = early ? SR::earlyFileURL() : SR::fileURL();
        if (!platform::Files::atomicWrite(path, bytes)) return 0;
        const std::vector<double> counted = early ? SR::recentEarly(now) : SR::recent(now);
        for (double t : counted)
            if (!std::isfinite(t) || t > now + SR::clockTolerance || now - t >= SR::window) std::abort();
        if (const auto free = SR::nextFree(counted); free && *free > now + SR::window + SR::clockTolerance) std::abort();

        platform::Log::startCapture();
        SR::record(now, early);
        const auto lines = platform::Log::captured();
        platform::Log::stopCapture();
        if (lines.size() > 1) std::abort();
        std::vector<double> want = counted;
        want.push_back(now);
        if ((early ? SR::recentEarly(now) : SR::recent(now)) != want) std::abort();
        const auto written = platform::Files::read(path);
        if (!written || SR::parse(*written) != want) std::abort();
    }
    return 0;
}
