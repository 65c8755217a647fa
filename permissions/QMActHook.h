#pragma once
// The act hook of test Macs: a test harness drops a request file beside the permission record and
// the running app proves each named permission by acting (reading the fixture's field, seeing a
// marker in its window title, hearing expected keys, finding this build's extension running), then
// writes a receipt. On any other Mac, and in a command-line question run, it never starts and reads
// no file. Main thread only.
#include "platform/RunLoop.h"
#include "platform/RunningApplication.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace murmelo::QMActHook {

// One answer: "result", "why", and "by" for refusals, "read" for the accessibility act.
using Answer = nlohmann::json;

// The poll timer: set once by startIfTestMac and never cleared (but by resetForTests).
std::optional<platform::RunLoop::TimerId>& timer();
// Key codes the listen tap saw during an input act; emptied before and after each one.
std::vector<int64_t>& keysSeen();
std::string requestURL();  // QMForcedWindowSwitch::dir() + "/permission-act.json"
std::string receiptURL();  // ... + "/permission-act-receipt.json"

// A repeating 2 s poll on the main loop, only on a virtual Mac, once, and not in a question run.
void startIfTestMac();
// Handles one request file when there is one.
void poll();

// A request as read; the fields the gate and the acts use.
struct Request {
    std::optional<std::string> nonce;  // a string (possibly empty); none when absent or of another type
    std::string marker;
    std::string fixture;
    std::optional<double> expires;
    std::vector<std::string> ids;        // only when "ids" is an array of strings
    std::vector<int64_t> expectKeycodes;  // only when "expect_keycodes" is an array of integers
};
// None when the text is not a JSON object (the file then stays for the next poll).
std::optional<Request> parseRequest(const std::string& text);

Answer result(const std::string& result, const std::string& why, const std::optional<std::string>& by = std::nullopt);
std::optional<Answer> refusal(const std::string& id, bool real, const std::string& api);

Answer readFixtureSecret(const platform::RunningApplication& app, const std::string& id);
Answer readTitle(const platform::RunningApplication& app, const std::string& marker, const std::string& id);
// Runs the main loop for listenSeconds on the clock while the tap listens.
Answer listenForKeys(const std::vector<int64_t>& expect, const std::string& id);
Answer finderExtensionRunning(const std::string& id);

inline constexpr double pollInterval = 2.0;
inline constexpr double listenSeconds = 8.0;

// Every ".appex" of "<bundle>/Contents/PlugIns" -> the code hash of the executable its Info.plist
// names; unreadable ones left out.
std::map<std::string, std::vector<uint8_t>> ownExtensionHashes(const std::string& bundlePath);

// The expected codes appear in `seen` as one contiguous run, in order.
bool containsRun(const std::vector<int64_t>& seen, const std::vector<int64_t>& expect);

// A fresh process as far as the hook knows: the timer cancelled and forgotten, no keys seen.
void resetForTests();

}  // namespace murmelo::QMActHook
