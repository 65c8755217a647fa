/*
 * Builds the JSON the AI-plans server receives, reads its answers strictly, turns HTTP statuses
 * into failure kinds with the words the person sees, and builds this Mac's improve and proofread
 * requests. Seats::polish takes a copy of the installed backend under a lock, settles which access
 * to use, refuses addresses that may not carry a token, labels the request with this client and
 * hands it to the backend's polish. MacSeatsCall::before finds the sentence preceding the one
 * being proofread, using the sentence-end function the launch installs.
 */
#include "speech/Seats.h"

#include "format/UnicodeText.h"
#include "platform/HttpConfig.h"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <mutex>

namespace murmelo {

namespace {

// Writes the key only when the value is set, so an unset field is left out rather than sent as
// null.
template <class T>
void put(nlohmann::json& j, const char* key, const std::optional<T>& value) {
    if (value) j[key] = *value;
}

std::mutex& backendLock() {
    // Allocated once and never freed, so the lock and the installed backend stay valid for the
    // life of the process.
    static auto* m = new std::mutex;
    return *m;
}
std::optional<Seats::Backend>& installed() {
    static auto* b = new std::optional<Seats::Backend>;
    return *b;
}
// Copies the backend while holding the lock, so callers run access and polish without holding it;
// with nothing installed both functions are empty.
Seats::Backend current() {
    std::lock_guard g(backendLock());
    return installed().value_or(Seats::Backend{});
}

}  // namespace

nlohmann::json Seats::Request::json() const {
    nlohmann::json j = nlohmann::json::object();
    j["task"] = task;
    j["text"] = text;
    put(j, "style", style);
    put(j, "channel", channel);
    put(j, "instruction", instruction);
    put(j, "vocabulary", vocabulary);
    put(j, "seat", seat);
    put(j, "audio", audio);
    put(j, "audio_type", audioType);
    put(j, "hearing", hearing);
    put(j, "polish", polish);
    put(j, "keep", keep);
    put(j, "platform", platform);
    put(j, "device", device);
    put(j, "epoch", epoch);
    put(j, "client", client);
    // Turns are sent in order as {"who","text"} objects; a thread that is set but empty goes out
    // as an empty array.
    if (thread) {
        auto turns = nlohmann::json::array();
        for (const auto& t : *thread) turns.push_back({{"who", t.who}, {"text", t.text}});
        j["thread"] = std::move(turns);
    }
    put(j, "level", level);
    put(j, "before", before);
    put(j, "fixes", fixes);
    put(j, "prefer", prefer);
    put(j, "counters", counters);
    put(j, "early", early);
    put(j, "again", again);
    return j;
}

std::optional<Seats::Answer> Seats::Answer::decode(const nlohmann::json& o) {
    if (!o.is_object()) return std::nullopt;
    auto text = o.find("text");
    auto seat = o.find("seat");
    if (text == o.end() || !text->is_string() || seat == o.end() || !seat->is_string()) return std::nullopt;
    // Only text and seat are required; the other four fields start unset and are filled below.
    Answer a{text->get<std::string>(), seat->get<std::string>(), {}, {}, {}, {}};
    // Optional keys: absent or null leaves the field unset; any other wrong type spoils the answer.
    auto optionalString = [&](const char* key, std::optional<std::string>& out) {
        auto it = o.find(key);
        if (it == o.end() || it->is_null()) return true;
        if (!it->is_string()) return false;
        out = it->get<std::string>();
        return true;
    };
    auto optionalWhole = [&](const char* key, std::optional<int64_t>& out) {
        auto it = o.find(key);
        if (it == o.end() || it->is_null()) return true;
        if (!it->is_number_integer()) return false;
        out = it->get<int64_t>();
        return true;
    };
    auto heard = o.find("heard");
    if (heard != o.end() && !heard->is_null()) {
        // A present, non-null heard must be a JSON boolean; 1 or "true" spoils the whole answer.
        if (!heard->is_boolean()) return std::nullopt;
        a.heard = heard->get<bool>();
    }
    if (!optionalString("model", a.model) || !optionalWhole("ms", a.ms) || !optionalWhole("hear_ms", a.hearMs))
        return std::nullopt;
    return a;
}

std::string Seats::Failure::message() const {
    switch (kind) {
        case Kind::signedOut: return "Open Murmelo and sign in to use Improve";
        case Kind::notOnList: return "Improve is not set up for this account yet";
        case Kind::refused: return "Kept your text as you wrote it";
        case Kind::limit: return "Your AI plans are resting. Your text is unchanged";
        // These four kinds fall through to the general message after the switch.
        case Kind::server:
        case Kind::busy:
        case Kind::slow:
        case Kind::offline: break;
    }
    return "Improve did not answer. Your text is unchanged";
}

// Only the default case keeps the status, matching Failure's equality: 500 gives server with
// status 500, while 401 gives signedOut with status 0.
Seats::Failure Seats::failure(int status) {
    using K = Failure::Kind;
    switch (status) {
        case 401: return {K::signedOut};
        case 403: return {K::notOnList};
        case 422: return {K::refused};
        case 429: return {K::limit};
        case 503: return {K::busy};
        case 504: return {K::slow};
        default: return {K::server, status};
    }
}

Seats::Request Seats::labeled(Request request) {
    // A client the caller already set is kept.
    if (!request.client) request.client = client;
    return request;
}

std::string Seats::seatName(const std::string& seat) {
    static const std::map<std::string, std::string> names{{"claude", "Claude"},
                                                          {"gpt", "ChatGPT"},
                                                          {"gemini", "Gemini"},
                                                          {"device", "Apple Intelligence"},
                                                          {"whisper", "Whisper on your Studio"}};
    auto it = names.find(seat);
    // Any key outside the table, "llama" for instance, shows as "AI".
    return it == names.end() ? "AI" : it->second;
}

std::optional<SeatsAccess> Seats::access() {
    auto b = current();
    return b.access ? b.access() : std::nullopt;
}

Seats::Result Seats::polish(const Request& request, double timeout, std::optional<SeatsAccess> access) {
    auto b = current();
    // An access passed in wins over the stored one.
    if (!access) access = b.access ? b.access() : std::nullopt;
    // A missing access and a missing polish function are both reported as signed out.
    if (!access || !b.polish) return {std::nullopt, {Failure::Kind::signedOut}};
    // The token rides in a header: it goes only to an https server or this Mac's loopback. An access
    // that names any other address is no usable access, and nothing is sent.
    if (platform::HttpConfig::refusal(access->url)) return {std::nullopt, {Failure::Kind::signedOut}};
    return b.polish(labeled(request), timeout, *access);
}

bool Seats::hasBackend() {
    std::lock_guard g(backendLock());
    // True only when a backend is installed and both of its functions are set.
    return installed() && installed()->access && installed()->polish;
}

void Seats::setBackend(std::optional<Backend> backend) {
    std::lock_guard g(backendLock());
    installed() = std::move(backend);
}

std::optional<std::vector<std::string>> MacSeatsCall::names(const std::vector<std::string>& vocabulary) {
    if (vocabulary.empty()) return std::nullopt;
    // A list of 1500 words sends the first 1000; a list of 3 sends all 3.
    auto end = vocabulary.size() > maxVocabulary ? vocabulary.begin() + maxVocabulary : vocabulary.end();
    return std::vector<std::string>(vocabulary.begin(), end);
}

Seats::Request MacSeatsCall::improve(const std::string& text, const std::string& style,
                                     const std::vector<std::string>& vocabulary,
                                     const std::optional<std::vector<Seats::ThreadTurn>>& thread,
                                     const std::optional<std::string>& instruction) {
    Seats::Request r;
    r.task = "improve";
    r.text = text;
    r.style = style;
    r.vocabulary = names(vocabulary);
    // An empty thread is left unset so it is not sent as an empty array.
    if (thread && !thread->empty()) r.thread = thread;
    r.instruction = instruction;
    return r;
}

}  // namespace murmelo

namespace murmelo {

std::function<std::vector<int>(const std::string&, bool)> MacSeatsCall::sentenceEnds;

const std::vector<std::string>& MacSeatsCall::contextApps() {
    static const auto* apps = new std::vector<std::string>{"mail", "gmail", "messages"};
    return *apps;
}

Seats::Request MacSeatsCall::proofread(const std::string& sentence, const std::vector<std::string>& vocabulary,
                                       const std::optional<std::string>& before) {
    Seats::Request r;
    r.task = "proofread";
    r.text = sentence;
    r.vocabulary = names(vocabulary);
    // An empty sentence before is left unset rather than sent as "".
    if (before && !before->empty()) r.before = before;
    return r;
}

namespace {
bool blank(const icu::UnicodeString& character) {
    // Only the first code point of the grapheme decides whether it counts as white space.
    return character.length() > 0 && u_isUWhiteSpace(character.char32At(0));
}
std::string utf8(const std::vector<icu::UnicodeString>& chars, size_t from, size_t to) {
    icu::UnicodeString joined;
    for (size_t i = from; i < to; ++i) joined += chars[i];
    std::string out;
    joined.toUTF8String(out);
    return out;
}
}  // namespace

std::optional<std::string> MacSeatsCall::before(const std::string& sentence, const std::string& field,
                                                const std::string& appID) {
    const auto& apps = contextApps();
    if (std::find(apps.begin(), apps.end(), appID) == apps.end()) return std::nullopt;
    // rfind picks the last occurrence; the prefix is every byte before it.
    const auto at = field.rfind(sentence);
    if (at == std::string::npos || !sentenceEnds) return std::nullopt;
    const std::string prefix = field.substr(0, at);
    const auto chars = unicode_text::graphemes(prefix);
    auto ends = sentenceEnds(prefix, true);
    // Ends outside 0 to the grapheme count are dropped, so every later index into chars stays in
    // range.
    std::erase_if(ends, [&](int e) { return e < 0 || static_cast<size_t>(e) > chars.size(); });
    if (ends.empty()) return std::nullopt;  // the sentence is the field's first
    const size_t last = static_cast<size_t>(ends.back());
    // Every grapheme after the last end must be white space; otherwise the sentence starts in the
    // middle of another one.
    for (size_t i = last; i < chars.size(); ++i)
        if (!blank(chars[i])) return std::nullopt;  // it does not start right after a sentence end
    // With "Hi there. Thanks a lot. See you", sentence "See you" and ends [9, 23], start moves
    // from 9 to 10 past the space, end stays 23, and the result is "Thanks a lot.".
    size_t start = ends.size() >= 2 ? static_cast<size_t>(ends[ends.size() - 2]) : 0;
    while (start < last && blank(chars[start])) ++start;
    size_t end = last;
    while (end > start && blank(chars[end - 1])) --end;
    // A span made only of white space yields nothing.
    if (end <= start) return std::nullopt;
    // Keeps the last 400 grapheme clusters, the end nearest the sentence.
    if (end - start > maxBefore) start = end - maxBefore;
    return utf8(chars, start, end);
}

}  // namespace murmelo
