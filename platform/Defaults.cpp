/*
 * Keeps preference domains, each a tab-indented JSON file in the preferences directory that maps
 * keys to {"type", "value"} objects. Every read loads and parses the file again; nothing is
 * cached. Every write goes through changeDomain(), which holds the in-process mutex and then the
 * domain's lock file, loads the file, applies the change and writes it atomically. A successful
 * write is followed by changedNotification. DefaultsValue pairs a kind with its JSON value, holds
 * data as base64 text, and converts to and from the stored form.
 */
#include "platform/Defaults.h"
#include "platform/JsonText.h"

#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/FileLock.h"
#include "platform/Files.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"

#include <mutex>

namespace platform {
namespace {

// Any unlisted kind is written as "string".
const char* kindName(DefaultsValue::Kind k) {
    switch (k) {
        case DefaultsValue::Kind::boolean: return "bool";
        case DefaultsValue::Kind::integer: return "integer";
        case DefaultsValue::Kind::real: return "real";
        case DefaultsValue::Kind::string: return "string";
        case DefaultsValue::Kind::data: return "data";
        case DefaultsValue::Kind::date: return "date";
        case DefaultsValue::Kind::array: return "array";
        case DefaultsValue::Kind::dictionary: return "dictionary";
    }
    return "string";
}

std::string base64(const std::vector<uint8_t>& in) {
    return Crypto::base64(std::string_view(reinterpret_cast<const char*>(in.data()), in.size()));
}

std::optional<std::vector<uint8_t>> unbase64(const std::string& in) {
    auto bytes = Crypto::unbase64(in);
    if (!bytes) return std::nullopt;
    return std::vector<uint8_t>(bytes->begin(), bytes->end());
}

// One in-process mutex for all domains; the lock file covers other processes.
std::mutex& writeMutex() {
    static std::mutex m;
    return m;
}

// Besides empty names and names with a slash, "." and ".." are refused, as is the reserved global
// domain's name.
bool validDomainName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != ".." &&
           name != "NSGlobalDomain";
}

std::optional<nlohmann::json> loadDomainJson(const std::string& name, bool* unreadable = nullptr) {
    if (unreadable) *unreadable = false;
    // A missing file gives nothing with unreadable false. Text that fails to parse, or is not an
    // object, sets unreadable.
    auto text = Files::read(Defaults::filePath(name));
    if (!text) return std::nullopt;
    auto j = platform::JsonText::parse(*text);
    if (j.is_discarded() || !j.is_object()) {
        if (unreadable) *unreadable = true;
        return std::nullopt;
    }
    return j;
}

std::map<std::string, DefaultsValue> decodeDomain(const nlohmann::json& j) {
    std::map<std::string, DefaultsValue> out;
    for (auto it = j.begin(); it != j.end(); ++it)
        if (auto v = DefaultsValue::fromStored(it.value())) out.emplace(it.key(), *v);
    return out;
}

// Load, change and save one domain under the locks. A domain file that exists but cannot be read is
// copied aside first, so nothing the person had is lost to the rewrite.
bool changeDomain(const std::string& name, const std::function<void(nlohmann::json&)>& change) {
    if (!validDomainName(name)) return false;
    // The in-process mutex is taken before the lock file, and the preferences directory is made
    // before the lock file is created inside it.
    std::lock_guard<std::mutex> g(writeMutex());
    Files::makeDirs(Paths::preferences(), 0700);
    auto lock = FileLock::acquire(Defaults::filePath(name) + ".lock");
    bool unreadable = false;
    auto j = loadDomainJson(name, &unreadable);
    // The unreadable file is copied aside with a time suffix before it is replaced by an empty
    // object plus the change.
    if (unreadable) Files::copyAside(Defaults::filePath(name), ".unreadable-", Clock::now());
    nlohmann::json doc = j.value_or(nlohmann::json::object());
    change(doc);
    // The whole domain is rewritten owner-only, even when the change left it as it was.
    return Files::atomicWrite(Defaults::filePath(name), doc.dump(1, '\t'), 0600);
}

}  // namespace

// ---- DefaultsValue ----
DefaultsValue DefaultsValue::boolean(bool v) { return {Kind::boolean, v}; }
DefaultsValue DefaultsValue::integer(int64_t v) { return {Kind::integer, v}; }
DefaultsValue DefaultsValue::real(double v) { return {Kind::real, v}; }
DefaultsValue DefaultsValue::string(std::string v) { return {Kind::string, std::move(v)}; }
// Bytes are stored as base64 text, and asData() decodes them again.
DefaultsValue DefaultsValue::data(std::vector<uint8_t> b) { return {Kind::data, base64(b)}; }
DefaultsValue DefaultsValue::date(double s) { return {Kind::date, s}; }
DefaultsValue DefaultsValue::array(nlohmann::json items) {
    // A value of the wrong shape becomes an empty array, or an empty object below, rather than
    // failing.
    return {Kind::array, items.is_array() ? std::move(items) : nlohmann::json::array()};
}
DefaultsValue DefaultsValue::dictionary(nlohmann::json o) {
    return {Kind::dictionary, o.is_object() ? std::move(o) : nlohmann::json::object()};
}

std::optional<bool> DefaultsValue::asBool() const {
    if (kind_ == Kind::boolean) return value_.get<bool>();
    return std::nullopt;
}
std::optional<int64_t> DefaultsValue::asInteger() const {
    if (kind_ == Kind::integer) return value_.get<int64_t>();
    return std::nullopt;
}
std::optional<double> DefaultsValue::asReal() const {
    if (kind_ == Kind::real) return value_.get<double>();
    return std::nullopt;
}
std::optional<std::string> DefaultsValue::asString() const {
    if (kind_ == Kind::string) return value_.get<std::string>();
    return std::nullopt;
}
std::optional<std::vector<uint8_t>> DefaultsValue::asData() const {
    // Decodes on each call, so stored text that does not decode yields nothing.
    if (kind_ == Kind::data) return unbase64(value_.get<std::string>());
    return std::nullopt;
}
std::optional<double> DefaultsValue::asDate() const {
    if (kind_ == Kind::date) return value_.get<double>();
    return std::nullopt;
}
std::optional<nlohmann::json> DefaultsValue::asArray() const {
    if (kind_ == Kind::array) return value_;
    return std::nullopt;
}
std::optional<nlohmann::json> DefaultsValue::asDictionary() const {
    if (kind_ == Kind::dictionary) return value_;
    return std::nullopt;
}

// Produces the same {"type", "value"} shape that fromStored() parses.
nlohmann::json DefaultsValue::toStored() const { return {{"type", kindName(kind_)}, {"value", value_}}; }

std::optional<DefaultsValue> DefaultsValue::fromStored(const nlohmann::json& j) {
    if (!j.is_object() || !j.contains("type") || !j.contains("value") || !j["type"].is_string()) return std::nullopt;
    const auto t = j["type"].get<std::string>();
    const auto& v = j["value"];
    if (t == "bool" && v.is_boolean()) return boolean(v.get<bool>());
    if (t == "integer" && v.is_number_integer()) return integer(v.get<int64_t>());
    // "real" accepts any JSON number, so a stored 3 reads as 3.0, while "integer" requires an
    // integer.
    if (t == "real" && v.is_number()) return real(v.get<double>());
    if (t == "string" && v.is_string()) return string(v.get<std::string>());
    // Keeps the stored base64 text as it is after checking that it decodes.
    if (t == "data" && v.is_string() && unbase64(v.get<std::string>())) return DefaultsValue(Kind::data, v);
    if (t == "date" && v.is_number()) return date(v.get<double>());
    if (t == "array" && v.is_array()) return array(v);
    if (t == "dictionary" && v.is_object()) return dictionary(v);
    return std::nullopt;
}

// ---- Defaults ----
Defaults& Defaults::standard() {
    // Allocated once and never destroyed, so the reference stays valid through program exit.
    static Defaults* d = new Defaults(standardDomain);
    return *d;
}

std::unique_ptr<Defaults> Defaults::suite(const std::string& name) {
    // An invalid name gives null instead of a domain that cannot be written.
    if (!validDomainName(name)) return nullptr;
    return std::make_unique<Defaults>(name);
}

Defaults::Defaults(std::string domain) : domain_(std::move(domain)) {}

std::string Defaults::filePath(const std::string& name) { return Paths::join(Paths::preferences(), name + ".json"); }

std::optional<DefaultsValue> Defaults::object(const std::string& key) const {
    // A missing or unreadable file reads the same as a missing key.
    auto j = loadDomainJson(domain_);
    if (!j || !j->contains(key)) return std::nullopt;
    return DefaultsValue::fromStored((*j)[key]);
}

std::optional<bool> Defaults::boolean(const std::string& key) const {
    // Each typed getter needs the exact stored kind; for example, an integer key read through
    // real() gives nothing.
    auto v = object(key);
    return v ? v->asBool() : std::nullopt;
}
std::optional<int64_t> Defaults::integer(const std::string& key) const {
    auto v = object(key);
    return v ? v->asInteger() : std::nullopt;
}
std::optional<double> Defaults::real(const std::string& key) const {
    auto v = object(key);
    return v ? v->asReal() : std::nullopt;
}
std::optional<std::string> Defaults::string(const std::string& key) const {
    auto v = object(key);
    return v ? v->asString() : std::nullopt;
}
std::optional<std::vector<uint8_t>> Defaults::data(const std::string& key) const {
    auto v = object(key);
    return v ? v->asData() : std::nullopt;
}
std::optional<double> Defaults::date(const std::string& key) const {
    auto v = object(key);
    return v ? v->asDate() : std::nullopt;
}
std::optional<nlohmann::json> Defaults::array(const std::string& key) const {
    auto v = object(key);
    return v ? v->asArray() : std::nullopt;
}
std::optional<nlohmann::json> Defaults::dictionary(const std::string& key) const {
    auto v = object(key);
    return v ? v->asDictionary() : std::nullopt;
}

bool Defaults::set(const std::string& key, const DefaultsValue& value) {
    bool ok = changeDomain(domain_, [&](nlohmann::json& doc) { doc[key] = value.toStored(); });
    // The notification names the domain and carries the changed key.
    if (ok) NotificationCenter::defaultCenter().post(changedNotification, domain_, {{"key", key}});
    return ok;
}

bool Defaults::remove(const std::string& key) {
    // A domain with no file has nothing to remove, so this returns success without creating a file
    // or posting.
    if (!Files::exists(filePath(domain_))) return true;
    // Erasing a key that is absent still rewrites the file and posts the notification.
    bool ok = changeDomain(domain_, [&](nlohmann::json& doc) { doc.erase(key); });
    if (ok) NotificationCenter::defaultCenter().post(changedNotification, domain_, {{"key", key}});
    return ok;
}

std::map<std::string, DefaultsValue> Defaults::all() const {
    auto j = loadDomainJson(domain_);
    return j ? decodeDomain(*j) : std::map<std::string, DefaultsValue>{};
}

std::optional<std::map<std::string, DefaultsValue>> Defaults::persistentDomain(const std::string& name) {
    if (!validDomainName(name)) return std::nullopt;
    auto j = loadDomainJson(name);
    if (!j) return std::nullopt;
    return decodeDomain(*j);
}

bool Defaults::setPersistentDomain(const std::string& name, const std::map<std::string, DefaultsValue>& values) {
    bool ok = changeDomain(name, [&](nlohmann::json& doc) {
        // The whole document is replaced, so keys absent from values are dropped.
        doc = nlohmann::json::object();
        for (auto& [k, v] : values) doc[k] = v.toStored();
    });
    // A null key tells observers that the whole domain changed.
    if (ok) NotificationCenter::defaultCenter().post(changedNotification, name, {{"key", nullptr}});
    return ok;
}

void Defaults::removePersistentDomain(const std::string& name) {
    if (!validDomainName(name)) return;
    {
        std::lock_guard<std::mutex> g(writeMutex());
        // The file is removed under both locks. The lock file is removed only after the lock is
        // released when this scope closes.
        auto lock = FileLock::acquire(filePath(name) + ".lock");
        Files::remove(filePath(name));
    }
    Files::remove(filePath(name) + ".lock");
    NotificationCenter::defaultCenter().post(changedNotification, name, {{"key", nullptr}});
}

std::vector<Defaults::DomainFile> Defaults::listDomains() {
    std::vector<DomainFile> out;
    const auto dir = Paths::preferences();
    for (const auto& entry : Files::list(dir)) {
        const std::string suffix = ".json";
        // Skips names not ending in ".json", including ".json" alone.
        if (entry.size() <= suffix.size() || entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        if (entry.front() == '.') continue;  // a write in progress
        const auto path = Paths::join(dir, entry);
        // The domain name is the file name without ".json", so "a.json" gives "a". Names here are
        // not checked with validDomainName().
        out.push_back({entry.substr(0, entry.size() - suffix.size()), path, Files::modificationTime(path)});
    }
    return out;
}

}  // namespace platform
