// The protocol loop: one JSON-RPC message per line in, at most one answer line out.
#include "automation/MCP.h"

#include <algorithm>
#include <iostream>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/Bundle.h"
#include "platform/JsonText.h"

namespace murmelo {

using nlohmann::json;

namespace {

// A strict reader of one JSON object (RFC 8259: strings of valid UTF-8 without raw control
// characters or lone surrogates, numbers of the JSON form, nothing after the object but white
// space) that keeps where each top-level value was written. It holds no values, so numbers of any
// size pass; nesting is refused past the depth every other reader of outside JSON allows.
class LineReader {
public:
    using Member = MCP::Member;
    explicit LineReader(std::string_view text) : t_(text) {}

    std::optional<std::vector<Member>> members() {
        std::vector<Member> out;
        space();
        if (!take('{')) return std::nullopt;
        space();
        if (!take('}')) {
            do {
                space();
                const size_t keyAt = i_;
                if (!string()) return std::nullopt;
                const json key = json::parse(t_.substr(keyAt, i_ - keyAt), nullptr, false);
                if (!key.is_string()) return std::nullopt;
                space();
                if (!take(':')) return std::nullopt;
                space();
                const size_t valueAt = i_;
                if (!value(2)) return std::nullopt;
                out.push_back({key.get<std::string>(), t_.substr(valueAt, i_ - valueAt)});
                space();
            } while (take(','));
            if (!take('}')) return std::nullopt;
        }
        space();
        if (i_ != t_.size()) return std::nullopt;
        return out;
    }

private:
    std::string_view t_;
    size_t i_ = 0;

    bool at(char c) const { return i_ < t_.size() && t_[i_] == c; }
    bool take(char c) {
        if (!at(c)) return false;
        ++i_;
        return true;
    }
    void space() {
        while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r')) ++i_;
    }
    bool digits() {
        const size_t from = i_;
        while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') ++i_;
        return i_ > from;
    }
    bool word(std::string_view w) {
        if (t_.substr(i_, w.size()) != w) return false;
        i_ += w.size();
        return true;
    }
    bool number() {
        take('-');
        if (take('0')) {
        } else if (!digits()) {
            return false;
        }
        if (take('.') && !digits()) return false;
        if (at('e') || at('E')) {
            ++i_;
            if (!take('+')) take('-');
            if (!digits()) return false;
        }
        return true;
    }
    // Four hex digits after "\u", as a code unit.
    std::optional<unsigned> hex4() {
        if (t_.size() - i_ < 4) return std::nullopt;
        unsigned v = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = t_[i_++];
            v <<= 4;
            if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
            else return std::nullopt;
        }
        return v;
    }
    // One UTF-8 sequence that starts at a byte of 0x80 or above: well formed, shortest form, no
    // surrogate, at most U+10FFFF.
    bool utf8() {
        const auto b = [&](size_t k) { return static_cast<unsigned char>(t_[i_ + k]); };
        const unsigned char c = b(0);
        size_t n = 0;
        unsigned lo = 0x80, hi = 0xBF;  // the range of the second byte
        if (c >= 0xC2 && c <= 0xDF) n = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            n = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        if (t_.size() - i_ < n) return false;
        if (b(1) < lo || b(1) > hi) return false;
        for (size_t k = 2; k < n; ++k)
            if (b(k) < 0x80 || b(k) > 0xBF) return false;
        i_ += n;
        return true;
    }
    bool string() {
        if (!take('"')) return false;
        while (i_ < t_.size()) {
            const auto c = static_cast<unsigned char>(t_[i_]);
            if (c == '"') {
                ++i_;
                return true;
            }
            if (c < 0x20) return false;
            if (c >= 0x80) {
                if (!utf8()) return false;
                continue;
            }
            ++i_;
            if (c != '\\') continue;
            if (i_ >= t_.size()) return false;
            const char e = t_[i_++];
            if (e == 'u') {
                const auto unit = hex4();
                if (!unit) return false;
                if (*unit >= 0xDC00 && *unit <= 0xDFFF) return false;  // a low half alone
                if (*unit >= 0xD800 && *unit <= 0xDBFF) {
                    if (!word("\\u")) return false;
                    const auto low = hex4();
                    if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
                }
            } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
                return false;
            }
        }
        return false;
    }
    bool value(int depth) {
        if (i_ >= t_.size()) return false;
        const char c = t_[i_];
        if (c == '"') return string();
        if (c == 't') return word("true");
        if (c == 'f') return word("false");
        if (c == 'n') return word("null");
        if (c == '-' || (c >= '0' && c <= '9')) return number();
        if (c != '{' && c != '[') return false;
        if (depth > platform::JsonText::maxDepth) return false;
        const char close = c == '{' ? '}' : ']';
        ++i_;
        space();
        if (take(close)) return true;
        do {
            space();
            if (c == '{') {
                if (!string()) return false;
                space();
                if (!take(':')) return false;
                space();
            }
            if (!value(depth + 1)) return false;
            space();
        } while (take(','));
        return take(close);
    }
};

}  // namespace

std::optional<std::vector<MCP::Member>> MCP::members(std::string_view line) { return LineReader(line).members(); }

const std::vector<std::string>& MCP::protocolVersions() {
    static const std::vector<std::string> versions = {"2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25",
                                                      protocolVersion};
    return versions;
}

MCP::Seams& MCP::seams() {
    static Seams s;
    return s;
}

std::string MCP::versionFor(const json& params) {
    // A client refuses a revision it did not ask for, so the one it asked for is answered whenever
    // this server speaks it.
    const auto asked = params.find("protocolVersion");
    if (asked != params.end() && asked->is_string()) {
        const auto& text = asked->get_ref<const std::string&>();
        const auto& known = protocolVersions();
        if (std::find(known.begin(), known.end(), text) != known.end()) return text;
    }
    return protocolVersion;
}

std::optional<MCP::Answer> MCP::answerFor(std::string_view line) {
    if (line.empty()) return std::nullopt;
    // The members are found on the line itself, so the id can go back as it was written: a JSON
    // value would round a 20-digit id and cannot hold 1e400 at all. Members this server does not
    // read are checked as JSON and otherwise left alone.
    const std::optional<std::vector<Member>> found = members(line);
    if (!found) return std::nullopt;
    std::optional<std::string_view> idText, methodText, paramsText;
    for (const Member& m : *found) {  // a repeated name: the last one counts
        if (m.key == "id") idText = m.value;
        else if (m.key == "method") methodText = m.value;
        else if (m.key == "params") paramsText = m.value;
    }
    if (!methodText) return std::nullopt;
    const json method = json::parse(*methodText, nullptr, false);
    if (!method.is_string()) return std::nullopt;
    const std::string& name = method.get_ref<const std::string&>();
    // A message without an "id" is a notification: it may be acted on but is never answered.
    const bool answered = idText.has_value();
    // Valid JSON whose numbers a JSON value cannot hold (1e400) reads as discarded here.
    const json paramsMember = paramsText ? json::parse(*paramsText, nullptr, false) : json::object();
    const bool paramsReadable = !paramsMember.is_discarded();
    const json params = paramsMember.is_object() ? paramsMember : json::object();

    Answer answer{answered ? std::string(*idText) : "null", std::nullopt, std::nullopt};
    if (name == "notifications/initialized" || name == "notifications/cancelled") return std::nullopt;
    const char first = answered ? idText->front() : 'n';
    if (first == '{' || first == '[' || first == 't' || first == 'f') {
        // JSON-RPC ids are texts, numbers or null: such a request is not run, and the client learns
        // why it got no result.
        answer.id = "null";
        answer.code = invalidRequest;
        answer.error = "Invalid request: the id must be a text, a number or null";
        return answer;
    }
    const bool readsParams = name == "initialize" || name == "tools/call";
    if (readsParams && !paramsReadable) {
        if (!answered) return std::nullopt;
        answer.code = invalidParams;
        answer.error = "Invalid params: a number in them is too large to read";
        return answer;
    }
    if (name == "initialize") {
        const std::optional<std::string> version = platform::Bundle::info("CFBundleShortVersionString");
        answer.result = json{{"protocolVersion", versionFor(params)},
                             {"capabilities", {{"tools", json::object()}}},
                             {"serverInfo", {{"name", "murmelo"}, {"version", version.value_or("0")}}}};
    } else if (name == "tools/list") {
        answer.result = json{{"tools", tools()}};
    } else if (name == "tools/call") {
        const auto toolName = params.find("name");
        const auto arguments = params.find("arguments");
        const std::string tool = (toolName != params.end() && toolName->is_string()) ? toolName->get<std::string>() : "";
        const json args = (arguments != params.end() && arguments->is_object()) ? *arguments : json::object();
        const std::string text = call(tool, args);
        answer.result = json{{"content", json::array({json{{"type", "text"}, {"text", text}}})}};
    } else {
        answer.error = "Unknown method \"" + name + "\"";
    }
    if (!answered) return std::nullopt;
    return answer;
}

std::optional<std::string> MCP::encode(const Answer& answer) {
    const json body = answer.error ? json{{"code", answer.code}, {"message", *answer.error}}
                                   : answer.result.value_or(json::object());
    std::string text;
    try {
        text = body.dump(-1, ' ', false, json::error_handler_t::strict);
    } catch (const json::exception&) {
        return std::nullopt;  // a text that is not valid UTF-8
    }
    // The id is spliced in as written; the line reader has checked it is one JSON value.
    return R"({"jsonrpc":"2.0","id":)" + answer.id + (answer.error ? R"(,"error":)" : R"(,"result":)") + text + "}";
}

void MCP::respond(const Answer& answer, std::ostream& out) {
    const std::optional<std::string> text = encode(answer);
    if (!text) return;
    out << *text << '\n';
    out.flush();
}

std::optional<std::string> MCP::handle(std::string_view line) {
    const std::optional<Answer> answer = answerFor(line);
    if (!answer) return std::nullopt;
    return encode(*answer);
}

void MCP::serve(std::istream& in, std::ostream& out) {
    std::string line;
    // A last line without its line end is still a line.
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (const std::optional<Answer> answer = answerFor(line)) respond(*answer, out);
    }
}

void MCP::serve() { serve(std::cin, std::cout); }

}  // namespace murmelo
