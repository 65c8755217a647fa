// The self-updater's own inputs: its defaults domain (the switches, the last check), the target
// bundle's Info.plist (its version and build) and an existing log file it appends to. Any bytes:
// every read answers (a switch is on or off, a last check is a finite time above 0 or none, a build
// is an integer, the bundle on disk has a version or none and a name) and an appended line keeps every byte that was there before it.
#include "update/QMUpdate.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/SerialQueue.h"
#include "tests/fuzz/FuzzHome.h"

using namespace murmelo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    murmelo::fuzz::scratchHome("update-settings");
    platform::Log::startCapture();  // the console lines stay in memory
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    // The defaults domain as a file another process (or a damaged disk) left.
    const std::string domain = platform::Defaults::filePath(QMUpdate::defaults().domain());
    platform::Files::makeDirs(platform::Paths::parent(domain));
    platform::Files::atomicWrite(domain, bytes);
    (void)QMUpdate::autoCheck();
    (void)QMUpdate::fullyAutomatic();
    (void)QMUpdate::installsWithoutAsking();
    if (const auto last = QMUpdate::lastCheckDate(); last && (!std::isfinite(*last) || *last <= 0)) std::abort();

    // The target bundle's information list.
    const std::string bundle = platform::Paths::home() + "/Target.app";
    platform::Files::makeDirs(bundle + "/Contents");
    platform::Files::atomicWrite(bundle + "/Contents/Info.plist", bytes);
    QMUpdate::setTargetBundlePath(bundle);
    (void)QMUpdate::currentVersion();
    (void)QMUpdate::buildNumber(bytes);
    // The bundle on disk as the command-line run compares it: a text version and a build from
    // decimal digits (0 otherwise), and always a name to show.
    if (const auto disk = QMUpdate::diskVersion(); disk && disk->second < 0) std::abort();
    if (QMUpdate::appDisplayName().empty()) std::abort();

    // The log as it was: the new line goes after every byte of it.
    const std::string log = QMUpdate::logPath();
    platform::Files::makeDirs(platform::Paths::parent(log), 0755);
    platform::Files::atomicWrite(log, bytes, 0644);
    QMUpdate::appendLogLine(QMUpdate::logLine("fuzz", 1'800'000'000.0));
    const auto after = platform::Files::read(log);
    if (!after || after->compare(0, bytes.size(), bytes) != 0) std::abort();
    QMUpdate::logQ().flush();
    platform::Log::stopCapture();
    return 0;
}
