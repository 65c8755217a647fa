#pragma once
// Option and a digit for every runnable transform with a key: global hot keys under the app's own
// signature, skipping the digits whose Option keys the maker's key-bindings app Tavelin uses, and
// following that app's bindings file within 15 s of a change. Main thread.
#include "platform/HotKeys.h"
#include "platform/RunLoop.h"
#include "transforms/Transform.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace murmelo {

class TransformHotkeys {
public:
    static constexpr uint32_t signature = platform::HotKeys::fourCharCode("mlvt");
    static constexpr double watchInterval = 15.0;

    static TransformHotkeys& shared();
    TransformHotkeys();
    ~TransformHotkeys();
    TransformHotkeys(const TransformHotkeys&) = delete;
    TransformHotkeys& operator=(const TransformHotkeys&) = delete;

    // Called on the main loop with the transform whose key was pressed.
    std::function<void(const Transform&)> onFire;

    // Unregisters every key and registers the list's: the first runnable transform wins a key, a
    // key that fails to register stays taken, Tavelin's digits are never registered.
    void reload(const std::vector<Transform>& transforms);
    void unregisterAll();
    // The app quits: every key, the handler and the watch of Tavelin's file end, and nothing fires.
    void stop();

    // The top-row digit keys (5 and 6 are out of counting order); none for anything else.
    static std::optional<uint16_t> keyCode(std::string_view key);
    // The digits a bindings file's content owns ("alt+1", "option+2", "opt+3"); empty for garbage.
    static std::set<std::string> ownedDigits(std::string_view json);
    // Of the file at `path` (Tavelin's own by default); empty when it cannot be read.
    static std::set<std::string> tavelinOwnedDigits(const std::optional<std::string>& path = std::nullopt);
    static std::string tavelinBindingsURL();

    // Prints a FAIL line per failed check and one PASS or FAIL line.
    static bool selftest();

    // What the last reload left (tests and the pane).
    const std::map<uint32_t, Transform>& byIndex() const { return byIndex_; }
    size_t registered() const { return refs_.size(); }
    uint32_t nextIndex() const { return nextIndex_; }
    const std::set<std::string>& lastTavelinOwned() const { return lastTavelinOwned_; }
    // The hot-key handler's answer to one event.
    int32_t handle(const platform::HotKeys::HotKeyEvent& event);

private:
    void installHandlerIfNeeded();
    void watchTavelin();
    static std::optional<double> tavelinStampNow();

    std::vector<platform::HotKeys::HotKeyRef> refs_;
    std::map<uint32_t, Transform> byIndex_;
    platform::HotKeys::HandlerRef handler_ = 0;
    uint32_t nextIndex_ = 1;
    std::vector<Transform> lastTransforms_;
    std::optional<platform::RunLoop::TimerId> watchTimer_;
    std::optional<double> tavelinStamp_;
    std::set<std::string> lastTavelinOwned_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace murmelo
