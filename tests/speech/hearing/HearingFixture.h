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
#include <functional>
#include <future>
#include <thread>

namespace murmelo::test {

using Answer = LoopbackServer::Answer;

// Real-time bounded: until `done` holds, while other threads work. The bound only reports a fault.
inline bool realTimeUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Until at least `n` threads wait on the virtual clock.
inline bool parked(int n) {
    return realTimeUntil([n] { return platform::Clock::parkedCount() >= n; });
}

// A question asked on a thread of its own, so the test sees when that thread waits on the virtual clock
// and can end exactly that wait. Nothing here moves the clock by itself.
template <class T>
class Asked {
public:
    // `unblock` frees what a failed case left the thread waiting on; the clock then also moves on while
    // anything waits on it.
    explicit Asked(std::function<T()> body, std::function<void()> unblock = {})
        : unblock_(std::move(unblock)) {
        std::promise<std::thread::id> started;
        auto id = started.get_future();
        reply_ = std::async(std::launch::async, [started = std::move(started), body = std::move(body)]() mutable {
            started.set_value(std::this_thread::get_id());
            return body();
        });
        thread_ = id.get();
    }
    Asked(const Asked&) = delete;
    Asked& operator=(const Asked&) = delete;
    ~Asked() { letEnd(); }

    std::thread::id thread() const { return thread_; }
    bool parked() const { return platform::Clock::isParked(thread_); }
    bool ended() const { return reply_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

    // Ends the wait the thread has entered on the clock: the clock moves by exactly what it has left.
    bool endWait() {
        if (!realTimeUntil([this] { return parked(); })) return false;
        if (const auto left = platform::Clock::parkedFor(thread_)) platform::Clock::advance(*left);
        return true;
    }
    // The thread's answer once it ends by itself, the clock standing still; a failure when it does not.
    T reply() {
        if (reply_.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "the asked thread did not end";
            letEnd();
        }
        return reply_.get();
    }

private:
    void letEnd() {
        while (reply_.valid() && reply_.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
            if (unblock_) unblock_();
            if (platform::Clock::parkedCount() > 0) platform::Clock::advance(0.5);
        }
    }
    std::function<void()> unblock_;
    std::thread::id thread_;
    std::future<T> reply_;
};

// Runs `body` on a task of its own until it ends. With a step, the virtual clock moves on by it
// whenever that task itself waits on the clock and `mayStep` holds (for a server that never answers:
// once the request has reached it), never while the work is still on its way; without, time stands.
template <class T>
T runAsked(std::function<T()> body, double step = 0, const std::function<bool()>& mayStep = {}) {
    Asked<T> asked(std::move(body));
    while (step > 0 && !asked.ended()) {
        if (asked.parked() && (!mayStep || mayStep()))
            platform::Clock::advance(step);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return asked.reply();
}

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
    // Runs `body` as `runAsked` does; with a step, only once the server has been sent something new.
    template <class T>
    T run(std::function<T()> body, double step = 0) {
        return runAsked<T>(std::move(body), step, sentSomething());
    }

public:
    // True once the server has been sent a request after this call.
    std::function<bool()> sentSomething() const {
        return [this, before = server.requests().size()] { return server.requests().size() > before; };
    }

protected:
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
