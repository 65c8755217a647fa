#include "speech/NameCheck.h"

#include <mutex>

#include "platform/HttpConfig.h"

namespace murmelo {

namespace {
std::mutex& sourceLock() {
    static auto* m = new std::mutex;
    return *m;
}
std::function<std::optional<std::string>()>& source() {
    static auto* s = new std::function<std::optional<std::string>()>;
    return *s;
}
}  // namespace

std::optional<std::string> NameCheck::gateway() {
    return platform::HttpConfig::baseAddress(platform::HttpConfig::Service::gateway);
}

std::optional<std::string> NameCheck::account() {
    std::function<std::optional<std::string>()> s;
    {
        std::lock_guard g(sourceLock());
        s = source();
    }
    if (!s) return std::nullopt;
    auto token = s();
    // An empty token is no sign-in: it must never go out as a blank header.
    if (token && token->empty()) return std::nullopt;
    return token;
}

void NameCheck::setAccountSource(std::function<std::optional<std::string>()> s) {
    std::lock_guard g(sourceLock());
    source() = std::move(s);
}

}  // namespace murmelo
