#pragma once
// The process gate of the account sign-in. The same executable runs as the app and as a command-line
// tool (self-tests, probes, renders); only the running app may read or change the person's sign-in.
// Every account keychain operation asks `admit` first: a shut gate answers signed out without one
// keychain query, so a command-line run never prompts, never sees the token and never alters the
// sign-in. Only the app's launch path opens it, and nothing closes it again.
#include <functional>
#include <string>

namespace murmelo {

class NorvaneAccountGate {
public:
    static constexpr const char* closedMessage = "Sign-in is only available in the running app.";

    // Opens the gate for the rest of the process, then queues `afterOpening` on the main loop.
    static void openForTheRunningApp();
    static bool isOpen();
    // True on an open gate. A shut gate counts a refusal; the first refusal of the process computes
    // the label and writes one console line naming it. A later one computes nothing.
    static bool admit(const std::function<std::string()>& label);
    static bool admit(const std::string& label) {
        return admit([&label] { return label; });
    }
    // One keychain call of the account client.
    static void noteKeychainCall();
    static long refusals();
    static long keychainCalls();

    // The follow-up the opening queues: the keyring launch check, once that exists.
    static std::function<void()> afterOpening;

    // The shut-gate checks: each line with whether it passed; answers how many did not pass.
    using Reporter = std::function<void(const std::string& line, bool passed)>;
    static int selfTest(const Reporter& report);
};

}  // namespace murmelo
