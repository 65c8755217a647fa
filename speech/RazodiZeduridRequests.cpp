// The hearing client's requests: keep-dictations and forget, the warm-up and direct checks, the rest

#include "speech/HeardText.h"
// after misses, and the hearing request itself.
#include "speech/RazodiZedurid.h"

#include "dictionary/NameUse.h"
#include "dictionary/QMVoiceAnswer.h"
#include "dictionary/QMVoiceNames.h"
#include "dictionary/QMVoiceRequest.h"
#include "dictionary/VoiceTaught.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/Log.h"
#include "platform/NetworkPath.h"
#include "platform/Task.h"
#include "platform/URLComponents.h"
#include "platform/URLHost.h"
#include "speech/StudioFirst.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <set>
#include <thread>

namespace murmelo {

namespace {

std::string trimmed(std::string_view s) { return heard_text::trim(s); }

// White space but not line ends.
std::string trimmedBlanks(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return std::string(s);
}

// A URL the client may send to: http or https with a host.
bool formsURL(const std::string& url) {
    // Every send in this file passes its final URL through this first; an address that does not
    // parse, or that has another scheme or an empty host, makes the caller return nothing or false
    // without sending.
    const auto c = platform::URLComponents::parse(url);
    return c && c->scheme && (*c->scheme == "http" || *c->scheme == "https") && c->host && !c->host->empty();
}

// Nothing when the URL does not parse or has no host; `hearNow` compares two of these to tell the
// tunnel from the cable.
std::optional<std::string> hostOf(const std::string& url) {
    const auto c = platform::URLComponents::parse(url);
    if (!c) return std::nullopt;
    return c->host;
}

// The four numbers of an IPv4 host in the one form every reader agrees on: four parts of one to three
// decimal digits, none empty, no leading zero but "0" itself, each at most 255. A looser reading ("010"
// as ten, empty parts skipped) would name one address here while the HTTP client, which reads "010" as
// octal, dials another.
std::optional<uint32_t> plainIPv4(std::string_view host, int* first = nullptr, int* second = nullptr) {
    int parts[4] = {};
    int count = 0;
    size_t at = 0;
    while (true) {
        // `find` gives npos past the last dot; clamping it to the size makes the last piece run to
        // the end of the host.
        const size_t dot = std::min(host.find('.', at), host.size());
        const auto piece = host.substr(at, dot - at);
        // `count == 4` catches a fifth piece before it is written past the end of `parts`.
        if (count == 4 || piece.empty() || piece.size() > 3 || (piece.size() > 1 && piece[0] == '0')) return std::nullopt;
        int v = 0;
        for (char c : piece) {
            if (c < '0' || c > '9') return std::nullopt;
            v = v * 10 + (c - '0');
        }
        // Three digits are at most 999, so `v` cannot overflow before this range check.
        if (v > 255) return std::nullopt;
        parts[count++] = v;
        if (dot == host.size()) break;
        at = dot + 1;
    }
    if (count != 4) return std::nullopt;
    if (first) *first = parts[0];
    if (second) *second = parts[1];
    // The first number goes in the top byte, the order `NetworkPath::onLocalNetwork` is handed in
    // `checkDirect` and `directURL`.
    return (uint32_t(parts[0]) << 24) | (uint32_t(parts[1]) << 16) | (uint32_t(parts[2]) << 8) | uint32_t(parts[3]);
}

// A port written plainly: one to five decimal digits without a leading zero, 1 to 65535.
std::optional<int> plainPort(std::string_view text) {
    // "0", "080", "123456" and "65536" are all refused; five digits are at most 99999, so the int
    // cannot overflow.
    if (text.empty() || text.size() > 5 || text[0] == '0') return std::nullopt;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (v > 65535) return std::nullopt;
    return v;
}

// One announced direct address, "http://" host ":" port with at most a "/" after it, judged twice: as
// written, and as the HTTP client reads the very URL it will send to. Both must name the same private
// address and port, so no reading of the text can reach an address the rule did not pass.
std::optional<std::string> acceptedCandidate(std::string_view piece) {
    constexpr std::string_view scheme = "http://";
    if (!piece.starts_with(scheme)) return std::nullopt;
    std::string_view rest = piece.substr(scheme.size());
    // Only one trailing "/" is dropped; with "//" the remaining "/" lands in the port text and
    // `plainPort` refuses it.
    if (rest.ends_with("/")) rest.remove_suffix(1);
    const size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto host = rest.substr(0, colon);
    const auto port = plainPort(rest.substr(colon + 1));
    int a = 0, b = 0;
    // The private-network test goes through `rules()`, so a test that swaps the rule changes what
    // is accepted here.
    if (!port || !plainIPv4(host, &a, &b) || !RazodiZedurid::rules().privateNetwork(a, b)) return std::nullopt;
    const std::string base = "http://" + std::string(rest);
    // The check goes to base + "/" and the takes to base + "/v1/polish"; both dial what this reads.
    const auto dialled = platform::urlEndpoint(base + "/");
    // The text must survive the HTTP client's own parsing unchanged: plain http, no user part, no
    // query or fragment, the path "/" and the same host and port as read above.
    if (!dialled || dialled->scheme != "http" || dialled->userInfo || dialled->queryOrFragment || dialled->path != "/" ||
        dialled->host != host || dialled->port != *port)
        return std::nullopt;
    return base;
}

// The host of an accepted candidate ("http://" host ":" port).
std::optional<uint32_t> candidateAddress(const std::string& candidate) {
    // The candidate is run through the whole rule again, so a stored string that fails it gives no
    // address at all.
    if (!acceptedCandidate(candidate)) return std::nullopt;
    const auto rest = std::string_view(candidate).substr(std::string_view("http://").size());
    return plainIPv4(rest.substr(0, rest.find(':')));
}

// A refused address as a log line shows it: printable ASCII only, cut short.
std::string shown(std::string_view text) {
    // Example: a 100-byte piece holding a newline logs its first 80 bytes with the newline shown
    // as "?", followed by "...".
    std::string out;
    for (char c : text.substr(0, 80)) out.push_back(c >= 0x20 && c < 0x7f ? c : '?');
    if (text.size() > 80) out += "...";
    return out;
}

void logRefused(std::string_view address) {
    platform::Log::line("Studio direct address refused (not plain http to a private address with a port): " +
                        shown(address));
}

// A missing or non-array setting gives an empty list; entries that are not strings are skipped.
std::vector<std::string> storedCandidates() {
    std::vector<std::string> out;
    const auto list = platform::Defaults::standard().array(RazodiZedurid::directKey);
    if (!list || !list->is_array()) return out;
    for (const auto& v : *list)
        if (v.is_string()) out.push_back(v.get<std::string>());
    return out;
}

// Reads a whole decimal number with an optional sign; nothing for anything else.
std::optional<int64_t> decimal(const std::string& text) {
    // At most 18 digits, so the value stays below the int64 limit. A lone sign, spaces or any
    // other character give nothing; "-5" gives -5.
    if (text.empty()) return std::nullopt;
    size_t i = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    if (i >= text.size() || text.size() - i > 18) return std::nullopt;
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        v = v * 10 + (text[i] - '0');
    }
    return negative ? -v : v;
}

}  // namespace

// ---- keep-dictations switch and forget ----

std::string RazodiZedurid::keepOffFile() { return folder() + "/keep-dictations-off"; }
std::string RazodiZedurid::epochFile() { return folder() + "/keep-epoch"; }
std::string RazodiZedurid::pendingFile() { return folder() + "/forget-pending"; }

// The switch is on unless the marker file exists, so a fresh install keeps dictations.
bool RazodiZedurid::keepDictations() { return !platform::Files::exists(keepOffFile()); }

// Example: with "3" in the epoch file, turning the switch off writes 4 as the new epoch, records
// {"upto": 3} as pending, writes the off marker, and then asks the servers to forget up to epoch
// 3.
void RazodiZedurid::setKeepDictations(bool keep) {
    if (keep) {
        platform::Files::remove(keepOffFile());
        return;
    }
    // Without the folder, `setKeepEpoch` writes nothing and the epoch would stay closed at its old
    // value.
    platform::Files::makeDirs(folder(), 0700);
    const int64_t closed = keepEpoch();
    setKeepEpoch(closed + 1);
    platform::Files::atomicWrite(pendingFile(), "{\"upto\": " + std::to_string(closed) + "}\n", 0600);
    platform::Files::atomicWrite(keepOffFile(), "off\n", 0600);
    // The forget request runs on a task of its own, so the caller never waits for the transfer.
    platform::Task::detached([closed] { shared().switchedOff(closed); });
}

// A missing file, text that is not a whole number, and zero or negative values all read as epoch
// 0.
int64_t RazodiZedurid::keepEpoch() {
    const auto text = platform::Files::read(epochFile());
    if (!text) return 0;
    const auto v = decimal(trimmed(*text));
    return v && *v > 0 ? *v : 0;
}

// Does nothing when the folder is missing.
void RazodiZedurid::setKeepEpoch(int64_t epoch) {
    if (!platform::Files::isDirectory(folder())) return;
    platform::Files::atomicWrite(epochFile(), std::to_string(epoch) + "\n", 0600);
}

// A single value that is not an integer empties the whole map rather than dropping just that
// entry.
std::map<std::string, int64_t> RazodiZedurid::pendingMap() {
    std::map<std::string, int64_t> out;
    const auto d = platform::Defaults::standard().dictionary(pendingKey);
    if (!d || !d->is_object()) return out;
    for (const auto& [source, epoch] : d->items()) {
        if (!epoch.is_number_integer()) return {};
        out[source] = epoch.get<int64_t>();
    }
    return out;
}

// An empty map removes the setting instead of storing an empty object.
void RazodiZedurid::storePendingMap(const std::map<std::string, int64_t>& map) {
    if (map.empty()) {
        platform::Defaults::standard().remove(pendingKey);
        return;
    }
    nlohmann::json j = nlohmann::json::object();
    for (const auto& [source, epoch] : map) j[source] = epoch;
    platform::Defaults::standard().set(pendingKey, platform::DefaultsValue::dictionary(j));
}

// Each of the two sources is raised to the higher of its pending epoch and this one. Example: with
// {murmelo-mac: 5} and epoch 3, murmelo-mac stays 5 and zidor becomes 3.
void RazodiZedurid::switchedOff(int64_t epoch) {
    auto map = pendingMap();
    for (const char* source : {"murmelo-mac", "zidor"}) {
        const auto it = map.find(source);
        map[source] = std::max(it == map.end() ? int64_t{-1} : it->second, epoch);
    }
    storePendingMap(map);
    retryPendingForget();
}

// Sources that share an epoch go out in one request with a sorted list. Groups whose request fails
// stay pending for the next retry.
void RazodiZedurid::retryPendingForget() {
    std::map<int64_t, std::vector<std::string>> groups;
    for (const auto& [source, epoch] : pendingMap()) groups[epoch].push_back(source);
    for (auto& [epoch, sources] : groups) {
        std::sort(sources.begin(), sources.end());
        if (!forget(sources, epoch)) continue;
        // Read afresh: a later switch-off may have raised a source meanwhile, and that stays.
        auto now = pendingMap();
        for (const auto& source : sources) {
            const auto it = now.find(source);
            // A source is cleared only if its pending epoch is still at or below the one just
            // forgotten.
            if ((it == now.end() ? int64_t{-1} : it->second) <= epoch) now.erase(source);
        }
        storePendingMap(now);
    }
}

// False when there is no access, the URL does not form, the transfer fails, the status is not 200,
// or the body is not an object with "ok" set to true.
bool RazodiZedurid::forget(const std::vector<std::string>& sources, int64_t upto) {
    const auto granted = access();
    if (!granted) return false;
    const std::string url = granted->url + "/v1/forget";
    if (!formsURL(url)) return false;
    platform::HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.timeout = forgetTimeout;
    request.headers = {{"Authorization", "Bearer " + granted->token}, {"Content-Type", "application/json"}};
    request.body = nlohmann::json{{"sources", sources}, {"device", deviceID()}, {"upto", upto}}.dump();
    const auto result = platform::HttpSession::shared().sendAndWait(std::move(request));
    if (!result.answered() || result.response.status != 200) return false;
    const auto j = nlohmann::json::parse(result.response.body, nullptr, false);
    return j.is_object() && j.contains("ok") && j["ok"].is_boolean() && j["ok"].get<bool>();
}

// ---- direct route, warm-up and rest ----

std::vector<std::string> RazodiZedurid::directCandidates(const std::optional<std::string>& header,
                                                          std::vector<std::string>* refused) {
    std::vector<std::string> out;
    if (!header) return out;
    size_t at = 0;
    const std::string& value = *header;
    while (at <= value.size()) {
        const size_t comma = std::min(value.find(',', at), value.size());
        const std::string piece = trimmedBlanks(std::string_view(value).substr(at, comma - at));
        // After the last piece this goes one past the end, which ends the loop.
        at = comma + 1;
        if (piece.empty()) continue;
        if (auto kept = acceptedCandidate(piece))
            out.push_back(std::move(*kept));
        else if (refused)
            refused->push_back(piece);
    }
    return out;
}

// Nothing is sent while signed out or resting. With no stored access and no default address the
// URL is just "/", `formsURL` fails, and the direct check is skipped as well.
void RazodiZedurid::prewarm() {
    if (!accountSignedIn()) return;
    if (restingNow()) return;
    const auto stored = load();
    const std::string url = (stored ? stored->url : defaultURL()) + "/";
    if (!formsURL(url)) return;
    platform::HttpRequest request;
    request.method = "HEAD";
    request.url = url;
    request.timeout = prewarmTimeout;
    // The HEAD request only opens a connection ahead of use; its answer is ignored.
    platform::HttpSession::shared().send(std::move(request), [](platform::HttpResult) {});
    checkDirect();
}

void RazodiZedurid::checkDirect() {
    // A stored address that the rule no longer accepts (kept by an older, looser reading) is dropped
    // from the list before anything is sent.
    const auto stored = storedCandidates();
    std::vector<std::string> accepted;
    for (const auto& candidate : stored) {
        if (directCandidates(candidate) == std::vector<std::string>{candidate})
            accepted.push_back(candidate);
        else
            logRefused(candidate);
    }
    // The setting is rewritten only when something was dropped.
    if (accepted.size() != stored.size())
        platform::Defaults::standard().set(directKey, platform::DefaultsValue::array(accepted));
    for (const auto& candidate : accepted) {
        // Only on a network this Mac is on now.
        const auto address = candidateAddress(candidate);
        // Addresses not on a network this Mac is on now are never sent to.
        if (!address || !platform::NetworkPath::onLocalNetwork(*address)) continue;
        platform::HttpRequest request;
        request.method = "HEAD";
        request.url = candidate + "/";
        request.timeout = checkTimeout;
        // The callback holds the state only weakly and does nothing once it is gone. The counter
        // goes up before the send and down in the callback, which is what `settleChecks` waits on.
        std::weak_ptr<State> weak = state_;
        ++state_->checksInFlight;
        platform::HttpSession::shared().send(std::move(request), [weak, candidate](platform::HttpResult result) {
            auto s = weak.lock();
            if (!s) return;
            const auto server = result.response.header("Server").value_or("");
            // Only an answer whose Server header begins "murmelo-seats" marks the address as
            // checked. Failures and other answers leave an earlier check in place, and when
            // several candidates pass, the last to answer wins.
            if (server.starts_with("murmelo-seats")) {
                std::lock_guard<std::mutex> hold(s->lock);
                s->directOK = std::make_pair(candidate, platform::Clock::now());
            }
            --s->checksInFlight;
        });
    }
}

// Polls every millisecond and gives up after 10 seconds even if checks are still out.
void RazodiZedurid::settleChecks() const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (state_->checksInFlight.load() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::optional<std::string> RazodiZedurid::checkedDirect(double now) const {
    std::lock_guard<std::mutex> hold(state_->lock);
    // The check's age in seconds goes to the replaceable freshness rule.
    if (state_->directOK && rules().checkIsFresh(now - state_->directOK->second)) return state_->directOK->first;
    return std::nullopt;
}

// The local-network test is repeated at each use, because the Mac may have left that network since
// the check.
std::optional<std::string> RazodiZedurid::directURL(double now) const {
    const auto url = checkedDirect(now);
    if (!url) return std::nullopt;
    const auto address = candidateAddress(*url);
    if (!address || !platform::NetworkPath::onLocalNetwork(*address)) return std::nullopt;
    return url;
}

// Two misses in a row start a rest of `restSeconds` (600 s, the "10 minutes" of the note) and
// reset the count. Example: the first note is "Studio missed (offline), 1 in a row"; the second
// adds ", resting it for 10 minutes".
void RazodiZedurid::miss(const std::string& reason) {
    std::lock_guard<std::mutex> hold(state_->lock);
    state_->misses += 1;
    state_->lastNote = "Studio missed (" + reason + "), " + std::to_string(state_->misses) + " in a row";
    if (state_->misses > 1) {
        state_->restsUntil = platform::Clock::now() + restSeconds;
        state_->misses = 0;
        state_->lastNote += ", resting it for 10 minutes";
    }
}

void RazodiZedurid::gaveUp() { miss(gaveUpReason); }

void RazodiZedurid::resetState() {
    std::lock_guard<std::mutex> hold(state_->lock);
    // The defaults are copied from a fresh State, so they are set in one place; `checksInFlight`
    // is left as it is.
    const State fresh;
    state_->misses = fresh.misses;
    state_->restsUntil = fresh.restsUntil;
    state_->lastNote = fresh.lastNote;
    state_->refusal.reset();
    state_->directOK.reset();
}

bool RazodiZedurid::restingNow() const {
    std::lock_guard<std::mutex> hold(state_->lock);
    // The initial -infinity means a fresh client is never resting.
    return platform::Clock::now() < state_->restsUntil;
}

std::string RazodiZedurid::lastNote() const {
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->lastNote;
}

void RazodiZedurid::setLastNote(const std::string& note) {
    std::lock_guard<std::mutex> hold(state_->lock);
    state_->lastNote = note;
}

// ---- hearing requests ----

bool RazodiZedurid::countsAsMiss(int code) { return QMVoiceAnswer::countsAsMiss(code); }

bool RazodiZedurid::retriesOnce(int urlErrorCode) {
    return QMVoiceAnswer::retriesOnce(static_cast<platform::URLError>(urlErrorCode));
}

std::optional<std::string> RazodiZedurid::transcribeNow(const std::vector<uint8_t>& flac, const std::string& heard,
                                                        const std::vector<std::string>& vocabulary, double timeout,
                                                        double audioSeconds) {
    // The hearer is chosen by the audio's length; the request is foreground, whole and untraced.
    const auto got =
        hearNow(flac, heard, vocabulary, timeout, StudioFirst::hearer(audioSeconds), false, false, nullptr);
    if (!got) return std::nullopt;
    return got->text;
}

std::optional<RazodiZedurid::Heard> RazodiZedurid::hearNow(const std::vector<uint8_t>& flac, const std::string& heard,
                                                           const std::vector<std::string>& vocabulary, double timeout,
                                                           const std::optional<std::string>& hearing, bool background,
                                                           bool part, HearTrace* trace) {
    const std::string text = trimmed(heard);
    // Background requests go out even during a rest; foreground ones give up at once.
    if (!background && restingNow()) return std::nullopt;
    const auto granted = access();
    if (!granted) return std::nullopt;
    // The tunnel address is kept for the one retry should the cable fail.
    const std::string tunnel = granted->url + "/v1/polish";
    const auto direct = directURL(platform::Clock::now());
    // A freshly checked direct address on the current network is preferred; otherwise the request
    // goes through the access's own address.
    const std::string url = (direct ? *direct : granted->url) + "/v1/polish";
    if (!formsURL(url)) return std::nullopt;

    std::vector<std::string> names = vocabulary;
    // The vocabulary is cut to `seatsLimit` names using the current name weights, and only when it
    // is longer than that.
    if (names.size() > static_cast<size_t>(QMVoiceNames::seatsLimit))
        names = QMVoiceNames::fit(names, NameUse::weights(platform::Clock::now()), QMVoiceNames::seatsLimit);
    QMVoiceRequest::BodyOptions options;
    options.polish = false;
    if (trace) options.take = trace->take();
    // Only a foreground request for a whole dictation, with the keep switch on, asks the server to
    // keep it.
    if (!background && !part && !platform::Files::exists(keepOffFile())) options.keep = true;
    options.platform = "mac";
    options.device = deviceID();
    options.epoch = keepEpoch();
    options.hearing = hearing;
    if (background) options.background = true;
    if (auto taught = VoiceTaught::spellings(); taught && !taught->empty()) options.spellings = std::move(*taught);
    const QMVoiceRequest::Body body(text, std::string_view(reinterpret_cast<const char*>(flac.data()), flac.size()),
                                    "flac", names, bench() ? "bench" : "mac", options);

    platform::HttpRequest request;
    request.method = "POST";
    request.url = url;
    // The timeout is at least one second.
    request.timeout = std::max(timeout, 1.0);
    request.headers = {{"Authorization", "Bearer " + granted->token}, {"Content-Type", "application/json"}};
    // If the body cannot be built, an empty body is sent.
    request.body = body.json().value_or("");
    if (trace) request.metrics = [trace](const platform::HttpTaskMetrics& m) { trace->didFinishCollecting(m); };

    const double sent = platform::Clock::now();
    const auto tunnelHost = hostOf(granted->url);
    // Only a transfer with no answer and no status counts as failed; any HTTP status, errors
    // included, goes to `answer`.
    auto failed = [](const platform::HttpResult& r) { return !r.answered() && r.response.status == 0; };

    auto answer = [&](const platform::HttpResult& result, const std::string& askedURL) -> std::optional<Heard> {
        const int code = result.response.status;
        // "tunnel" when the asked host is the access's own host, "cable" for any other host.
        const std::string route = hostOf(askedURL) == tunnelHost ? "tunnel" : "cable";
        if (trace) trace->answered(code, result.response.body, route, platform::Clock::now());
        // A 401 deletes the saved access and the direct check, then still falls through to the
        // verdict, which gives nothing.
        if (code == 401) {
            save(std::nullopt);
            state_->forgetDirect();
        }
        if (code == 200) {
            if (const auto header = result.response.header("murmelo-direct")) {
                std::vector<std::string> refused;
                const auto fresh = directCandidates(header, &refused);
                const bool stored = platform::Defaults::standard().array(directKey).has_value();
                if (!stored || storedCandidates() != fresh) {
                    for (const auto& piece : refused) logRefused(piece);
                    platform::Defaults::standard().set(directKey, platform::DefaultsValue::array(fresh));
                    checkDirect();
                }
            }
        }
        const auto object = QMVoiceAnswer::object(result.response.body);
        const auto verdict = QMVoiceAnswer::seats(code, object);
        // Any verdict short of better gives nothing; a foreground request also counts a miss for
        // the codes `countsAsMiss` names.
        if (verdict.kind != QMVoiceAnswer::Verdict::Kind::better) {
            if (!background && countsAsMiss(code)) miss("answered " + std::to_string(code));
            // A 422 clears the miss count, including a miss just counted above, so it never leads
            // to a rest.
            if (code == 422) {
                std::lock_guard<std::mutex> hold(state_->lock);
                state_->misses = 0;
                state_->lastNote = "the Studio heard it and kept this Mac's words (422)";
            }
            return std::nullopt;
        }
        int64_t hearMs = 0;
        // "hear_ms" is read as a number and truncated; when it is missing or not a number, the
        // note shows 0 ms.
        if (object.is_object() && object.contains("hear_ms") && object["hear_ms"].is_number())
            hearMs = static_cast<int64_t>(object["hear_ms"].get<double>());
        char roundTrip[32];
        std::snprintf(roundTrip, sizeof roundTrip, "%.2f", platform::Clock::now() - sent);
        {
            std::lock_guard<std::mutex> hold(state_->lock);
            // An answer counted as better clears the miss count.
            state_->misses = 0;
            state_->lastNote = "heard on the Studio in " + std::to_string(hearMs) + " ms, " + roundTrip +
                               " s round trip (" + route + ")";
        }
        std::optional<std::string> hearer;
        if (object.is_object() && object.contains("hearer") && object["hearer"].is_string())
            hearer = object["hearer"].get<std::string>();
        return Heard{verdict.text, hearer};
    };

    auto result = platform::HttpSession::shared().sendAndWait(request);
    // Any answer, whether success or an HTTP error, is judged once by `answer`; only a failed
    // transfer goes on to the retries below.
    if (!failed(result)) return answer(result, url);

    // With no error attached the code is `unknown`, which decides the retry and the miss reason
    // below.
    auto error = result.error ? result.error->code : platform::URLError::unknown;
    const bool usedDirect = direct.has_value();
    // A failed cable send that did not time out and was not cancelled drops its check and is sent
    // once more through the tunnel. A timeout or cancel on the cable goes straight to the miss.
    if (usedDirect && error != platform::URLError::timedOut && error != platform::URLError::cancelled) {
        // The cable failed: forget its check and send once through the tunnel.
        state_->forgetDirect();
        if (formsURL(tunnel)) {
            request.url = tunnel;
            if (trace) trace->retried();
            result = platform::HttpSession::shared().sendAndWait(request);
            if (!failed(result)) return answer(result, tunnel);
            error = result.error ? result.error->code : platform::URLError::unknown;
        }
    } else if (trace && retriesOnce(static_cast<int>(error))) {
        // A dropped connection: once more on connections of its own, never the shared ones.
        trace->retried();
        platform::HttpSession fresh(platform::HttpSessionConfig{"murmelo.hearing.retry", true, true});
        result = fresh.sendAndWait(request);
        if (!failed(result)) return answer(result, url);
        error = result.error ? result.error->code : platform::URLError::unknown;
    }
    // A foreground failure counts one miss, noted "timed out" only for a timeout and "offline" for
    // every other error.
    if (!background) miss(error == platform::URLError::timedOut ? "timed out" : "offline");
    return std::nullopt;
}

}  // namespace murmelo
