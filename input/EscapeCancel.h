#pragma once
// Escape as a system-wide cancel key, registered only while a take is recording; the rest of the time
// Escape belongs to the front application. The handler acts only on hot keys of its own signature and
// passes every other registrar's events on.
#include "platform/HotKeys.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace murmelo {

class EscapeCancel {
public:
    static constexpr uint32_t signature = platform::HotKeys::fourCharCode("mesc");
    static constexpr uint32_t transformSignature = platform::HotKeys::fourCharCode("mlvt");
    static constexpr uint32_t hotKeyNumber = 1;
    static constexpr uint32_t escapeKeyCode = 53;

    static EscapeCancel& shared();

    std::function<void()> onEscape;

    void arm();
    void disarm();
    bool isArmed() const { return ref_ != 0; }
    // For tests that empty the hot-key stand-in under this process-long instance: forgets the handler
    // and registration it held there, so the next arm installs and registers afresh.
    void forgetForTesting();

    // Arms a fresh instance twice, releases it, and checks the signature is its own.
    static bool selftest();

    // A separate instance (the self-test's); the application uses shared().
    EscapeCancel() = default;
    ~EscapeCancel();
    EscapeCancel(const EscapeCancel&) = delete;
    EscapeCancel& operator=(const EscapeCancel&) = delete;

    // The hot-key handler's answer for one event (noErr or eventNotHandledErr).
    int32_t handle(const platform::HotKeys::HotKeyEvent& event);

private:
    void installHandlerIfNeeded();
    platform::HotKeys::HotKeyRef ref_ = 0;
    platform::HotKeys::HandlerRef handler_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace murmelo
