#pragma once
// The account hub played by the loopback server: the client configured and its gate open, the hub
// address pointed at the server, completions recorded with the thread and stack they ran on, and a
// wait that turns the main loop without moving the clock.
#include "account/NorvaneAccountGate.h"
#include "account/NorvanePro.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/HttpConfig.h"
#include "platform/Keychain.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/System.h"
#include "tests/account/AccountTestSupport.h"
#include "tests/support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace murmelo::test {

using Answer = LoopbackServer::Answer;

// Turns the main loop (posted work only; the clock stays) until `done` or 10 s of real time.
inline bool pump(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        platform::RunLoop::main().drainPosted();
        if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    platform::RunLoop::main().drainPosted();
    return true;
}

// What each call of a completion received, and whether it ran on the main loop after its caller returned.
template <typename T>
struct Answers {
    std::vector<T> got;
    bool offMain = false;
    bool onCallersStack = false;
    bool calling = false;
    template <typename F>
    void call(F&& start) {
        calling = true;
        start();
        calling = false;
    }
    void note(T value) {
        if (!platform::RunLoop::isMainThread()) offMain = true;
        if (calling) onCallersStack = true;
        got.push_back(std::move(value));
    }
    bool waitFor(size_t n) { return pump([&] { return got.size() >= n; }); }
    // Exactly `n` answers, each on the main loop and none on the caller's stack, and no late extra one.
    void expectExactly(size_t n) {
        EXPECT_TRUE(waitFor(n));
        platform::RunLoop::main().drainPosted();
        EXPECT_EQ(got.size(), n);
        EXPECT_FALSE(offMain) << "a completion ran off the main loop";
        EXPECT_FALSE(onCallersStack) << "a completion ran before its caller returned";
    }
};

using SignIn = std::pair<std::optional<std::string>, std::optional<std::string>>;

inline std::string freshToken(double issuedAgo = 60, double lifetime = 30 * 86400.0, const std::string& who = "ada") {
    const double now = platform::Clock::now();
    return tokenWith({{"iat", now - issuedAgo}, {"exp", now - issuedAgo + lifetime}, {"sub", who}});
}

inline constexpr const char* kKeyringGroup = "ABCDE12345.app.norvane.keyring";

class HubTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Keychain::Script::reset();
        platform::Bundle::resetToDefaults();
        platform::HttpConfig::reset();
        platform::Http::reset();
        platform::System::resetToDefaults();
        NorvaneAccountGate::openForTheRunningApp();
        NorvanePro::configure("murmelo", "murmelo");
        platform::RunLoop::main().drainPosted();
        NorvanePro::resetKeyringForTests();
        clearKeychain();
        ASSERT_TRUE(NorvanePro::setHub(hub.url()));
        changes = platform::NotificationCenter::defaultCenter().addObserver(
            NorvanePro::accountDidChange, [this](const platform::Notification&) { ++announced; });
        platform::Log::startCapture();
    }
    void TearDown() override {
        hub.release();
        platform::Log::stopCapture();
        pump([] { return !platform::RunLoop::main().hasPosted(); });
        platform::NotificationCenter::defaultCenter().removeObserver(changes);
        NorvanePro::resetKeyringForTests();
        platform::HttpConfig::reset();
        platform::Bundle::resetToDefaults();
        platform::System::resetToDefaults();
        platform::Keychain::Script::reset();
    }
    // An empty keychain: the store and the script's injections, the lock and counts.
    static void clearKeychain() {
        platform::Keychain::Script::reset();
        (void)platform::Files::remove(platform::Keychain::filePath());
    }
    // The keyring usable: its group named in the Info list and listed in the entitlement.
    void keyringOn() {
        platform::Bundle::setInfo(NorvanePro::keyringGroupInfoKey, std::string(kKeyringGroup));
        platform::Keychain::Script::entitle(kKeyringGroup, true);
    }
    void seedKeyring(const std::string& value) {
        platform::Keychain::Item item;
        item.service = NorvanePro::keyringService;
        item.account = NorvanePro::keyringAccount;
        item.accessGroup = kKeyringGroup;
        item.synchronizable = true;
        item.dataProtection = true;
        item.value = value;
        platform::Keychain::Script::seed(item);
    }
    std::optional<platform::Keychain::Item> keyringItem() {
        const auto items = platform::Keychain::Script::items();
        if (items)
            for (const auto& i : *items)
                if (i.service == NorvanePro::keyringService) return i;
        return std::nullopt;
    }
    bool declined() { return platform::Defaults::standard().boolean(NorvanePro::handoffDeclinedKey).value_or(false); }
    // No secret in any address the client built, in the HTTP log or in the console.
    void expectNoSecretOutside(const std::vector<std::string>& secrets) {
        for (const auto& s : secrets) {
            for (const auto& r : hub.requests()) EXPECT_EQ(r.target.find(s), std::string::npos) << r.target;
            for (const auto& l : platform::Http::logLines()) EXPECT_EQ(l.find(s), std::string::npos) << l;
            for (const auto& l : platform::Log::captured()) EXPECT_EQ(l.find(s), std::string::npos) << l;
        }
    }

    LoopbackServer hub;
    platform::NotificationCenter::Token changes = 0;
    int announced = 0;
};

}  // namespace murmelo::test
