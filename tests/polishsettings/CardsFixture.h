#pragma once
// The polish cards under test: a store of our own behind the cards' hooks (it publishes every change
// and logs each change and save), a fresh lookup moment per test so no earlier test's app look-ups are
// still fresh, no legacy cleanup word or undo history, the AI-plans link not connected, and the usage
// events read back from the counters file.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/Stats.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/InstalledApps.h"
#include "platform/RunLoop.h"
#include "platform/RunningApps.h"
#include "polish/PolishLearn.h"
#include "polishsettings/PolishCard.h"
#include "polishsettings/PolishStore.h"
#include "speech/DirUvoreVovi.h"

namespace murmelo::test {

struct TestStore {
    FormatterConfig config;
    std::vector<TranscriptEntry> entries;  // newest first
    std::vector<std::string> log;          // "change" and "save", in order
    std::map<PolishStore::Token, std::function<void()>> observers;
    PolishStore::Token next = 1;

    void publish() {
        const auto copy = observers;
        for (const auto& [token, redraw] : copy) redraw();
    }
    PolishStore hooks() {
        PolishStore s;
        s.config = [this] { return config; };
        s.change = [this](const std::function<void(FormatterConfig&)>& edit) {
            edit(config);
            log.push_back("change");
            publish();
        };
        s.save = [this] { log.push_back("save"); };
        s.entries = [this] { return entries; };
        s.observe = [this](std::function<void()> redraw) {
            const auto t = next++;
            observers[t] = std::move(redraw);
            return t;
        };
        s.unobserve = [this](PolishStore::Token t) { observers.erase(t); };
        return s;
    }
    // The history row of one dictation into an app, put before the older ones.
    void dictatedInto(std::optional<std::string> app) {
        TranscriptEntry e;
        e.text = "words";
        e.app = std::move(app);
        entries.insert(entries.begin(), e);
    }
};

class CardsTest : public testing::Test {
protected:
    void SetUp() override {
        // App look-ups stay fresh for minutes; each test starts far past the last one's.
        static int run = 0;
        platform::Clock::useVirtual(1'800'000'000.0 + 1'000'000.0 * ++run);
        auto& d = platform::Defaults::standard();
        d.remove("cleanupLevel");
        d.remove("polishUndoRecent");
        platform::RunningApps::reset();
        platform::Bundle::resetToDefaults();
        DirUvoreVovi::setBackend(std::nullopt);
        PolishCard::fixtureSuggestions.reset();
    }
    void TearDown() override {
        PolishCard::fixtureSuggestions.reset();
        DirUvoreVovi::setBackend(std::nullopt);
        platform::RunLoop::main().drainPosted();
        platform::RunningApps::reset();
    }
    static void link(bool connected) {
        DirUvoreVovi::setBackend(DirUvoreVovi::Backend{[connected] { return connected; }, {}});
    }
    static int64_t events(const std::string& id) {
        Stats::waitForQueue();
        const auto text = platform::Files::read(Stats::currentFile());
        if (!text) return 0;
        const auto s = Stats::decode(*text);
        if (!s) return 0;
        const auto it = s->counts.find(id);
        return it == s->counts.end() ? 0 : it->second;
    }
    // Three polishes undone in a row at a key: the undo learning suggests Every word there.
    static void undoneOften(const std::string& key) {
        for (int i = 0; i < 3; ++i) {
            PolishLearn::offered(key);
            PolishLearn::undone(key);
        }
    }
    TestStore store;
};

}  // namespace murmelo::test
