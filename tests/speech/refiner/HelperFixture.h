#pragma once
// A Refiner of its own against the real helper program, which runs its scripted engine: the test
// writes the script, reads back every line the helper was sent, and steps time on the virtual clock.
// Waiting for the child process itself is real time (bounded), never a timer of the product.
#include "speech/Refiner.h"

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace murmelo {
inline void PrintTo(const RefinerState& s, std::ostream* os) { *os << s.describe(); }
inline void PrintTo(const RefinerReply& r, std::ostream* os) {
    *os << '"' << r.text << "\" " << r.seconds << " s by " << r.by << (r.onMac ? " on this Mac" : "");
}
}  // namespace murmelo

namespace murmelo::test {

// Polls `done` for up to 10 s of real time while the main loop turns; false when it never held.
inline bool eventually(const std::function<bool()>& done, double seconds = 10) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        platform::RunLoop::main().drainPosted();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Every call of one completion: how often it ran and with what. The completion shares its record, so
// a call after the test has moved on touches nothing freed.
struct Answer {
    struct Record {
        std::mutex m;
        int calls = 0;
        std::optional<RefinerReply> reply;
    };
    std::shared_ptr<Record> record = std::make_shared<Record>();
    std::optional<RefinerReply> reply;  // a copy of the record's, taken by answered() and count()

    Refiner::Done done() {
        return [r = record](std::optional<RefinerReply> reply) {
            std::lock_guard<std::mutex> g(r->m);
            ++r->calls;
            r->reply = std::move(reply);
        };
    }
    int count() {
        std::lock_guard<std::mutex> g(record->m);
        reply = record->reply;
        return record->calls;
    }
    bool answered(double seconds = 10) { return eventually([this] { return count() > 0; }, seconds); }
};

class HelperTest : public testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        logPath = platform::Paths::join(platform::Paths::home(), "helper-input.log");
        beganPath = platform::Paths::join(platform::Paths::home(), "helper-began.log");
        ::setenv("MURMELO_REFINER", MURMELO_REFINER_PATH, 1);
        script(nlohmann::json::object());
        refiner = Refiner::make();
    }
    void TearDown() override {
        // The test's listener captures its own locals, which are gone by now.
        refiner->setOnState(nullptr);
        refiner->stop();
        eventually([&] { return refiner->state() == RefinerState::off(); });
        refiner.reset();
        ::unsetenv("MURMELO_REFINER");
        ::unsetenv("MURMELO_REFINER_SCRIPT");
    }

    // The helper's script for the next launch; the input log is always on.
    void script(nlohmann::json s) {
        s["log"] = logPath;
        s["began"] = beganPath;
        const std::string path = platform::Paths::join(platform::Paths::home(), "helper-script.json");
        ASSERT_TRUE(platform::Files::atomicWrite(path, s.dump()));
        ::setenv("MURMELO_REFINER_SCRIPT", path.c_str(), 1);
    }

    // A script whose refine requests get these steps in turn (the last one repeats).
    static nlohmann::json steps(std::initializer_list<nlohmann::json> list) {
        nlohmann::json a = nlohmann::json::array();
        for (const auto& s : list) a.push_back(s);
        return {{"steps", a}};
    }

    // Every line the helper has read so far, parsed.
    std::vector<nlohmann::json> sent() {
        std::vector<nlohmann::json> out;
        std::istringstream in(platform::Files::read(logPath).value_or(""));
        for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line, nullptr, false));
        return out;
    }
    bool sentCount(size_t n) { return eventually([&] { return sent().size() >= n; }); }
    // The lines the helper read with this "op".
    std::vector<nlohmann::json> sentOps(const std::string& op) {
        std::vector<nlohmann::json> out;
        for (auto& j : sent())
            if (j.is_object() && j.value("op", "") == op) out.push_back(j);
        return out;
    }

    // The helper has started hearing request `id` (it no longer waits in its queue).
    bool began(const std::string& id) {
        return eventually([&] {
            std::istringstream in(platform::Files::read(beganPath).value_or(""));
            for (std::string line; std::getline(in, line);)
                if (line == id) return true;
            return false;
        });
    }
    bool becomes(const RefinerState& s) { return eventually([&] { return refiner->state() == s; }); }
    void startReady(const std::string& model = "large-v3-v20240930") {
        refiner->start(model);
        ASSERT_TRUE(becomes(RefinerState::ready(model))) << refiner->state().describe();
    }
    // A file request that the helper has read; returns its id.
    std::string ask(Answer& a, double timeout = 2.0, std::optional<std::string> tag = std::nullopt,
                    const std::string& path = "/tmp/none.f32") {
        const size_t before = sentOps("refine").size();
        refiner->refine(path, "", "en", timeout, tag, a.done());
        EXPECT_TRUE(eventually([&] { return sentOps("refine").size() > before; }));
        auto all = sentOps("refine");
        return all.empty() ? std::string() : all.back().value("id", "");
    }

    std::string logPath;
    std::string beganPath;
    std::shared_ptr<Refiner> refiner;
};

}  // namespace murmelo::test
