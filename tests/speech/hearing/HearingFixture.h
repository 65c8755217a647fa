#pragma once
// The hearing server played by the loopback server: the account signed in with a token in the
// keychain stand-in, the hearing address pointed at the server, the clock virtual, and a fresh
// client per test. Requests run on a task of their own while the test moves the clock.
#include "account/NorvaneAccountGate.h"
#include "account/NorvanePro.h"
#include "core/IsoJson.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/HttpConfig.h"
#include "platform/Keychain.h"
#include "platform/NetworkPath.h"
#include "platform/RunLoop.h"
#include "speech/RazodiZedurid.h"
#include "tests/account/AccountTestSupport.h"
#include "tests/support/LoopbackServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <future>
#include <thread>

namespace murmelo::test {

using Answer = LoopbackServer::Answer;

class Hearing : public ::testing::Test {
protected:
    LoopbackServer server;
    std::unique_ptr<RazodiZedurid> client;
    std::string token;

    void SetUp() override {
        platform::Clock::useVirtual();
        platform::Keychain::Script::reset();
        platform::HttpConfig::reset();
        platform::Http::reset();
        platform::NetworkPath::reset();
        RazodiZedurid::setBench(std::nullopt);
        NorvaneAccountGate::openForTheRunningApp();
        NorvanePro::configure("murmelo", "murmelo");
        platform::RunLoop::main().drainPosted();
        ASSERT_TRUE(platform::HttpConfig::setBaseAddress(platform::HttpConfig::Service::hearing, server.url()));
        client = std::make_unique<RazodiZedurid>();
    }
    void TearDown() override {
        server.release();
        client.reset();
        platform::Http::reset();
        platform::HttpConfig::reset();
        platform::NetworkPath::reset();
        platform::Keychain::Script::reset();
        platform::RunLoop::main().drainPosted();
    }

    // Signs in with a fresh account token (the keychain item the account client reads).
    void signIn(const std::string& who = "ada") {
        const double now = platform::Clock::now();
        token = tokenWith({{"iat", now - 60}, {"exp", now + 30 * 86400.0}, {"sub", who}});
        seedAccountItem("token", token);
        ASSERT_TRUE(NorvanePro::signedIn());
    }
    // A stored access of the current sign-in, `age` seconds old.
    RazodiZedurid::Access seedAccess(double age = 60, const std::string& serverToken = "rz_stored") {
        RazodiZedurid::Access a{server.url(), serverToken, platform::Clock::now() - age,
                                RazodiZedurid::fingerprint(token)};
        RazodiZedurid::save(a);
        return a;
    }
    // Runs `body` on a task of its own until it ends. With a step, the virtual clock moves on by it
    // whenever the task waits on the clock (for a server that never answers); without, time stands.
    template <class T>
    T run(std::function<T()> body, double step = 0) {
        auto fut = std::async(std::launch::async, std::move(body));
        while (fut.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) {
            if (step > 0 && platform::Clock::parkedCount() > 0) platform::Clock::advance(step);
        }
        return fut.get();
    }
    std::optional<RazodiZedurid::Heard> hear(HearTrace* trace = nullptr, bool background = false, double step = 0,
                                             std::vector<std::string> vocabulary = {"Norvane"}, bool part = false) {
        return run<std::optional<RazodiZedurid::Heard>>(
            [&] {
                return client->hearNow({1, 2, 3}, "  send the deck \n", vocabulary, 5, std::string("whisper"),
                                       background, part, trace);
            },
            step);
    }
    std::vector<LoopbackServer::Request> at(const std::string& path) const {
        std::vector<LoopbackServer::Request> out;
        for (const auto& r : server.requests())
            if (r.path == path) out.push_back(r);
        return out;
    }
    static Answer heard(const std::string& text, platform::HttpHeaders headers = {}) {
        return Answer::ok(nlohmann::json{{"heard", true}, {"text", text}, {"hearer", "whisper"}, {"hear_ms", 120.7}}.dump(),
                          std::move(headers));
    }
};

}  // namespace murmelo::test
