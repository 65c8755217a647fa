#include "input/EscapeCancel.h"

#include "platform/RunLoop.h"

#include <iostream>
#include <memory>

namespace murmelo {

using namespace platform::HotKeys;

EscapeCancel& EscapeCancel::shared() {
    static EscapeCancel* instance = new EscapeCancel();  // lives for the whole run
    return *instance;
}

EscapeCancel::~EscapeCancel() {
    disarm();
    // Only a short-lived instance is ever destroyed; its handler must not outlive it.
    if (handler_) removeHandler(handler_);
}

void EscapeCancel::installHandlerIfNeeded() {
    if (handler_) return;
    handler_ = installApplicationHandler(kEventClassKeyboard, kEventHotKeyPressed,
                                         [this](const HotKeyEvent& e) { return handle(e); });
}

void EscapeCancel::arm() {
    if (ref_) return;
    installHandlerIfNeeded();
    HotKeyRef ref = 0;
    // Refused when another application holds Escape: this take simply has no Escape.
    if (registerHotKey(escapeKeyCode, 0, HotKeyID{signature, hotKeyNumber}, 0, &ref) == noErr) ref_ = ref;
}

void EscapeCancel::disarm() {
    if (ref_) unregisterHotKey(ref_);
    ref_ = 0;
}

void EscapeCancel::forgetForTesting() {
    handler_ = 0;
    ref_ = 0;
}

int32_t EscapeCancel::handle(const HotKeyEvent& event) {
    if (!event.id) return eventNotHandledErr;
    if (event.id->signature != signature) return eventNotHandledErr;
    // The callback runs after the handler has answered, on the main queue.
    std::weak_ptr<bool> alive = alive_;
    platform::RunLoop::main().post([this, alive] {
        if (alive.expired()) return;
        if (onEscape) onEscape();
    });
    return noErr;
}

bool EscapeCancel::selftest() {
    bool refused = false;
    bool heldWhileArmed = true;
    bool released = false;
    {
        EscapeCancel probe;
        probe.arm();
        probe.arm();
        refused = !probe.isArmed();
        HotKeyRef other = 0;
        // A second registration of the same key under another signature, made only to see who holds it.
        const HotKeyID otherID{fourCharCode("mstp"), 1};
        if (!refused) {
            heldWhileArmed = registerHotKey(escapeKeyCode, 0, otherID, 0, &other) != noErr;
            if (other) unregisterHotKey(other);
        }
        probe.disarm();
        other = 0;
        released = !probe.isArmed() && (refused || registerHotKey(escapeKeyCode, 0, otherID, 0, &other) == noErr);
        if (other) unregisterHotKey(other);
    }
    bool ok = true;
    if (signature == transformSignature) {
        std::cout << "FAIL escape-cancel: shares the transform hotkeys' signature" << std::endl;
        ok = false;
    }
    if (!heldWhileArmed) {
        std::cout << "FAIL escape-cancel: armed but Escape was not held" << std::endl;
        ok = false;
    }
    if (!released) {
        std::cout << "FAIL escape-cancel: Escape still held after disarm" << std::endl;
        ok = false;
    }
    if (ok)
        std::cout << "PASS escape-cancel: released after use, own signature"
                  << (refused ? " (Escape held elsewhere right now)" : "") << std::endl;
    return ok;
}

}  // namespace murmelo
