#pragma once
// The session desk with early words in play: the person idle, words that may still change after key-up
// (the own-key cleanup switch on), a polish chip and a what-changed panel that write down what they were
// asked to show, and takes that can be stopped right after the early words were typed so a test can
// act as the person or the app would before delivery.
#include "core/Prefs.h"
#include "delivery/InstantText.h"
#include "delivery/LiveWords.h"
#include "platform/Events.h"
#include "tests/session/SessionDesk.h"

#include <algorithm>

namespace murmelo::test {

class InstantDesk : public SessionDesk {
protected:
    void SetUp() override {
        SessionDesk::SetUp();
        LiveWords::setForced(true);
        platform::EventsScript::setIdle(1000);
        // Each take starts from the same switches and with no misses counted for the apps used here.
        Prefs::setCloudCleanup(true);
        Prefs::setLocalCleanup(false);
        Prefs::setInstantText(true);
        platform::Defaults::standard().setBool("cleanupAllowance", false);
        for (const char* bundle : {"com.apple.TextEdit", "com.apple.Notes"}) InstantText::tracked(bundle);
        SessionHooks::polishChipShow = [this](const SessionHooks::ChipShow& show) {
            chips.push_back(show);
            ++generation;
        };
        SessionHooks::polishChipGeneration = [this] { return generation; };
        SessionHooks::polishChangesShow = [this](const SessionHooks::ChangesShow& show) { panels.push_back(show); };
        TakeHooks::automationDelivered = [this] { returns.push_back("delivered"); };
        TakeHooks::automationDisarmReturn = [this] { returns.push_back("disarmed"); };
    }

    void TearDown() override {
        SessionDesk::TearDown();
        LiveWords::setForced(std::nullopt);
    }

    // A polish pass that answers `cleaned` after `delay` seconds: the light level with on-device cleanup.
    void polishTo(const std::string& cleaned, double delay = 0.3) {
        SessionHooks::placeLevel = [](const std::shared_ptr<PolishHere>&, const std::optional<std::string>&) {
            return PolishLevel::light;
        };
        Prefs::setLocalCleanup(true);
        fakes->set("local", Script::answer(cleaned, delay));
    }

    // One take whose `early` step runs right after the early words went in (before their anchor is
    // looked for), then the finish runs to its end.
    void takeWith(const std::string& words, const std::function<void()>& early = nullptr, double hold = 1.0) {
        engine->finalText = words;
        engine->pieces = {words};
        session->beginDictation();
        settle();
        platform::Clock::advance(hold);
        settle();
        const int before = count("instant.typed");
        session->endDictation();
        drive([&] { return count("instant.typed") > before || (holds == 0 && session->delivering == 0); });
        typedEarly = count("instant.typed") > before;
        if (early) early();
        finish();
    }

    int count(const std::string& id) {
        const auto e = fakes->events();
        return static_cast<int>(std::count(e.begin(), e.end(), id));
    }
    std::string lastLine() {
        const auto lines = timingLines();
        return lines.empty() ? std::string() : lines.back();
    }

    std::vector<SessionHooks::ChipShow> chips;
    std::vector<SessionHooks::ChangesShow> panels;
    std::vector<std::string> returns;
    int generation = 0;
    bool typedEarly = false;
};

}  // namespace murmelo::test
