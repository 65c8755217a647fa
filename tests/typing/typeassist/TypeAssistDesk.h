#pragma once
// The desk the controller's scenarios run on: the virtual clock and desktop with a Messages-like app
// (accessibility writes) and a Slack-like app (typed writes), the AI plans scripted behind their
// backends (the link, the stored access pointing at a loopback peer that says whether proofreading is
// open, and a polish answer per request), and readers of the typing-assistance log and the counts.
#include "core/Stats.h"
#include "delivery/TypeAssistField.h"
#include "delivery/TypeAssistLog.h"
#include "delivery/TypeAssistPrefs.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Events.h"
#include "platform/FieldEffects.h"
#include "platform/Files.h"
#include "platform/AXTree.h"
#include "platform/FocusedField.h"
#include "platform/Privacy.h"
#include "platform/QtApp.h"
#include "platform/RunLoop.h"
#include "platform/RunningApps.h"
#include "platform/Task.h"
#include "platform/Workspace.h"
#include "speech/DirUvoreVovi.h"
#include "speech/Seats.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/MainLoopWait.h"
#include "typing/TypeAssist.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include <unicode/unistr.h>

namespace murmelo::test {

inline std::string S(const std::optional<std::u16string>& s) {
    if (!s) return "<none>";
    std::string out;
    icu::UnicodeString(s->data(), static_cast<int32_t>(s->size())).toUTF8String(out);
    return out;
}

class TypeAssistDesk : public testing::Test {
public:
    // What the scripted AI plans answer to one polish request.
    struct Script {
        std::optional<std::string> text;  // none: a failure
        std::string seat = "claude";
        Seats::Failure failure{};
        double delay = 0;  // seconds on the clock before answering; past the limit it ends slow
    };

    void SetUp() override {
        platform::QtApp::ensure(true);
        platform::Clock::useVirtual();
        platform::AX::Script::reset();
        platform::RunningApps::reset();
        platform::EventsScript::reset();
        platform::FieldEffects::reset();
        platform::Workspace::Script::reset();
        platform::Privacy::Script::set(platform::Privacy::accessibility, platform::Privacy::State::granted);
        platform::EventsScript::setIdle(1000);
        TypeAssistField::lastElement.reset();
        TypeAssistField::sessions = 0;
        TypeAssistField::hostCache.reset();
        log = TypeAssistLog::url();
        platform::Files::remove(log);
        auto& d = platform::Defaults::standard();
        d.remove(TypeAssistPrefs::appsKey);
        d.set(TypeAssistPrefs::autoKey, platform::DefaultsValue::boolean(true));
        d.set(TypeAssistPrefs::suggestKey, platform::DefaultsValue::boolean(false));

        scripts.clear();
        asked.clear();
        timeouts.clear();
        connected = true;
        linkRefreshes = 0;
        // A fresh token per test, so the client's memory of whether proofreading is open starts over.
        static std::atomic<int> tests{0};
        token = "st_desk" + std::to_string(++tests);
        server.on("/v1/whoami", LoopbackServer::Answer::ok(R"({"ok":true,"email":"a@b.c","proofread":true})"));
        DirUvoreVovi::setBackend(DirUvoreVovi::Backend{[this] { return connected.load(); }, [this] { ++linkRefreshes; }});
        Seats::setBackend(Seats::Backend{
            [this] { return std::optional<SeatsAccess>(SeatsAccess{server.url(), token, "a@b.c", 0, {}}); },
            [this](const Seats::Request& r, double timeout, const SeatsAccess&) { return answer(r, timeout); }});

        messages = platform::RunningApps::launch({.bundleIdentifier = "com.apple.MobileSMS", .localizedName = "Messages"});
        slack = platform::RunningApps::launch({.bundleIdentifier = "com.tinyspeck.slackmacgap", .localizedName = "Slack"});
        notes = platform::RunningApps::launch({.bundleIdentifier = "com.x.notes", .localizedName = "Notes"});
        ta = std::make_unique<TypeAssist>();
    }

    void TearDown() override {
        ta.reset();
        settle();
        TypeAssistLog::waitForQueue();
        platform::Files::remove(log);
        Seats::setBackend(std::nullopt);
        DirUvoreVovi::setBackend(std::nullopt);
        platform::EventsScript::setSecureInput(false);
        platform::AX::Script::reset();
        platform::RunningApps::reset();
        platform::EventsScript::reset();
        platform::Workspace::Script::reset();
    }

    Seats::Result answer(const Seats::Request& r, double timeout) {
        Script s;
        {
            std::lock_guard<std::mutex> hold(lock);
            asked.push_back(r);
            timeouts.push_back(timeout);
            if (!scripts.empty()) {
                s = scripts.front();
                scripts.erase(scripts.begin());
            }
        }
        if (s.delay > 0) {
            {
                std::lock_guard<std::mutex> hold(sleepLock());
                sleepers().insert(std::this_thread::get_id());
            }
            platform::Clock::sleep(std::min(s.delay, timeout));
            std::lock_guard<std::mutex> hold(sleepLock());
            sleepers().erase(std::this_thread::get_id());
        }
        Seats::Result out;
        if (s.delay > timeout) {
            out.failure = {Seats::Failure::Kind::slow};
            return out;
        }
        if (s.text) out.answer = Seats::Answer{*s.text, s.seat, {}, {}, {}, {}};
        else out.failure = s.failure;
        return out;
    }

    // The threads of scripted answers now waiting for the clock.
    static std::set<std::thread::id>& sleepers() {
        static std::set<std::thread::id> ids;
        return ids;
    }
    static std::mutex& sleepLock() {
        static std::mutex m;
        return m;
    }
    // Runs posted work and background requests until nothing is left but scripted answers waiting
    // for the clock (real-time bounded).
    static void settle() {
        drainUntil(
            [] {
                // A scripted answer counts as waiting only once it is parked on the clock: its
                // deadline is taken then, so time must not move on before.
                std::lock_guard<std::mutex> hold(sleepLock());
                for (const auto& id : sleepers())
                    if (!platform::Clock::isParked(id)) return false;
                return nothingPending(static_cast<int>(sleepers().size()));
            },
            10);
    }
    // Moves the clock on in tick-sized steps, letting every request finish between them.
    static void pass(double seconds) {
        const double step = 0.1;
        for (double done = 0; done < seconds - 1e-9; done += step) {
            platform::Clock::advance(std::min(step, seconds - done));
            settle();
        }
    }

    // A focused message box of `pid` holding `text`, caret at the end, with a frame on screen.
    platform::AX::Element focus(pid_t pid, const std::string& text = "") {
        auto el = platform::AX::Script::focusField(pid, text);
        platform::AX::Script::setAttribute(el, "AXRole", platform::AX::AttributeValue::ofText("AXTextArea"));
        platform::AX::Script::setAttribute(el, "AXPosition", platform::AX::AttributeValue::ofPoint(100, 500));
        platform::AX::Script::setAttribute(el, "AXSize", platform::AX::AttributeValue::ofSize(400, 40));
        platform::Workspace::Script::setFront(pid);
        return el;
    }
    // The person types `text` at the end of the field, a few characters per tick.
    void type(const platform::AX::Element& el, const std::string& text, int perTick = 4, bool pauseFirst = true) {
        if (pauseFirst) pass(0.6);  // a tick sees the field as it stood before the first key
        const auto units = icu::UnicodeString::fromUTF8(text);
        for (int32_t at = 0; at < units.length(); at += perTick) {
            std::string piece;
            units.tempSubString(at, perTick).toUTF8String(piece);
            platform::AX::Script::setValue(el, S(platform::AX::Script::textNow(el)) + piece);
            pass(0.3);
        }
    }
    std::string textOf(const platform::AX::Element& el) const { return S(platform::AX::Script::textNow(el)); }

    std::vector<nlohmann::json> lines(const std::string& kind = "proof") {
        TypeAssistLog::waitForQueue();
        std::vector<nlohmann::json> out;
        std::istringstream in(platform::Files::read(log).value_or(""));
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) {
                auto j = nlohmann::json::parse(line);
                if (j.value("kind", "") == kind) out.push_back(std::move(j));
            }
        return out;
    }
    std::vector<std::string> codes(const std::string& kind = "proof") {
        std::vector<std::string> out;
        for (const auto& l : lines(kind)) out.push_back(l.value("code", ""));
        return out;
    }
    static int64_t count(const std::string& id) {
        Stats::waitForQueue();
        const auto store = Stats::decode(platform::Files::read(Stats::currentFile()).value_or(""));
        if (!store) return 0;
        const auto it = store->counts.find(id);
        return it == store->counts.end() ? 0 : it->second;
    }

    LoopbackServer server;
    std::string token;
    std::atomic<bool> connected{true};
    std::atomic<int> linkRefreshes{0};
    std::mutex lock;
    std::vector<Script> scripts;
    std::vector<Seats::Request> asked;
    std::vector<double> timeouts;
    pid_t messages = 0, slack = 0, notes = 0;
    std::string log;
    std::unique_ptr<TypeAssist> ta;
};

}  // namespace murmelo::test
