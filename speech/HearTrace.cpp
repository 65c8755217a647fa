/*
 * Records one hearing request's outcome and timing for reporting. answered parses the reply body
 * for the hearer, a refusal code and the server's figures, and didFinishCollecting copies the last
 * HTTP transaction's timestamps. numbers and tags then render these as seconds relative to a given
 * moment and as text pairs. Every field is read and written under one mutex, and each trace is
 * labelled with a fresh UUID at construction. The rules that filter refusal characters and judge
 * load freshness are process-wide, from rules().
 */
#include "speech/HearTrace.h"

#include "platform/Crypto.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>

namespace murmelo {

using nlohmann::json;

namespace {

// The server's own figures copied from an answer; the first five also become numbers, in seconds.
constexpr const char* kFigures[] = {"svc_ms", "recv_ms", "slot_ms", "queue_ms", "decode_ms", "spool_ms", "load", "load_age"};
// Pairs each millisecond figure with the name that numbers reports it under, after dividing by
// 1000.
constexpr std::pair<const char*, const char*> kServiceClocks[] = {
    {"svc_ms", "svc"}, {"recv_ms", "recv"}, {"slot_ms", "slot"}, {"queue_ms", "queue"}, {"decode_ms", "decode"}};

std::optional<std::string> textAt(const json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Only ASCII letters, digits, underscore and hyphen survive in a refusal code.
bool asciiToken(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

HearTrace::Rules HearTrace::standardRules() {
    Rules r;
    r.keepsInRefusal = asciiToken;
    // A negative age is no age at all: the figure cannot be vouched for.
    r.loadIsFresh = [](double age) { return age >= 0 && age <= freshLoadSeconds; };
    return r;
}

HearTrace::Rules& HearTrace::rules() {
    // Built from standardRules on the first call. The returned reference is shared by the whole
    // process, so changing it changes every trace's rules.
    static Rules r = standardRules();
    return r;
}

HearTrace::HearTrace() : take_(platform::Crypto::uuidString()) {}

void HearTrace::retried() {
    std::lock_guard<std::mutex> hold(lock_);
    ++retries_;
}

std::optional<std::string> HearTrace::refusalCode(int status, const std::optional<std::string>& reason) {
    // Other statuses give no code even when a reason is present. The limit counts kept characters:
    // 422 with "two hearers were empty" gives "twohearerswereempty". A reason with nothing kept,
    // or no reason at all, gives "http-422".
    if (status != 400 && status != 409 && status != 422 && status != 503) return std::nullopt;
    std::string kept;
    if (reason)
        for (char c : *reason) {
            if (kept.size() >= refusalLimit) break;
            if (rules().keepsInRefusal(c)) kept += c;
        }
    if (!kept.empty()) return kept;
    return "http-" + std::to_string(status);
}

void HearTrace::answered(int code, std::string_view data, const std::string& route, double at) {
    // Parsed without exceptions; invalid JSON or a non-object body becomes an empty object, so
    // every lookup below finds nothing.
    json parsed = json::parse(data, nullptr, false);
    if (!parsed.is_object()) parsed = json::object();
    const auto hearer = textAt(parsed, "hearer");
    const auto refused = refusalCode(code, textAt(parsed, "refused"));
    // Parsing and filtering happen before the lock, so the lock is held only for the stores.
    std::lock_guard<std::mutex> hold(lock_);
    answer_ = at;
    code_.store(code);
    route_ = route;
    // Only numeric figures are copied. Figures from an earlier answer stay unless overwritten,
    // while hearer and refusal are replaced even by none.
    for (const char* key : kFigures) {
        auto it = parsed.find(key);
        if (it != parsed.end() && it->is_number()) nums_[key] = it->get<double>();
    }
    hearer_ = hearer;
    refusedCode_ = refused;
}

std::optional<std::string> HearTrace::refusal() const {
    std::lock_guard<std::mutex> hold(lock_);
    return refusedCode_;
}

std::optional<double> HearTrace::answerAt(double since) const {
    std::lock_guard<std::mutex> hold(lock_);
    if (!answer_) return std::nullopt;
    return *answer_ - since;
}

HearTrace::Numbers HearTrace::numbers(double since) const {
    std::lock_guard<std::mutex> hold(lock_);
    Numbers out;
    // Each interval needs both of its ends: upload runs from request start to request end, and
    // wait from request end to the first response byte.
    if (sent_) out.emplace_back("sent", *sent_ - since);
    if (uploaded_ && sent_) out.emplace_back("upload", *uploaded_ - *sent_);
    if (firstByte_ && uploaded_) out.emplace_back("wait", *firstByte_ - *uploaded_);
    if (answer_) out.emplace_back("studio_at", *answer_ - since);
    for (const auto& [key, name] : kServiceClocks)
        if (auto it = nums_.find(key); it != nums_.end()) out.emplace_back(name, it->second / 1000);
    return out;
}

HearTrace::Tags HearTrace::tags() const {
    std::lock_guard<std::mutex> hold(lock_);
    Tags out;
    if (route_) out.emplace_back("route", *route_);
    if (reused_) out.emplace_back("reused", *reused_ ? "1" : "0");
    if (proto_) {
        std::string p = *proto_;
        // Slashes become hyphens, so a name like http/1.1 reads http-1.1.
        for (char& c : p)
            if (c == '/') c = '-';
        out.emplace_back("proto", p);
    }
    if (retries_ > 0) out.emplace_back("retries", std::to_string(retries_));
    if (hearer_) out.emplace_back("hearer", *hearer_);
    if (refusedCode_) out.emplace_back("refused", *refusedCode_);
    // Both load and load_age are needed. The load is truncated toward zero (41.7 becomes "41") and
    // the age is shown to one decimal; otherwise the last tag is load unavailable.
    const auto load = nums_.find("load");
    const auto age = nums_.find("load_age");
    // A load below zero, or too large for a whole number, is no load figure: it is not stated either.
    if (load != nums_.end() && age != nums_.end() && rules().loadIsFresh(age->second) && load->second >= 0 &&
        load->second < 9e15) {
        char ageText[32];
        std::snprintf(ageText, sizeof ageText, "%.1f", age->second);
        out.emplace_back("load", std::to_string(static_cast<long long>(std::trunc(load->second))));
        out.emplace_back("load_age", ageText);
    } else {
        out.emplace_back("load", "unavailable");
    }
    return out;
}

void HearTrace::didFinishCollecting(const platform::HttpTaskMetrics& metrics) {
    // With no transactions, earlier values stand. Otherwise only the last transaction counts: its
    // timestamps are copied when present, while reuse and protocol are always replaced.
    if (metrics.transactions.empty()) return;
    const auto& last = metrics.transactions.back();
    std::lock_guard<std::mutex> hold(lock_);
    if (last.requestStart) sent_ = last.requestStart;
    if (last.requestEnd) uploaded_ = last.requestEnd;
    if (last.responseStart) firstByte_ = last.responseStart;
    reused_ = last.reusedConnection;
    proto_ = last.networkProtocolName;
}

bool HearTrace::selftest() {
    bool ok = true;
    auto check = [&](const char* name, bool passed) {
        if (passed) return;
        ok = false;
        std::cout << "FAIL heartrace/" << name << std::endl;
    };
    check("a-422-carries-its-reason", refusalCode(422, "two_hearers_empty") == "two_hearers_empty");
    check("an-older-service-has-a-code", refusalCode(422, std::nullopt) == "http-422");
    check("a-reason-is-a-code-never-words (decoy)", refusalCode(422, "two hearers were empty") == "twohearerswereempty");

    // A fixed key-up moment; every check compares values relative to it.
    const double keyUp = 1'800'000'000.0;
    HearTrace heard;
    heard.answered(200,
                   R"({"text":"x","svc_ms":120,"queue_ms":5,"decode_ms":90,"load":41,"load_age":1.2,"hearer":"whisper"})",
                   "tunnel", keyUp + 0.25);
    const Numbers numbers = heard.numbers(keyUp);
    auto number = [&](const std::string& name) -> std::optional<double> {
        for (const auto& [n, v] : numbers)
            if (n == name) return v;
        return std::nullopt;
    };
    auto near = [](std::optional<double> v, double want) { return v && std::fabs(*v - want) < 1e-6; };
    check("the-studio-answer-is-from-key-up", near(heard.answerAt(keyUp), 0.25) && near(number("studio_at"), 0.25));
    check("the-service-clocks-are-carried",
          near(number("svc"), 0.12) && near(number("queue"), 0.005) && near(number("decode"), 0.09) && !heard.refusal());
    const Tags tags = heard.tags();
    // No metrics were collected, so route, hearer and the load pair are the only tags, in the
    // order tags builds them.
    check("a-fresh-load-is-stated", tags == Tags{{"route", "tunnel"}, {"hearer", "whisper"}, {"load", "41"}, {"load_age", "1.2"}});

    HearTrace refused;
    refused.answered(422, R"({"error":"x","refused":"overlap","load":41,"load_age":9})", "cable", keyUp + 1);
    const Tags refusedTags = refused.tags();
    check("a-stale-load-is-unavailable (decoy)",
          !refusedTags.empty() && refusedTags.back() == std::pair<std::string, std::string>{"load", "unavailable"} &&
              std::none_of(refusedTags.begin(), refusedTags.end(), [](const auto& t) { return t.first == "load_age"; }));
    check("a-refusal-is-seen", refused.refusal() == "overlap");

    HearTrace silent;
    check("no-answer-no-figure", silent.numbers(keyUp).empty() && !silent.refusal() && !silent.answerAt(keyUp) &&
                                     silent.tags() == Tags{{"load", "unavailable"}});

    std::cout << (ok ? "PASS heartrace: the request's own clocks, the Studio's load only when fresh, refusals as codes"
                     : "FAIL heartrace")
              << std::endl;
    return ok;
}

}  // namespace murmelo
