// The routing self-test: the facts both guards keep, the limits, the request each level sends, and the
// AI-plans run against scripted services (answers the guards pass or refuse, failures, a hung service,
// takes and limits too small to send).
#include "polish/PolishServe.h"

#include "format/CleanupLevel.h"
#include "polish/FullCheck.h"
#include "polish/PolishLevel.h"
#include "polish/Tidy.h"
#include "platform/Clock.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace murmelo {

namespace {

using Kind = PolishServe::Outcome::Kind;
using Words = std::vector<std::string>;

struct Checks {
    int run = 0;
    std::vector<std::string> failed;
    void check(const std::string& name, bool ok) {
        ++run;
        if (!ok) failed.push_back(name);
    }
};

struct FactCase {
    const char* name;
    const char* said;
    const char* polished;
    Words vocabulary;
    bool passes;
};

const std::vector<FactCase>& factCases() {
    static const std::vector<FactCase> cases = {
        {"digits for a word", "okay so can you please book three rooms in Lisbon for the team",
         "Book 3 rooms in Lisbon for the team.", {}, true},
        {"decoy: number changed", "okay so can you please book three rooms in Lisbon", "Book 4 rooms in Lisbon.", {}, false},
        {"decoy: number lost", "okay so can you please book three rooms in Lisbon", "Book rooms in Lisbon.", {}, false},
        {"decoy: a second 2 lost", "send 2 copies to Dana and 2 copies to Maria please", "Send 2 copies to Dana and Maria.",
         {}, false},
        {"time written together", "so let's just go ahead and meet at 3pm okay", "Meet at 3 PM.", {}, true},
        {"decoy: a name in capitals is still a name", "meet with the firm tomorrow about the audit",
         "Meet with KPMG tomorrow about the audit.", {}, false},
        {"decoy: am for pm", "so let's just go ahead and meet at 3pm okay", "Meet at 3am.", {}, false},
        {"commas in a number", "you should go ahead and wire $1200 today", "Wire $1,200 today.", {}, true},
        {"that one is not a count", "you know I think I like that one a lot better", "I like that better.", {}, true},
        {"decoy: negation dropped", "please do not send the deck to the board", "Send the deck to the board.", {}, false},
        {"decoy: negation added", "please go ahead and send the deck to the board", "Don't send the deck to the board.", {},
         false},
        {"negation reworded", "I do not want you to send the deck okay", "Don't send the deck.", {}, true},
        {"decoy: without dropped", "please send it without the appendix okay", "Send it with the appendix.", {}, false},
        {"dictionary name kept", "please send the contract over to Priya today", "Send the contract to Priya today.",
         {"Priya"}, true},
        {"decoy: dictionary name lost", "please send the contract over to Priya today", "Send the contract to him today.",
         {"Priya"}, false},
        {"name not said is not required", "please send the contract over today", "Send the contract today.", {"Priya"}, true},
        {"decoy: a name nobody said", "please send the contract over today", "Send the contract to Priya today.", {}, false},
        {"possessive name", "please check Priya's notes before the call", "Check Priya's notes before the call.", {"Priya"},
         true},
        {"decoy: growth", "thanks for sending the deck over today",
         "Thank you so much for sending the deck over to me today, I really appreciate it.", {}, false},
        {"decoy: an answer", "can you rewrite this so it reads a lot better please", "Sure! Here is your text.", {}, false},
        {"decoy: a summary",
         "so the team finished the parser yesterday and today we are moving to the renderer and then the tests",
         "Team update.", {}, false},
        {"decoy: a different message", "could you look over the garden plan and tell me what you think",
         "Cancel flights, refund guests, close accounts.", {}, false},
        {"decoy: empty", "please send the deck to the board today", "", {}, false},
    };
    return cases;
}

// Fourteen words that repeat two of them and name a colleague.
const char* const kSaid = "so I think we should we should ask Priya to review the draft today";
const Words kVocabulary = {"Priya"};
constexpr double kLimit = 0.4;

// A scripted service: answers `answer` (or fails with `failure`) after `delay` seconds on the clock,
// or when called off; counts its calls and notes whether it was called off.
struct Script {
    std::optional<std::string> answer;
    Seats::Failure failure{Seats::Failure::Kind::server, 500};
    double delay = 0;
    std::mutex m;
    std::condition_variable cv;
    int calls = 0;
    bool calledOff = false;

    PolishServe::Ask ask(std::shared_ptr<Script> self) {
        return [self](const Seats::Request&, double, const platform::Cancellation& cancel) -> Seats::Result {
            {
                std::lock_guard g(self->m);
                ++self->calls;
            }
            if (self->delay > 0 && !cancel.sleep(self->delay)) {
                std::lock_guard g(self->m);
                self->calledOff = true;
                self->cv.notify_all();
                return {std::nullopt, {Seats::Failure::Kind::offline}};
            }
            if (self->answer) return {Seats::Answer{*self->answer, "claude", {}, {}, {}, {}}, {}};
            return {std::nullopt, self->failure};
        };
    }
    // The called-off ask notices on its own thread; a bounded wait for that event.
    bool waitCalledOff() {
        std::unique_lock g(m);
        return cv.wait_for(g, std::chrono::seconds(2), [&] { return calledOff; });
    }
    int callCount() {
        std::lock_guard g(m);
        return calls;
    }
};

struct Run {
    PolishServe::Outcome outcome;
    double seconds = 0;
    std::shared_ptr<Script> script;
};

Run runWith(std::shared_ptr<Script> script, const std::string& said, CleanupLevel level, double limit) {
    const double began = platform::Clock::monotonic();
    auto outcome = PolishServe::seats(said, level, kVocabulary, limit, script->ask(script));
    return {outcome, platform::Clock::monotonic() - began, script};
}

std::shared_ptr<Script> answering(std::string text) {
    auto s = std::make_shared<Script>();
    s->answer = std::move(text);
    return s;
}
std::shared_ptr<Script> failing(Seats::Failure::Kind kind) {
    auto s = std::make_shared<Script>();
    s->failure = {kind, 0};
    return s;
}

void factChecks(Checks& c) {
    const std::string everyWord(sample(PolishLevel::everyWord));
    c.check("the sample passes", !FullCheck::verdict(std::string(sample(PolishLevel::full)), everyWord, {"Kelo"}));
    c.check("the light sample passes light",
            !Tidy::verdict(std::string(sample(PolishLevel::light)), everyWord, {"Kelo"}));
    for (const auto& f : factCases())
        c.check(f.name, FullCheck::verdict(f.polished, f.said, f.vocabulary).has_value() != f.passes);
}

void requestChecks(Checks& c) {
    const struct {
        CleanupLevel level;
        int words;
        double seconds;
    } limits[] = {{CleanupLevel::polished, 0, 2.5},   {CleanupLevel::polished, 30, 2.5}, {CleanupLevel::polished, 60, 3.5},
                  {CleanupLevel::polished, 75, 4.0},  {CleanupLevel::polished, 165, 7.0}, {CleanupLevel::polished, 1000, 7.0},
                  {CleanupLevel::medium, 0, 4.0},     {CleanupLevel::medium, 60, 5.0},    {CleanupLevel::medium, 120, 7.0},
                  {CleanupLevel::medium, 1000, 7.0}};
    bool limitsHold = true;
    for (const auto& l : limits)
        limitsHold = limitsHold && std::fabs(PolishServe::limit(l.level, l.words) - l.seconds) < 1e-9;
    c.check("limits", limitsHold);

    const Words vocabulary = {"TEST Name"};
    const auto light = Seats::labeled(PolishServe::request("TEST: words", CleanupLevel::polished, vocabulary)).json();
    c.check("light body", light.value("task", "") == "dictation" && light.value("level", "") == "light" &&
                              light.value("client", "") == "mac" && light.value("platform", "") == "mac" &&
                              light.value("text", "") == "TEST: words" && light.contains("vocabulary") &&
                              light["vocabulary"] == nlohmann::json(vocabulary) && light.size() == 6);
    const auto full = Seats::labeled(PolishServe::request("TEST", CleanupLevel::medium, vocabulary)).json();
    c.check("full body", full.value("level", "") == "full" && full.value("task", "") == "dictation");
    const auto improve = Seats::labeled(MacSeatsCall::improve("TEST", "casual", vocabulary, std::nullopt, std::nullopt)).json();
    c.check("no level elsewhere (control)", !improve.contains("level"));
}

void runChecks(Checks& c) {
    const std::string tidied = "So I think we should ask Priya to review the draft today.";
    auto r = runWith(answering(tidied), kSaid, CleanupLevel::polished, kLimit);
    c.check("light applied", r.outcome == PolishServe::Outcome::applied(tidied));
    r = runWith(answering("Perhaps our colleague could look over the document this afternoon."), kSaid,
                CleanupLevel::polished, kLimit);
    c.check("decoy: light that reworded is dropped", r.outcome.kind == Kind::declined);
    const std::string tighter = "Ask Priya to review the draft today.";
    r = runWith(answering(tighter), kSaid, CleanupLevel::medium, kLimit);
    c.check("full applied", r.outcome == PolishServe::Outcome::applied(tighter));
    r = runWith(answering("Ask someone to review the draft today."), kSaid, CleanupLevel::medium, kLimit);
    c.check("decoy: full that lost the name is dropped", r.outcome.kind == Kind::declined);
    r = runWith(failing(Seats::Failure::Kind::refused), kSaid, CleanupLevel::polished, kLimit);
    c.check("refused keeps the words", r.outcome.kind == Kind::declined);
    r = runWith(failing(Seats::Failure::Kind::slow), kSaid, CleanupLevel::polished, kLimit);
    c.check("slow is late", r.outcome.kind == Kind::late);

    auto hung = answering(tidied);
    hung->delay = 3;  // far past the limit
    r = runWith(hung, kSaid, CleanupLevel::polished, kLimit);
    c.check("a hung service is dropped at the limit",
            r.outcome.kind == Kind::late && r.seconds >= kLimit - 0.01 && r.seconds < 0.6 && hung->waitCalledOff());

    r = runWith(answering("Call me back."), "Call me back", CleanupLevel::polished, kLimit);
    c.check("a short take is not sent", r.outcome.kind == Kind::skipped && r.script->callCount() == 0);
    r = runWith(answering(tidied), kSaid, CleanupLevel::polished, PolishServe::noStartLimit);
    c.check("a limit of 0.05 s or less is skipped and nothing is asked",
            r.outcome.kind == Kind::skipped && r.script->callCount() == 0);
}

}  // namespace

bool PolishServe::selftest() {
    Checks c;
    factChecks(c);
    requestChecks(c);
    runChecks(c);
    if (c.failed.empty()) {
        std::cout << "PASS polish-serve: " << c.run << " checks (facts check, who answers, the level sent, hard limits)\n";
        return true;
    }
    for (const auto& name : c.failed) std::cout << "FAIL polish-serve/" << name << "\n";
    return false;
}

}  // namespace murmelo
