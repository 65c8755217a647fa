/*
 * Decides whether live words are shown for the coming take. The forced answer and the
 * finished-text paths are module state under one mutex, cleared between test cases through
 * CaseReset. now() returns the forced answer when set. Otherwise it combines the engine setting,
 * the first finished path that answers up, and Online::now() through wanted().
 */
#include "delivery/LiveWords.h"

#include "core/Prefs.h"
#include "delivery/Online.h"
#include "platform/CaseReset.h"

#include <iostream>
#include <mutex>
#include <string>
#include <vector>

namespace murmelo {
namespace {
std::mutex& stateLock() {
    static std::mutex m;
    return m;
}
std::optional<bool>& forcedValue() {
    static std::optional<bool> v;
    return v;
}
LiveWords::FinishedPaths& paths() {
    static LiveWords::FinishedPaths p;
    return p;
}
// The app sets the finished paths once at launch; in tests that share a process, one case's launch
// would otherwise leave them (and a forced answer) to every later case.
const bool caseResetRegistered = [] {
    platform::CaseReset::add([] {
        std::lock_guard<std::mutex> g(stateLock());
        paths() = {};
        forcedValue().reset();
    });
    return true;
}();
}  // namespace

LiveWords::Faults& LiveWords::faults() {
    static Faults f;
    return f;
}

std::optional<bool> LiveWords::forced() {
    std::lock_guard<std::mutex> g(stateLock());
    return forcedValue();
}

void LiveWords::setForced(std::optional<bool> value) {
    std::lock_guard<std::mutex> g(stateLock());
    forcedValue() = value;
}

bool LiveWords::wanted(bool onDevice, bool finishedPathUp, bool online) {
    // With the decoy switch, offline reads as online. Off the device, with a path up and offline,
    // the answer flips from true to false.
    if (faults().ignoreOnline) online = true;
    return onDevice || !finishedPathUp || !online;
}

void LiveWords::setFinishedPaths(FinishedPaths p) {
    std::lock_guard<std::mutex> g(stateLock());
    paths() = std::move(p);
}

bool LiveWords::finishedPathUp() {
    FinishedPaths p;
    {
        std::lock_guard<std::mutex> g(stateLock());
        // Copied under the lock so the calls below run without holding it.
        p = paths();
    }
    // Asked outside the lock: these services answer under their own rules and may start watches.
    for (const auto* ask : {&p.studioAvailable, &p.available, &p.nameCheckReady})
        if (*ask && (*ask)()) return true;
    return false;
}

bool LiveWords::now() {
    if (const auto f = forced()) return *f;
    // All three inputs are read even when the on-device choice already decides the answer.
    const bool onDevice = Prefs::speechEngine() == SpeechEngine::onDevice;
    const bool pathUp = finishedPathUp();
    const bool online = Online::now();
    return wanted(onDevice, pathUp, online);
}

bool LiveWords::selftest() {
    struct Case {
        const char* name;
        bool onDevice, pathUp, online, expected;
    };
    static const Case cases[] = {
        {"on this Mac shows live words even with a fast cloud path", true, true, true, true},
        {"a fast finished path while online shows finished words only", false, true, true, false},
        {"no finished path shows live words", false, false, true, true},
        {"offline shows live words even with a path configured", false, true, false, true},
    };
    std::vector<std::string> failed;
    for (const auto& c : cases)
        if (wanted(c.onDevice, c.pathUp, c.online) != c.expected) failed.push_back(c.name);
    for (const auto& f : failed) std::cout << "FAIL live-words: " << f << "\n";
    if (failed.empty())
        std::cout << "PASS live-words: " << std::size(cases) << " checks (finished words only while they come back fast)\n";
    return failed.empty();
}

}  // namespace murmelo
