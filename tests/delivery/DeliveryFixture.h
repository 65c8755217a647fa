#pragma once
// A virtual desktop on the virtual clock: the accessibility grant held, no app in front, an empty
// keyboard log, a fresh general pasteboard.
#include "core/Stats.h"
#include "platform/Clock.h"
#include "platform/Events.h"
#include "platform/FieldEffects.h"
#include "platform/FocusedField.h"
#include "platform/NotificationCenter.h"
#include "platform/Pasteboard.h"
#include "platform/Privacy.h"
#include "platform/RunLoop.h"
#include "platform/RunningApps.h"
#include "platform/SerialQueue.h"
#include "platform/Workspace.h"

#include <gtest/gtest.h>

#include <unicode/unistr.h>

#include <functional>
#include <string>
#include <vector>

class DeliveryTest : public testing::Test {
public:
    void SetUp() override {
        platform::Clock::useVirtual();
        platform::AX::Script::reset();
        platform::RunningApps::reset();
        platform::EventsScript::reset();
        platform::FieldEffects::reset();
        platform::Pasteboard::resetAll();
        platform::Privacy::Script::set(platform::Privacy::accessibility, platform::Privacy::State::granted);
        // A table test may call SetUp again: one observer per fixture, never a stale one left behind.
        if (token_) platform::NotificationCenter::defaultCenter().removeObserver(token_);
        token_ = platform::NotificationCenter::defaultCenter().addObserver("", [this](const platform::Notification& n) {
            if (n.name.rfind("MurmeloInjector", 0) == 0) notes.push_back({n.name, n.objectText().value_or(""), postedSoFar()});
        });
    }
    void TearDown() override {
        murmelo::Stats::waitForQueue();  // usage events counted by the test are saved before it ends
        platform::NotificationCenter::defaultCenter().removeObserver(token_);
        token_ = 0;
        platform::AX::Script::reset();
        platform::RunningApps::reset();
        platform::Pasteboard::resetAll();
    }

    struct Note {
        std::string name;
        std::string object;
        size_t keysPostedBefore;
    };
    std::vector<Note> notes;

    static size_t postedSoFar() { return platform::EventsScript::posted().size(); }
    static std::string text(const platform::AX::Element& e) {
        const auto units = platform::AX::Script::textNow(e);
        if (!units) return "<none>";
        std::string out;
        icu::UnicodeString(units->data(), static_cast<int32_t>(units->size())).toUTF8String(out);
        return out;
    }
    static std::shared_ptr<platform::Pasteboard> general() { return platform::Pasteboard::general(); }
    static std::string clipboard() { return general()->string().value_or("<none>"); }

    // A modelled app with this bundle id in front, with a focused field holding `initial`.
    platform::AX::Element frontField(const std::optional<std::string>& bundleID, const std::string& initial = "") {
        platform::RunningApps::Launch how;
        how.bundleIdentifier = bundleID;
        const pid_t pid = platform::RunningApps::launch(how);
        return platform::AX::Script::focusField(pid, initial);
    }

    // Moves the clock on in small steps, letting the background queues catch up after each, until
    // `done` holds; answers the seconds that took (negative when `limit` passed first).
    static double runUntil(const std::function<bool()>& done, double limit, double step = 0.01) {
        const double start = platform::Clock::monotonic();
        while (platform::Clock::monotonic() - start <= limit) {
            if (done()) return platform::Clock::monotonic() - start;
            platform::Clock::advance(step);
            platform::SerialQueue::drainAll();
        }
        return -1;
    }

private:
    platform::NotificationCenter::Token token_ = 0;
};
