// The name check's built-in self-test: the privacy screen, the length test, the key terms, the request,
// the classes of gateway refusals, the race and the health tracker. It sends nothing and changes no
// configured address.
#include "speech/NameCheck.h"

#include <cmath>
#include <functional>
#include <map>
#include <iostream>

namespace murmelo {

namespace {

using Names = std::vector<std::string>;

// True when part occurs anywhere in body.
bool holds(const std::string& body, const std::string& part) { return body.find(part) != std::string::npos; }

// The race on a time line of its own: the runner starts nothing and waits for nothing, it runs each
// reading's job at the reading's scripted time and each timer at its due time, in time order. The
// race's own rules decide; only time is simulated, so the cases take no real time.
struct RaceCase {
    const char* name;
    // The race's time limit, passed unchanged to NameCheck::race.
    double limit;
    // Simulated time at which the online reading's job runs.
    double onlineAt;
    // When false, the online reading returns no reply.
    bool onlineAnswers;
    // Simulated time at which this Mac's reading runs.
    double localAt;
    const char* winner;  // nullptr: none
    // The expected online flag given to the finishing callback.
    bool online;
    // The expected simulated time at which the race decides.
    double decidedAt;
};

// True only when the race decides exactly once, with the expected reply, online flag and time, and
// every reading that ran after the decision saw its cancellation.
bool raceHolds(const RaceCase& c) {
    std::multimap<double, std::function<void()>> timeline;
    double now = 0;
    int spawned = 0;
    NameCheck::RaceRunner runner;
    // Times are assigned by spawn order, so the case holds only while race() spawns the online
    // reading before the local one.
    runner.spawn = [&](std::function<void()> job) {
        // The online reading is started first, this Mac's second.
        timeline.emplace(spawned++ == 0 ? c.onlineAt : c.localAt, std::move(job));
    };
    // A timer fires at its delay after the current simulated time.
    runner.after = [&](double delay, std::function<void()> job) { timeline.emplace(now + delay, std::move(job)); };
    int heard = 0;
    std::optional<RefinerReply> reply;
    bool online = false;
    double decidedAt = -1;
    // Starts true and turns false only when a reading runs after the decision without being
    // cancelled.
    bool loserCalledOff = true;
    auto reading = [&](bool isOnline) {
        return [&, isOnline](const platform::Cancellation& cancel) -> std::optional<RefinerReply> {
            // A reading still running once the race is decided has been called off.
            if (heard > 0 && !cancel.cancelled()) loserCalledOff = false;
            if (isOnline && !c.onlineAnswers) return std::nullopt;
            // The reply's text names the reading that made it; the winner check compares only that
            // text.
            return RefinerReply{isOnline ? "online" : "local", 0, isOnline ? NameCheck::hearer : "Whisper", !isOnline};
        };
    };
    NameCheck::race(c.limit, reading(true), reading(false),
                    [&](std::optional<RefinerReply> r, bool o) {
                        ++heard;
                        reply = std::move(r);
                        online = o;
                        decidedAt = now;
                    },
                    runner);
    // Runs the earliest job first; jobs with equal times run in insertion order, and a job may add
    // timers, which the loop picks up until the timeline is empty.
    while (!timeline.empty()) {
        auto next = timeline.begin();
        now = next->first;
        auto job = std::move(next->second);
        timeline.erase(next);
        job();
    }
    // A null winner expects no reply at all.
    const bool rightReply = c.winner ? (reply && reply->text == c.winner) : !reply;
    // The decision time is compared with a tolerance because expected times such as 0.05 + grace
    // are sums of doubles. At or below raceFloor, neither reading may have been spawned.
    return heard == 1 && rightReply && online == c.online && std::abs(decidedAt - c.decidedAt) < 1e-9 &&
           loserCalledOff && (c.limit > NameCheck::raceFloor || spawned == 0);
}

}  // namespace

// Runs every group even after a failure, printing one line for each failing check, and returns
// true only when all checks passed.
bool NameCheck::selftest() {
    bool ok = true;
    auto check = [&](const std::string& name, bool passed) {
        if (!passed) std::cout << "FAIL namecheck: " << name << "\n";
        ok = ok && passed;
    };

    // ---- the privacy screen ----
    const std::pair<const char*, Names> screens[] = {
        {"please charge the deposit to 4111 1111 1111 1111 exp 09/27", {"long_number"}},
        {"rename the settings window and ship the build", {}},
        {"send the $2,500 deposit", {"long_number", "money"}},
        {"reservation V474363 is confirmed", {"long_number"}},
        {"ask the pediatrician about it", {"health"}},
        {"the board meeting moved", {"finance"}},
        {"my verification code is ready", {"codes"}},
        {"the spinning icon is fine", {}},
        {"pin the window to the left side", {}},
        {"my PIN is ready", {"codes"}},
        {"enter your pin before the door opens", {"codes"}},
        {"my number is 123-45-6789 for the form", {"long_number"}},
        {"send twenty dollars to Sam", {"money"}},
        {"it ends four one one one five two", {"long_number"}},
        {"what is my account number again", {"codes"}},
        {"   ", {"no_text"}},
    };
    // screen() returns its names sorted, so each expected list is written in alphabetical order.
    for (const auto& [text, want] : screens) check(std::string("screen ") + text, screen(text) == want);

    // ---- the length test ----
    check("plausible one word for ten", !plausible("Norvane", "we shipped the new Norvane build to the team this week"));
    // The one-word answer above fails, since 1 is below 0.4 × 11 = 4.4; this one passes with 11
    // online words against 12 heard (4.8 needed), and the next passes because 1 heard word is
    // under 6.
    check("plausible full answer",
          plausible("We shipped the new Norvane build to the team this week",
                    "we shipped the new nor vain build to the team this week"));
    check("plausible short dictation", plausible("Yes.", "yes"));

    // ---- key terms ----
    const Names vocabulary = {"Norvane",
                              "Murmelo",
                              "Murmelo Pro Studio Edition For Teams And Schools Worldwide",
                              "[Draft] Plan",
                              "norvane",
                              "Ada\nLovelace",
                              "4111 1111 1111 1111"};
    // The vocabulary probes each filter: an entry expected to exceed a length limit, a bracketed
    // entry, a lower-case duplicate, a line break inside a name, and a number the privacy screen
    // flags.
    const auto terms = keyterms(vocabulary, "the nor vane team ships murmel oh today", keytermCount);
    check("keyterms first is a heard name", !terms.empty() && (terms[0] == "Norvane" || terms[0] == "Murmelo"));
    check("keyterms drop long and bracketed", std::find(terms.begin(), terms.end(), vocabulary[2]) == terms.end() &&
                                                  std::find(terms.begin(), terms.end(), vocabulary[3]) == terms.end());
    check("keyterms company once", std::count_if(terms.begin(), terms.end(), [](const std::string& t) {
                                       return t == "Norvane" || t == "norvane";
                                   }) == 1);
    check("keyterms line break is a space", std::find(terms.begin(), terms.end(), "Ada Lovelace") != terms.end());
    check("keyterms no card number",
          std::none_of(terms.begin(), terms.end(), [](const std::string& t) { return holds(t, "1111"); }));
    Names many;
    for (int i = 0; i < 300; ++i) many.push_back("Name" + std::to_string(i));
    // 300 distinct names with empty heard text; the check expects exactly 100 back from
    // keytermCount.
    check("keyterms limit", keyterms(many, "", keytermCount).size() == 100);

    // ---- the request ----
    const std::string token = "selftest-account-token";
    // Built against a loopback address nothing is sent to, leaving every configured address alone.
    const std::optional<platform::HttpRequest> r =
        requestTo("http://127.0.0.1:9", {0x66, 0x4c, 0x61, 0x43}, true, {"Norvane"}, token, 2);
    {
        check("request path", r->url == "http://127.0.0.1:9/v1/speech/transcribe" && r->method == "POST");
        check("request account header", platform::findHeader(r->headers, "x-norvane-account") == token);
        check("request product header", platform::findHeader(r->headers, "x-product") == std::string(product));
        // The request carries the account token and no provider key header.
        check("request no provider key", !platform::findHeader(r->headers, "xi-api-key"));
        check("request keyterms part",
              holds(r->body, "Content-Disposition: form-data; name=\"keyterms\"\r\n\r\nNorvane\r\n"));
        check("request file name", holds(r->body, "filename=\"dictation.flac\""));
        // The token travels only in the header, never in the multipart body.
        check("request token not in body", !holds(r->body, token));
    }

    // ---- classes of gateway refusals ----
    using F = CloudSpeech::Failure;
    // Status, body and expected class. 503 appears twice with different classes, so classify must
    // read the body's code as well as the status.
    const std::tuple<int, const char*, F> classes[] = {
        {401, R"({"ok":false,"code":"sign_in"})", F::auth},
        {403, R"({"ok":false,"code":"not_offered"})", F::auth},
        {429, R"({"ok":false,"code":"cap"})", F::quota},
        {503, R"({"ok":false,"code":"provider_quota"})", F::quota},
        {503, R"({"ok":false,"code":"provider_error"})", F::server},
        {504, R"({"ok":false,"code":"timeout"})", F::timeout},
        {413, R"({"ok":false,"code":"too_long"})", F::rejected},
    };
    for (const auto& [status, body, want] : classes)
        check("class " + std::to_string(status) + " " + body, classify(status, std::string_view(body)) == want);

    // ---- the health tracker (a tracker of its own, never the shared one) ----
    {
        Health h;
        // A fixed clock value, so the health cases do not depend on the real time.
        const double t = 1'800'000'000;
        check("health fresh is good", h.good(t, "aaaaaaaaaaaa"));
        h.failed(F::timeout, "aaaaaaaaaaaa", t);
        // After a timeout the key is not good 60 seconds later but good again 181 seconds later.
        check("health cools down", !h.good(t + 60, "aaaaaaaaaaaa"));
        check("health good after the cool-down", h.good(t + 181, "aaaaaaaaaaaa"));
        h.failed(F::quota, "aaaaaaaaaaaa", t);
        // After a quota failure, the same key is still paused an hour later while a different key
        // stays good.
        check("health pauses the sign-in", !h.good(t + 3600, "aaaaaaaaaaaa"));
        check("health other sign-in good", h.good(t + 3600, "bbbbbbbbbbbb"));
        h.reset();
        // After reset, setPath(false) leaves no network path, and then no key is good.
        h.setPath(false);
        check("health without a path", !h.good(t, "aaaaaaaaaaaa"));
    }

    // ---- the race (limit 3 s unless named) ----
    const RaceCase races[] = {
        {"race online first wins", 3, 0.05, true, 0.3, "online", true, 0.05},
        {"race online past the grace loses", 3, 1.5, true, 0.05, "local", false, 0.05 + grace},
        {"race online inside the grace wins", 3, 0.2, true, 0.05, "online", true, 0.2},
        {"race failed online waits for this Mac", 3, 0.05, false, 0.3, "local", false, 0.3},
        {"race at the floor starts neither reading", raceFloor, 0.01, true, 0.01, nullptr, false, 0},
    };
    // In the second case this Mac answers at 0.05 s and the race waits grace for the online
    // reading, deciding for the local one at 0.05 + grace; in the third the online answer at 0.2 s
    // arrives inside that grace and wins. At the floor nothing starts and no reply is decided at
    // time 0.
    for (const auto& c : races) check(c.name, raceHolds(c));

    // ---- the time allowance ----
    check("timeout", timeout(0) == 1 && timeout(25) == 2 && timeout(100) == 4);

    // The success line is printed only when every check passed.
    if (ok) std::cout << "namecheck: selftest ok\n";
    return ok;
}

}  // namespace murmelo
