// The client's own checks, run by the command-line battery: the rules shared with the phone app, each
// against the real client code, with the server played by an in-process transport on a session of
// its own (nothing leaves the process) and the process's memories replaced by the check's own.
#include "speech/Seats.h"

#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "speech/Bridge.h"
#include "speech/TakeStream.h"

#include <map>

namespace murmelo {

namespace {

using platform::HttpRequest;
using platform::HttpResult;
using platform::URLError;
using Kind = Seats::Failure::Kind;

// The .invalid domain never resolves, and the stub answers only URLs under this host; anything
// else gets cannotFindHost.
constexpr const char* kHost = "https://seats-selftest.invalid";

// The server of the checks: one scripted outcome per path, and every request it saw.
struct Stub {
    // Guards both answers and seen; the checks also read seen under it.
    std::mutex lock;
    std::map<std::string, HttpResult> answers;
    std::vector<HttpRequest> seen;

    // Replaces any earlier script for the path, so each check sets its outcome just before
    // calling.
    void answer(const std::string& path, int status, std::string body) {
        HttpResult r;
        r.response.status = status;
        r.response.body = std::move(body);
        r.response.protocol = "http/1.1";
        std::lock_guard hold(lock);
        answers[path] = r;
    }
    // A transport error with no response, which statusOf maps to slow for timedOut and to offline
    // otherwise.
    void fail(const std::string& path, URLError code) {
        HttpResult r;
        r.error = platform::HttpError{code, "self-test"};
        std::lock_guard hold(lock);
        answers[path] = r;
    }
    size_t count() {
        std::lock_guard hold(lock);
        return seen.size();
    }
    platform::HttpTransport transport() {
        // Records every request before matching it, so the counts include requests that had no
        // script. The path is the URL after the host and slash; for example, kHost + "/v1/polish"
        // gives "v1/polish".
        return [this](const HttpRequest& request) -> std::optional<HttpResult> {
            std::lock_guard hold(lock);
            seen.push_back(request);
            if (request.url.rfind(std::string(kHost) + "/", 0) != 0) return HttpResult{{}, platform::HttpError{URLError::cannotFindHost, "not the self-test host"}};
            const std::string path = request.url.substr(std::string(kHost).size() + 1);
            auto it = answers.find(path);
            if (it == answers.end()) return HttpResult{{}, platform::HttpError{URLError::cannotFindHost, "no script"}};
            return it->second;
        };
    }
};

// Collects the names of failed checks with a "seats/" prefix; an empty list means every check
// passed.
struct Checks {
    std::vector<std::string> failed;
    void check(const std::string& name, bool passed) {
        if (!passed) failed.push_back("seats/" + name);
    }
};

// Zero for at and an empty email. The default token is the one the polish check expects in the
// Authorization header.
SeatsAccess stubAccess(const std::string& token = "st_selftest") { return {kHost, token, "", 0, std::nullopt}; }

void splitting(Checks& c) {
    c.check("split/surrounded", Seats::split("  Hello there. \n") == Seats::Split{"  ", "Hello there.", " \n"});
    c.check("split/bare", Seats::split("word") == Seats::Split{"", "word", ""});
    const auto blank = Seats::split(" \n ");
    // For a blank text, lead and trail together must rebuild the input, whichever of them takes
    // the spaces.
    c.check("split/blank", blank.core.empty() && blank.lead + blank.trail == " \n ");
}

void requests(Checks& c) {
    Seats::Request bare;
    bare.task = "dictation";
    bare.text = "hi";
    const auto j = bare.json();
    bool nulls = false;
    // No key may be null: the optional fields of a bare request must be left out, not written as
    // null.
    for (const auto& item : j.items()) nulls = nulls || item.value().is_null();
    c.check("request/bare", j.value("task", "") == "dictation" && !nulls && !j.contains("style") && !j.contains("client"));
    c.check("request/labeled", Seats::labeled(bare).json().value("client", "") == "mac");
    Seats::Request bench = bare;
    bench.client = "bench";
    c.check("request/labeled-keeps", Seats::labeled(bench).json().value("client", "") == "bench");
    Seats::Request talk = bare;
    // Thread turns must encode as objects of "who" and "text", in order.
    talk.thread = std::vector<Seats::ThreadTurn>{{"them", "Lunch?"}, {"me", "Sure"}};
    const auto turns = talk.json()["thread"];
    c.check("request/thread", turns.is_array() && turns.size() == 2 && turns[0] == nlohmann::json{{"who", "them"}, {"text", "Lunch?"}} &&
                                  turns[1] == nlohmann::json{{"who", "me"}, {"text", "Sure"}});
}

void accessFile(Checks& c) {
    // A fresh uuid in the name keeps this file apart from any other run.
    const std::string path = platform::Paths::join(platform::Paths::temporaryDirectory(),
                                                   "seats-selftest-" + platform::Crypto::uuidString() + ".json");
    // A round trip through the real save and readAccess, with an account and a fractional at.
    Seats::save(SeatsAccess{"https://plans.example", "t", "a@b.c", 1.5, std::string("acct")}, path);
    const auto back = Seats::readAccess(path);
    c.check("access/round-trip", back && back->token == "t" && back->account == "acct" && back->at == 1.5);
    // The check expects owner read and write only.
    c.check("access/owner-only", platform::Files::mode(path) == 0600);
    // Written directly rather than through save, to hand readAccess files that save would never
    // produce.
    platform::Files::atomicWrite(path, R"({"url":"https://plans.example","token":"t","email":"","at":0})");
    const auto old = Seats::readAccess(path);
    c.check("access/no-account", old && !old->account && old->at == 0);
    platform::Files::atomicWrite(path, R"({"url":"https://plans.example","token":"","email":"","at":0})");
    c.check("access/empty-token", !Seats::readAccess(path));
    platform::Files::atomicWrite(path, R"({"url":"not an address","token":"t","email":"","at":0})");
    c.check("access/bad-url", !Seats::readAccess(path));
    platform::Files::atomicWrite(path, R"({"url":"https://plans.example","token":"t","email":"","at":"yesterday"})");
    c.check("access/at-as-text", !Seats::readAccess(path));
    // nullopt must delete the file.
    Seats::save(std::nullopt, path);
    c.check("access/deleted", !platform::Files::exists(path));
}

void failures(Checks& c) {
    bool allWorded = true;
    // Every listed Kind must have a non-empty message.
    for (auto kind : {Kind::server, Kind::signedOut, Kind::notOnList, Kind::refused, Kind::limit, Kind::busy, Kind::slow,
                      Kind::offline})
        allWorded = allWorded && !Seats::Failure{kind}.message().empty();
    c.check("failure/words", allWorded);
}

void overTheWire(Checks& c) {
    Stub stub;
    // A session of its own with the stub as transport, so no request leaves the process.
    platform::HttpSession session({"murmelo.seats.selftest", true, true});
    session.setTransport(stub.transport());
    Seats::Request r;
    r.task = "dictation";
    r.text = "hi";
    auto polishFails = [&](const std::string& name, Seats::Failure want) {
        const auto got = Seats::polish(r, 5, stubAccess(), session);
        c.check(name, !got.ok() && got.failure == want);
    };
    // A 200 with blank text must come out refused, because split leaves no core.
    stub.answer("v1/polish", 200, R"({"text":"  \n","seat":"claude"})");
    polishFails("polish/blank-answer", {Kind::refused});
    stub.answer("v1/polish", 201, R"({"text":"Hi.","seat":"claude"})");
    polishFails("polish/201", {Kind::server, 201});
    // A 504 with an empty body is expected as slow, like a transport timeout.
    stub.answer("v1/polish", 504, "");
    polishFails("polish/504", {Kind::slow});
    stub.fail("v1/polish", URLError::timedOut);
    polishFails("polish/timed-out", {Kind::slow});
    stub.fail("v1/polish", URLError::networkConnectionLost);
    polishFails("polish/connection-lost", {Kind::offline});
    stub.answer("v1/polish", 200, R"({"text":"Hi.","seat":"claude","ms":12})");
    const auto good = Seats::polish(r, 5, stubAccess(), session);
    c.check("polish/answer", good.ok() && good.answer->text == "Hi." && good.answer->ms == 12);
    {
        // Read under the stub's lock. The last request seen is the successful polish just above.
        std::lock_guard hold(stub.lock);
        const auto& last = stub.seen.back();
        c.check("polish/request", last.url == std::string(kHost) + "/v1/polish" && last.method == "POST" &&
                                      platform::findHeader(last.headers, "Authorization") == "Bearer st_selftest" &&
                                      nlohmann::json::parse(last.body).value("client", "") == "mac");
    }
    // Plain http is refused by usable before any request exists, so the count must not grow.
    const size_t before = stub.count();
    const auto plain = Seats::polish(r, 5, SeatsAccess{"http://plans.example", "st_x", "", 0, {}}, session);
    c.check("polish/plain-http-not-sent", !plain.ok() && plain.failure == Seats::Failure{Kind::signedOut} && stub.count() == before);

    // A token without the expected prefix must fail even though "ok" is true.
    stub.answer("v1/link", 200, R"({"ok":true,"token":"zz_new","email":"a@b.c"})");
    auto linked = Seats::link(kHost, "account-token", session);
    c.check("link/prefix", std::holds_alternative<Seats::Failure>(linked) &&
                               std::get<Seats::Failure>(linked) == Seats::Failure{Kind::server, 200});
    stub.answer("v1/link", 200, R"({"ok":true,"token":"st_new"})");
    linked = Seats::link(kHost, "account-token", session);
    c.check("link/no-email", std::holds_alternative<SeatsAccess>(linked) && std::get<SeatsAccess>(linked).email.empty() &&
                                 std::get<SeatsAccess>(linked).token == "st_new");

    // "ok": false must come out as server 200, not as an email.
    stub.answer("v1/whoami", 200, R"({"ok":false})");
    const auto who = Seats::whoami(stubAccess(), session);
    c.check("whoami/not-ok", std::holds_alternative<Seats::Failure>(who) &&
                                 std::get<Seats::Failure>(who) == Seats::Failure{Kind::server, 200});

    // The proofreading cache: a failure is trusted for 60 s, then asked again; a new token asks at once.
    Seats::ProofCache cache;
    // The first call at 1000 fails to connect. The script then changes to success, but the call at
    // 1059 must still return the cached false without asking.
    stub.fail("v1/whoami", URLError::cannotConnectToHost);
    const size_t asked = stub.count();
    const bool first = Seats::proofreadOpen(cache, stubAccess(), session, 1000);
    stub.answer("v1/whoami", 200, R"({"ok":true,"proofread":true})");
    const bool cached = Seats::proofreadOpen(cache, stubAccess(), session, 1059);
    c.check("proofread/failure-cached", !first && !cached && stub.count() == asked + 1);
    // At 1060 the 60 s failure entry has expired, so the server is asked again and the true answer
    // is cached.
    c.check("proofread/expired", Seats::proofreadOpen(cache, stubAccess(), session, 1060) && stub.count() == asked + 2);
    stub.answer("v1/whoami", 200, R"({"ok":true})");
    // The script now lacks "proofread", but the answer cached at 1060 still holds at 1359, so no
    // request goes out.
    c.check("proofread/answer-cached", Seats::proofreadOpen(cache, stubAccess(), session, 1359) && stub.count() == asked + 2);
    // A different token misses the cache at once and reads the new script, where a missing
    // "proofread" means closed.
    c.check("proofread/new-token", !Seats::proofreadOpen(cache, stubAccess("st_other"), session, 1359) &&
                                       stub.count() == asked + 3);

    // Warm-ups: none without an access, one per 15 s.
    Seats::WarmTime warmth;
    stub.answer("health", 200, "");
    // Without an access nothing is recorded, so warmth.at stays 0.
    c.check("warm/no-access", !Seats::warm(warmth, std::nullopt, session, 500) && warmth.at == 0);
    // 500 warms; 510 is within 15 s of it and refused; 525 is 25 s after the last recorded warm-up
    // and allowed.
    const bool w1 = Seats::warm(warmth, stubAccess(), session, 500);
    const bool w2 = Seats::warm(warmth, stubAccess(), session, 510);
    const bool w3 = Seats::warm(warmth, stubAccess(), session, 525);
    c.check("warm/spacing", w1 && !w2 && w3);
}

}  // namespace

std::vector<std::string> Seats::selftest() {
    Checks c;
    splitting(c);
    requests(c);
    accessFile(c);
    failures(c);
    overTheWire(c);
    // TakeStream's failures are appended as they come, without the "seats/" prefix that Checks
    // adds.
    for (auto& name : TakeStream::selftest()) c.failed.push_back(std::move(name));
    return c.failed;
}

}  // namespace murmelo
