// The hearing server's answers: a status (first two bytes) and any body, read through both verdict
// tables and into a request trace. Whatever comes, better words are trimmed and never empty, a firm
// or passing no names no hearer, and the trace's refusal stays a short token.
#include "dictionary/QMVoiceAnswer.h"
#include "speech/HearTrace.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

void checkVerdict(const murmelo::QMVoiceAnswer::Verdict& v) {
    using Kind = murmelo::QMVoiceAnswer::Verdict::Kind;
    if (v.kind == Kind::better) {
        require(!v.text.empty() && v.text.front() != ' ' && v.text.back() != ' ' && v.text.back() != '\n');
    } else {
        require(v.hearer.empty());
    }
}

bool isToken(const std::string& code) {
    if (code.empty() || code.size() > murmelo::HearTrace::refusalLimit + 5) return false;
    for (char c : code)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace A = murmelo::QMVoiceAnswer;
    if (size < 2) return 0;
    const int status = static_cast<int16_t>(data[0] | (data[1] << 8));
    const std::string_view body(reinterpret_cast<const char*>(data) + 2, size - 2);

    const nlohmann::json answer = A::object(body);
    require(answer.is_object());
    const std::set<std::string> named{"nemotron", "scribe"};
    for (const A::Hearers& only : {A::Hearers{}, A::Hearers{named}}) {
        checkVerdict(A::seats(status, answer, only));
        checkVerdict(A::gateway(status, answer, only));
    }
    (void)A::countsAsMiss(status);

    murmelo::HearTrace trace;
    trace.answered(status, body, "tunnel", 1'800'000'000.0);
    require(trace.code() == status);
    if (auto refusal = trace.refusal()) require(isToken(*refusal));
    for (const auto& [name, value] : trace.tags()) {
        require(!name.empty());
        if (name == "load" && value != "unavailable") require(!value.empty() && value[0] != '-');
    }
    (void)trace.numbers(1'800'000'000.0);
    return 0;
}
