// The synced dictionary document, its merge and its exchange with the account hub.
#include "dictionary/DictionarySync.h"

#include "core/IsoJson.h"
#include "format/UnicodeText.h"
#include "platform/Clock.h"
#include "platform/Http.h"
#include "platform/JsonText.h"
#include "platform/URLComponents.h"

#include <algorithm>
#include <cmath>

namespace murmelo {

using json = nlohmann::json;

// Stateless shared instances used for every read and write of the document.
const DictionarySync::Encoder DictionarySync::encoder{};
const DictionarySync::Decoder DictionarySync::decoder{};

namespace {

// A key without a date reads as `distantPast`, so any recorded date beats it.
DictionarySync::Date dateOr(const DictionarySync::Dates& dates, const std::string& key) {
    const auto it = dates.find(key);
    return it == dates.end() ? DictionarySync::distantPast : it->second;
}

// The configuration's JSON bytes with sorted keys, or nothing when a text is not valid UTF-8.
std::optional<std::string> sortedBytes(const json& value) {
    // Compact output; the strict handler throws on text that is not valid UTF-8, which becomes
    // nothing here.
    try {
        return value.dump(-1, ' ', false, json::error_handler_t::strict);
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

// Either the conversion to JSON or the strict dump can throw; both give nothing.
std::optional<std::string> configBytes(const FormatterConfig& c) {
    try {
        return sortedBytes(json(c));
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

// ISO 8601 in UTC or with an offset; whole seconds, or a fraction after them.
std::optional<double> readDate(const json& value) {
    if (!value.is_string()) return std::nullopt;
    std::string text = value.get<std::string>();
    double fraction = 0;
    // A '.' at index 19, after the seconds, starts a fraction. For ".25" the digits are read as
    // 0.25 and removed before the whole-second parse, then added back. A '.' followed by no digit
    // fails.
    if (text.size() > 20 && text[19] == '.') {
        size_t end = 20;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        if (end == 20) return std::nullopt;
        fraction = std::strtod(("0" + text.substr(19, end - 19)).c_str(), nullptr);
        text.erase(19, end - 19);
    }
    const auto whole = IsoJson::parseDate(text);
    if (!whole) return std::nullopt;
    return *whole + fraction;
}

json datesValue(const DictionarySync::Dates& dates) {
    json out = json::object();
    for (const auto& [k, d] : dates) out[k] = IsoJson::formatDate(d);
    return out;
}

// An absent or null member leaves `into` as it was. A non-object, or any date that does not parse,
// fails the whole read and sets `why`.
bool readDates(const json& doc, const char* name, DictionarySync::Dates& into, std::string* why) {
    const auto it = doc.find(name);
    if (it == doc.end() || it->is_null()) return true;
    if (!it->is_object()) {
        if (why) *why = std::string("\"") + name + "\" is not an object of dates";
        return false;
    }
    for (const auto& [k, v] : it->items()) {
        const auto d = readDate(v);
        if (!d) {
            if (why) *why = std::string("a date in \"") + name + "\" is not ISO 8601";
            return false;
        }
        into[k] = *d;
    }
    return true;
}

}  // namespace

// ---- the document ----

bool DictionarySync::Blob::isGone(const std::string& key) const {
    // Gone only when the removal is strictly later than the addition; equal dates keep the entry.
    const auto r = removed.find(key);
    return r != removed.end() && r->second > dateOr(added, key);
}

bool DictionarySync::Blob::operator==(const Blob& other) const {
    return equal(config, other.config) && removed == other.removed && added == other.added;
}

// Snippet and plain entries never share a key. Case-matched entries keep their heard text exactly,
// and others are lowercased, so a plain ("Jon", x) keys as "c|i|jon".
std::string DictionarySync::subKey(const Substitution& s) {
    std::string key = s.snippet ? "n|" : "c|";
    key += s.matchCase ? "m|" + s.heard : "i|" + unicode_text::lower(s.heard);
    return key;
}

// Compares encoded bytes. Two configurations that both fail to encode count as equal, and one
// failing against one that encodes counts as unequal.
bool DictionarySync::equal(const FormatterConfig& a, const FormatterConfig& b) {
    const auto x = configBytes(a);
    const auto y = configBytes(b);
    if (!x || !y) return !x && !y;
    return *x == *y;
}

std::optional<std::string> DictionarySync::Encoder::encode(const Blob& blob) const {
    try {
        json doc = json::object();
        doc["format"] = blob.format;
        doc["config"] = json(blob.config);
        doc["removed"] = datesValue(blob.removed);
        doc["added"] = datesValue(blob.added);
        return sortedBytes(doc);  // nlohmann's objects keep their members sorted
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

// Each shape check names its failure in `why`, when given, before giving nothing.
std::optional<DictionarySync::Blob> DictionarySync::Decoder::decode(std::string_view text, std::string* why) const {
    const json doc = platform::JsonText::parse(text);
    if (doc.is_discarded() || !doc.is_object()) {
        if (why) *why = "not a JSON object";
        return std::nullopt;
    }
    const auto format = doc.find("format");
    const auto config = doc.find("config");
    if (format == doc.end() || !format->is_string()) {
        if (why) *why = "\"format\" is missing or not text";
        return std::nullopt;
    }
    if (config == doc.end() || !config->is_object()) {
        if (why) *why = "\"config\" is missing or not an object";
        return std::nullopt;
    }
    Blob blob;
    blob.format = format->get<std::string>();
    try {
        blob.config = config->get<FormatterConfig>();
    } catch (const json::exception&) {
        if (why) *why = "\"config\" is not a formatting configuration";
        return std::nullopt;
    }
    if (!readDates(doc, "removed", blob.removed, why) || !readDates(doc, "added", blob.added, why)) return std::nullopt;
    return blob;
}

// ---- the merge ----

DictionarySync::Date DictionarySync::stamp(const std::string& key, const Dates& removed, const Dates& added, Date now) {
    const Date latest = std::max(dateOr(removed, key), dateOr(added, key));
    return std::max(latest + 1.0, now);
}

// A base of 20 or more entries against an empty local list is read as a reset, not as deleting
// everything. `merge` then ignores the base, so nothing is sent as removed.
bool DictionarySync::looksReset(const FormatterConfig& base, const FormatterConfig& local) {
    return base.vocabulary.size() + base.substitutions.size() >= 20 && local.vocabulary.empty() &&
           local.substitutions.empty();
}

// Keeps dates younger than `tombstoneLife`; one exactly that old is dropped.
DictionarySync::Dates DictionarySync::prune(const Dates& dates, Date now) {
    Dates out;
    for (const auto& [k, d] : dates)
        if (now - d < tombstoneLife) out.emplace(k, d);
    return out;
}

// Merges every member except the two lists. The result starts from the remote's values. A local
// member that differs from the base, including one added or dropped, takes the local value, and a
// member the remote lacks also takes the local value. Any encoding or decoding failure returns
// `local` unchanged.
FormatterConfig DictionarySync::mergeScalars(const std::optional<FormatterConfig>& base, const FormatterConfig& local,
                                             const FormatterConfig& remote) {
    // Each configuration through its encoded bytes and back to a plain JSON object.
    auto asMap = [](const FormatterConfig& c) -> std::optional<json> {
        const auto bytes = configBytes(c);
        if (!bytes) return std::nullopt;
        json j = platform::JsonText::parse(*bytes);
        if (j.is_discarded() || !j.is_object()) return std::nullopt;
        return j;
    };
    const auto mine = asMap(local);
    if (!mine) return local;
    const auto theirs = asMap(remote);
    if (!theirs) return local;
    const auto was = base ? asMap(*base) : std::nullopt;

    // A member as the only member "v" of an object; nothing when absent or not writable.
    auto single = [](const json* value) -> std::optional<std::string> {
        if (!value) return std::nullopt;
        return sortedBytes(json{{"v", *value}});
    };
    json result = *theirs;
    for (const auto& [name, value] : mine->items()) {
        if (name == "vocabulary" || name == "substitutions") continue;
        if (was) {
            const auto b = was->find(name);
            const auto before = single(b == was->end() ? nullptr : &*b);
            const auto now = single(&value);
            const bool changedHere = before.has_value() != now.has_value() || (before && now && *before != *now);
            if (changedHere) {
                result[name] = value;
                continue;
            }
        }
        if (!theirs->contains(name)) result[name] = value;
    }
    const auto bytes = sortedBytes(result);
    if (!bytes) return local;
    const auto merged = FormatterConfig::decode(*bytes);
    return merged ? *merged : local;
}

// The remote document is the starting point, or `local` itself when the account holds none. The
// base's dates are folded in, the later date winning per key. Entries removed or added here since
// the base are stamped. Removals overtaken by a later addition are dropped. The lists are then
// united with those dates, and old dates are pruned.
DictionarySync::Blob DictionarySync::merge(const std::optional<Blob>& base, const FormatterConfig& local,
                                           const std::optional<Blob>& remote, Date now) {
    const Blob theirs = remote ? *remote : Blob(local);
    Dates removed = theirs.removed;
    Dates added = theirs.added;
    if (base) {
        for (const auto& [k, d] : base->removed)
            if (d > dateOr(removed, k)) removed[k] = d;
        for (const auto& [k, d] : base->added)
            if (d > dateOr(added, k)) added[k] = d;
    }
    // Without a base, or with a base that looks reset, no local change since the base is inferred.
    const bool effective = base && !looksReset(base->config, local);

    std::set<std::string> addedHere;
    if (effective) {
        std::set<std::string> was, is;
        for (const auto& w : base->config.vocabulary) was.insert(wordEntryKey(w));
        for (const auto& s : base->config.substitutions) was.insert(subEntryKey(s));
        for (const auto& w : local.vocabulary) is.insert(wordEntryKey(w));
        for (const auto& s : local.substitutions) is.insert(subEntryKey(s));
        std::vector<std::string> removedHere;
        std::set_difference(was.begin(), was.end(), is.begin(), is.end(), std::back_inserter(removedHere));
        std::set_difference(is.begin(), is.end(), was.begin(), was.end(), std::inserter(addedHere, addedHere.end()));
        for (const auto& k : removedHere) removed[k] = stamp(k, removed, added, now);
        for (const auto& k : addedHere) added[k] = stamp(k, removed, added, now);
    }
    // A removal survives a tie with its addition; only a strictly later addition cancels it.
    for (auto it = removed.begin(); it != removed.end();) {
        if (dateOr(added, it->first) > it->second) it = removed.erase(it);
        else ++it;
    }
    // Carries only the dates, so `isGone` can be asked per key during the union.
    const Blob working(FormatterConfig(), removed, added);
    const auto gone = [&working](const std::string& k) { return working.isGone(k); };

    const std::optional<FormatterConfig> baseConfig = effective ? std::optional(base->config) : std::nullopt;
    FormatterConfig config = mergeScalars(baseConfig, local, theirs.config);
    config.vocabulary = unite<std::string>(
        effective ? std::optional(base->config.vocabulary) : std::nullopt, local.vocabulary, theirs.config.vocabulary,
        [](const std::string& w) { return wordEntryKey(w); }, gone, addedHere);
    config.substitutions = unite<Substitution>(
        effective ? std::optional(base->config.substitutions) : std::nullopt, local.substitutions,
        theirs.config.substitutions, [](const Substitution& s) { return subEntryKey(s); }, gone, addedHere);
    // The dates are pruned only after the lists were built, so entries still meet tombstones that
    // are about to expire.
    return Blob(std::move(config), prune(removed, now), prune(added, now));
}

// ---- the account's answer ----

DictionarySync::Remote DictionarySync::decodeRemote(std::string_view bytes) {
    Remote out;
    const json doc = platform::JsonText::parse(bytes);
    // An empty or non-object answer leaves `out` as constructed.
    if (doc.is_discarded() || !doc.is_object() || doc.empty()) return out;
    const auto account = doc.find("account");
    if (account == doc.end()) return out;
    // An explicit null account means the account holds no dictionary yet.
    if (account->is_null()) {
        out.kind = Remote::Kind::none;
        return out;
    }
    if (!account->is_object() || account->empty()) return out;
    const auto blob = account->find("blob");
    if (blob == account->end() || !blob->is_string()) return out;
    auto read = decoder.decode(blob->get<std::string>());
    // A blob in another `format` is treated like one that does not decode.
    if (!read || read->format != format) return out;
    out.kind = Remote::Kind::document;
    out.blob = std::move(read);
    return out;
}

std::string DictionarySync::Result::describe() const {
    switch (kind) {
    case Kind::synced:
        return std::string("synced(changedHere: ") + (changedHere ? "true" : "false") +
               ", pushed: " + (pushed ? "true" : "false") + ")";
    case Kind::failed: return "failed(" + reason + ")";
    case Kind::signedOut: return "signedOut";
    }
    return "?";
}

namespace {

// The token rides in a header: only to an https hub, or to http on this Mac's loopback.
bool safeHub(const std::string& url) {
    const auto parts = platform::URLComponents::parse(url);
    if (!parts || !parts->scheme || !parts->host || parts->host->empty()) return false;
    if (*parts->scheme == "https") return true;
    const std::string& host = *parts->host;
    return *parts->scheme == "http" && (host == "127.0.0.1" || host == "::1" || host == "[::1]");
}

std::string failureText(const platform::HttpError& e) { return std::string(platform::localizedDescription(e.code)); }

}  // namespace

// One exchange, run off the main loop. It reads the account's copy, merges it with `local` and
// `base`, and hands any change to `apply`. It then writes the merged document back unless it
// already equals the account's copy or `shouldPush` refuses. The optional Blob is the new agreed
// copy, present only when the account now holds exactly that document.
std::pair<DictionarySync::Result, std::optional<DictionarySync::Blob>> DictionarySync::sync(
    const FormatterConfig& local, const std::optional<Blob>& base, const std::optional<std::string>& token,
    const std::string& hub, const Apply& apply, const ShouldPush& shouldPush) {
    using R = std::pair<Result, std::optional<Blob>>;
    // A credential that is empty or would break the header line is no credential.
    if (!token || token->empty() || token->find_first_of("\r\n") != std::string::npos) return R{Result::signedOut(), {}};
    // Joined as written, with no separator added between the parts.
    const std::string url = hub + settingsPath + settingsName;
    if (!safeHub(url)) return R{Result::failed("bad hub address"), {}};

    platform::HttpRequest read;
    read.url = url;
    read.timeout = requestTimeout;
    read.maxAnswerBytes = maxAnswerBytes;
    read.headers = {{"Authorization", "Bearer " + *token}};
    const platform::HttpResult got = platform::HttpSession::shared().sendAndWait(read);
    if (got.error) return R{Result::failed(failureText(*got.error)), {}};
    const int status = got.response.status;
    // 401 on the read means the token is no longer accepted: signed out, not failed.
    if (status == 401) return R{Result::signedOut(), {}};
    if (status != 200) return R{Result::failed("the account answered " + std::to_string(status)), {}};
    const Remote remote = decodeRemote(got.response.body);
    if (remote.kind == Remote::Kind::unreadable)
        return R{Result::failed("the account holds a dictionary this version cannot read"), {}};

    Blob merged = merge(base, local, remote.blob, platform::Clock::now());
    const bool changedHere = !equal(merged.config, local);
    // `apply` runs before any push, so the caller gets the merged configuration even if the push
    // is skipped or fails afterwards.
    if (changedHere && apply) apply(merged.config);
    // Nothing to write: the account already holds this document, so it becomes the new base
    // without a PUT.
    if (remote.blob && *remote.blob == merged) return R{Result::synced(changedHere, false), std::move(merged)};

    // A refused push returns no base and reports no change here, even if `apply` already ran;
    // `finish` holds the round.
    if (shouldPush && !shouldPush()) return R{Result::synced(false, false), {}};
    const auto text = encoder.encode(merged);
    if (!text) return R{Result::failed("could not encode"), {}};
    // The encoded document travels as a string inside the envelope, the same shape `decodeRemote`
    // reads.
    const json envelope = {{"schema_version", 1}, {"account", {{"blob", *text}}}};

    platform::HttpRequest write;
    write.method = "PUT";
    write.url = url;
    write.timeout = requestTimeout;
    write.maxAnswerBytes = maxAnswerBytes;
    write.headers = {{"Authorization", "Bearer " + *token}, {"Content-Type", "application/json"}};
    write.body = envelope.dump();
    const platform::HttpResult put = platform::HttpSession::shared().sendAndWait(write);
    if (put.error) return R{Result::failed(failureText(*put.error)), {}};
    // Only 200 gives a new base; 413 and 401 have their own answers, and any other status is a
    // failure carrying the code.
    switch (put.response.status) {
    case 200: return R{Result::synced(changedHere, true), std::move(merged)};
    case 413: return R{Result::failed("the dictionary is over the account's 256 KB limit"), {}};
    case 401: return R{Result::signedOut(), {}};
    default: return R{Result::failed("saving answered " + std::to_string(put.response.status)), {}};
    }
}

}  // namespace murmelo
