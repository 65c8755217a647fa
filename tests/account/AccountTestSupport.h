#pragma once
// Shared pieces of the account client's suites: tokens made from claims, the account items seeded
// straight into the keychain stand-in, and a run in a child process for what must start fresh.
#include "account/NorvanePro.h"
#include "platform/Crypto.h"
#include "platform/Keychain.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace murmelo::test {

// A token whose payload carries `claims` (any text, so broken payloads can be made too).
inline std::string tokenWithPayload(const std::string& payloadText, const std::string& signature = "sig") {
    return platform::Crypto::base64url(payloadText) + "." + signature;
}
inline std::string tokenWith(const nlohmann::json& claims) { return tokenWithPayload(claims.dump()); }

inline void seedAccountItem(const std::string& name, const std::string& value) {
    platform::Keychain::Item item;
    item.service = NorvanePro::service();
    item.account = name;
    item.value = value;
    platform::Keychain::Script::seed(item);
}

inline std::optional<std::string> storedAccountItem(const std::string& name) {
    const auto items = platform::Keychain::Script::items();
    if (!items) return std::nullopt;
    for (const auto& i : *items)
        if (i.service == NorvanePro::service() && i.account == name) return i.value;
    return std::nullopt;
}

// Runs `body` in a forked child (a process whose gate and first-refusal line are fresh) and answers
// whether it ended without a failed expectation.
inline bool passesInChild(const std::function<void()>& body) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        body();
        std::fflush(nullptr);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace murmelo::test
