// The offline self-test of served polish: it builds requests against a placeholder address and reads
// canned gateway answers; nothing is sent.
#include "polish/ServedPolish.h"

#include "platform/JsonText.h"

#include <iostream>

#include <nlohmann/json.hpp>

namespace murmelo {

namespace {

// The reserved .invalid domain never resolves, and requestTo only builds requests, so nothing here
// leaves the machine.
constexpr const char* kPlaceholder = "https://gateway.invalid";

bool saysUnchanged(const std::string& line) { return line.find("unchanged") != std::string::npos; }

// Extracts the refusal from a read result, or nothing when the result is polished text, so one
// check can test both cases.
std::optional<ServedPolish::Refusal> refused(const ServedPolish::Polished& p) {
    if (auto* r = std::get_if<ServedPolish::Refusal>(&p)) return *r;
    return std::nullopt;
}

}  // namespace

// Every check runs and the names of the failures are gathered, without stopping at the first one;
// one line is then printed, and the return tells whether all checks passed.
bool ServedPolish::selftest() {
    std::vector<std::string> failed;
    auto check = [&](const std::string& name, bool passed) {
        if (!passed) failed.push_back(name);
    };
    // The line is fixed because continuesOnOwnKey looks only at the code.
    auto refusalFor = [](const std::string& code) { return Refusal{code, noAnswerLine}; };

    for (const char* code : {"person_month", "person_day", "resting"}) {
        check(std::string("a-named-limit-continues-on-the-key/") + code, continuesOnOwnKey(refusalFor(code), true));
        check(std::string("no-key-no-continuing/") + code, !continuesOnOwnKey(refusalFor(code), false));
    }
    // Each of these codes must leave the key unspent, with or without a key.
    for (const char* code : {"use_plans", "sign_in", "plans", "kept", "offline", "server", "paused", "busy", "too_long",
                             "provider_unavailable", "timeout"})
        check(std::string("DECOY-never-spends-the-key/") + code,
              !continuesOnOwnKey(refusalFor(code), true) && !continuesOnOwnKey(refusalFor(code), false));

    const auto r = requestTo(kPlaceholder, "TEST: sample text", "warm", "TEST-ACCOUNT");
    check("request-builds", r.has_value());
    if (r) {
        check("to-our-gateway", r->method == "POST" && r->url == std::string(kPlaceholder) + "/v1/polish");
        // The token rides in its own header, and no authorization header is built.
        check("sign-in-in-its-header", platform::findHeader(r->headers, "x-norvane-account") == "TEST-ACCOUNT" &&
                                           !platform::findHeader(r->headers, "authorization"));
        const nlohmann::json body = platform::JsonText::parse(r->body);
        // The body must equal exactly these two members, so nothing else, an instruction for one,
        // can slip into it.
        check("only-the-text-and-style",
              body == nlohmann::json{{"text", "TEST: sample text"}, {"style", "warm"}});
    }
    // An unknown style must be sent as "keep".
    const auto shout = requestTo(kPlaceholder, "TEST: sample text", "shout", "TEST-ACCOUNT");
    check("unknown-style-keeps",
          shout && platform::JsonText::parse(shout->body).value("style", std::string()) == "keep");

    const auto fine = read(200, std::string(R"({"ok":true,"text":"TEST: fine."})"));
    check("CONTROL-words", std::get_if<std::string>(&fine) && std::get<std::string>(fine) == "TEST: fine.");

    // The gateway's message already says "unchanged", so it must appear without the suffix.
    const auto month = refused(read(402, std::string(R"({"code":"person_month","message":"TEST: used, and your text is unchanged."})")));
    check("limit-says-the-gateways-words", month && month->line == "TEST: used, and your text is unchanged.");
    check("DECOY-hub-down-never-spends-the-key", !continuesOnOwnKey(refusalFor("account_unavailable"), true));
    // This message lacks "unchanged", so read must append the suffix: "TEST: tomorrow." becomes
    // "TEST: tomorrow. Your text is unchanged.".
    const auto day = refused(read(429, std::string(R"({"code":"person_day","message":"TEST: tomorrow."})")));
    check("day", day && day->line == "TEST: tomorrow. Your text is unchanged.");

    // Each canned answer must end at noAnswerLine: blank text, an HTML page read as "server", a
    // bare 500, a code whose message is not shown, a limit with no message, success with a code
    // present, and text without ok.
    const std::pair<int, std::string> canned[] = {
        {200, R"({"ok":true,"text":"  "})"},
        {200, "<html><body>Gateway</body></html>"},
        {500, "{}"},
        {503, R"({"code":"provider_unavailable","message":"TEST"})"},
        {402, R"({"code":"person_month"})"},
        {200, R"({"ok":true,"code":"use_plans2","text":"TEST"})"},
        {200, R"({"text":"TEST"})"},
    };
    for (const auto& [status, body] : canned) {
        const auto got = refused(read(status, body));
        // The check name carries the status and the first 20 bytes of the body, so the failing
        // case can be told apart.
        check("unchanged-" + std::to_string(status) + "-" + body.substr(0, 20), got && got->line == noAnswerLine);
    }
    const auto offline = refused(read(std::nullopt, std::nullopt));
    check("offline", offline && offline->code == "offline" && offline->line == noAnswerLine);
    // Three hundred 'w' characters exceed the 240 limit, so the resting message gives way to
    // noAnswerLine.
    const nlohmann::json page = {{"code", "resting"}, {"message", std::string(300, 'w')}};
    const auto resting = refused(read(429, page.dump()));
    check("a-page-of-words-is-not-a-line", resting && resting->line == noAnswerLine);
    // Four of the fixed lines must contain "unchanged", the same word that cleanMessage tests for.
    check("every-line-says-the-text-is-safe", saysUnchanged(signInLine) && saysUnchanged(noAnswerLine) &&
                                                  saysUnchanged(tooLongLine) && saysUnchanged(spokenEditLine));

    if (failed.empty()) {
        std::cout << "PASS served-polish: plans where they serve, our gateway for every other sign-in, a saved key "
                     "only past a limit the gateway named, every refusal leaves the text\n";
        return true;
    }
    std::string names;
    for (const auto& n : failed) names += (names.empty() ? "" : ", ") + n;
    std::cout << "FAIL served-polish: " << names << "\n";
    return false;
}

}  // namespace murmelo
