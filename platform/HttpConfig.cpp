/*
 * Resolves each outside service to a base address and keeps the test overrides for addresses and
 * the CA file. Each service's fixed facts sit in one constant table, which the name, variable and
 * service-list lookups all read. baseAddress puts a script override over the environment variable,
 * and that variable over the built-in address. It checks the environment and built-in addresses
 * with refusal; an override was already checked by setBaseAddress when it was stored. All override
 * state lives in one process-wide object behind one mutex, so reads from request threads and
 * writes from test set-up may interleave.
 */
#include "platform/HttpConfig.h"

#include "platform/Log.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>

namespace platform {

namespace {

// One row per service: its name for console lines, the environment variable that sets it, and the
// address a real-address build falls back to (empty means none).
struct Entry {
    HttpConfig::Service service;
    std::string_view name;
    std::string_view variable;
    std::string_view builtIn;  // used only in a build made with real addresses
};

// services() reports this order, and entry() dereferences the row it finds, so every service asked
// about must have a row here.
constexpr Entry kEntries[] = {
    {HttpConfig::Service::openAI, "openai", "MURMELO_OPENAI_API_URL", "https://api.openai.com"},
    {HttpConfig::Service::anthropic, "anthropic", "MURMELO_ANTHROPIC_API_URL", "https://api.anthropic.com"},
    {HttpConfig::Service::billing, "billing", "MURMELO_OPENAI_BILLING_URL", "https://platform.openai.com"},
    // The gateway's address is never built in: it always comes from configuration.
    {HttpConfig::Service::gateway, "gateway", "MURMELO_GATEWAY_URL", ""},
    // Nor is the account hub's: the build is never given one, so it always comes from configuration.
    {HttpConfig::Service::hub, "hub", "MURMELO_NORVANE_HUB_URL", ""},
    // The hearing server's tunnel address belongs to the maker's deployment, never to this build.
    {HttpConfig::Service::hearing, "hearing", "MURMELO_HEARING_URL", ""},
    // The AI-plans server's default address likewise always comes from configuration.
    {HttpConfig::Service::seats, "seats", "MURMELO_SEATS_URL", ""},
    // And the feedback service's.
    {HttpConfig::Service::feedback, "feedback", "MURMELO_FEEDBACK_URL", ""},
    // And the update feed's.
    {HttpConfig::Service::update, "update", "MURMELO_UPDATE_FEED_URL", ""},
};

const Entry& entry(HttpConfig::Service s) {
    return *std::find_if(std::begin(kEntries), std::end(kEntries), [s](const Entry& e) { return e.service == s; });
}

// caFileSet separates "never set" (fall back to the environment) from "set to nothing" (use the
// system's bundle even when the variable is set), which caFile alone cannot show.
struct Overrides {
    std::mutex mutex;
    std::map<HttpConfig::Service, std::string> addresses;
    std::optional<std::string> caFile;
    bool caFileSet = false;
};

// Allocated once and never freed, so it stays usable by calls made while other statics are being
// destroyed at exit.
Overrides& overrides() {
    static Overrides* o = new Overrides;
    return *o;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string withoutTrailingSlashes(std::string_view s) {
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    return std::string(s);
}

bool isHostChar(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.'; }
// Unreserved characters plus '/' and '%' escapes; a space, or anything that would start a query or
// fragment, is refused.
bool isPathChar(unsigned char c) {
    return std::isalnum(c) || std::string_view("-._~/%").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

const std::vector<HttpConfig::Service>& HttpConfig::services() {
    // Built once from the table, in its order; function-local static initialisation is
    // thread-safe.
    static const std::vector<Service> all = [] {
        std::vector<Service> v;
        for (const auto& e : kEntries) v.push_back(e.service);
        return v;
    }();
    return all;
}

std::string_view HttpConfig::name(Service service) { return entry(service).name; }
std::string_view HttpConfig::variable(Service service) { return entry(service).variable; }

std::optional<std::string> HttpConfig::refusal(std::string_view address) {
    const auto sep = address.find("://");
    if (sep == std::string_view::npos) return "\"" + std::string(address) + "\" is not an http or https address";
    const std::string scheme = lower(address.substr(0, sep));
    auto rest = address.substr(sep + 3);
    const auto slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    const std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (!std::all_of(path.begin(), path.end(), [](char c) { return isPathChar(static_cast<unsigned char>(c)); }))
        return "the address may hold only a path after its host (no query, fragment or spaces)";
    std::string_view host = authority;
    std::string_view port;
    if (!host.empty() && host.front() == '[') {
        const auto close = host.find(']');
        if (close == std::string_view::npos) return "the address has a broken host";
        port = host.substr(close + 1);
        host = host.substr(0, close + 1);
    } else if (const auto colon = host.find(':'); colon != std::string_view::npos) {
        port = host.substr(colon);
        host = host.substr(0, colon);
    }
    if (!port.empty()) {
        const auto digits = port.substr(1);
        // At most five digits keeps stoi within range; an empty port after a colon is refused, as
        // are 0 and anything above 65535.
        if (port.front() != ':' || digits.empty() || digits.size() > 5 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
            std::stoi(std::string(digits)) == 0 || std::stoi(std::string(digits)) > 65535)
            return "the address has a bad port";
    }
    const std::string lhost = lower(host);
    // https needs a host of letters, digits, '-' and '.' that neither starts nor ends with '.'. A
    // host holding user info with '@' fails this, and so does a bracketed literal.
    if (scheme == "https") {
        if (lhost.empty() || lhost.front() == '.' || lhost.back() == '.' ||
            !std::all_of(lhost.begin(), lhost.end(), [](char c) { return isHostChar(static_cast<unsigned char>(c)); }))
            return "the address has no usable host name";
        return std::nullopt;
    }
    if (scheme == "http") {
        // Plain http passes only for these exact loopback spellings, with any port; "localhost" or
        // another 127.x address is refused.
        if (lhost == "127.0.0.1" || lhost == "[::1]") return std::nullopt;
        return "plain http is accepted only to 127.0.0.1 or ::1";
    }
    return "\"" + std::string(address) + "\" is not an http or https address";
}

std::optional<std::string> HttpConfig::baseAddress(Service service) {
    const Entry& e = entry(service);
    std::string address;
    {
        auto& o = overrides();
        std::lock_guard<std::mutex> hold(o.mutex);
        // A script override wins and is returned as stored: it was checked and stripped when set,
        // so it is not checked again and logs nothing.
        if (auto it = o.addresses.find(service); it != o.addresses.end()) return it->second;
    }
    // An empty variable counts as unset and falls through to the built-in address, which exists
    // only in a real-address build.
    if (const char* env = std::getenv(std::string(e.variable).c_str()); env && *env) {
        address = env;
    } else {
#ifdef MURMELO_REAL_ADDRESSES
        address = std::string(e.builtIn);
#endif
    }
    if (address.empty()) {
        Log::line("No address for " + std::string(e.name) + ": set " + std::string(e.variable) + ".");
        return std::nullopt;
    }
    // A refused address is logged on every call and yields nothing, the same as having no address.
    if (auto why = refusal(address)) {
        Log::line(std::string(e.variable) + " refused: " + *why + ".");
        return std::nullopt;
    }
    return withoutTrailingSlashes(address);
}

std::optional<std::string> HttpConfig::url(Service service, std::string_view path) {
    auto base = baseAddress(service);
    if (!base) return std::nullopt;
    // A path must be empty or start with '/': "v1/models" gives nothing rather than being glued
    // onto the host.
    if (!path.empty() && path.front() != '/') return std::nullopt;
    return *base + std::string(path);
}

std::optional<std::string> HttpConfig::caFile() {
    {
        auto& o = overrides();
        std::lock_guard<std::mutex> hold(o.mutex);
        // Once set by script, even to nothing, the environment variable is no longer read.
        if (o.caFileSet) return o.caFile;
    }
    if (const char* env = std::getenv(std::string(kCAFileVariable).c_str()); env && *env) return std::string(env);
    return std::nullopt;
}

bool HttpConfig::setBaseAddress(Service service, std::string address) {
    // A refused address returns false before taking the lock and leaves any earlier override in
    // place.
    if (refusal(address)) return false;
    auto& o = overrides();
    std::lock_guard<std::mutex> hold(o.mutex);
    o.addresses[service] = withoutTrailingSlashes(address);
    return true;
}

void HttpConfig::setCAFile(std::optional<std::string> path) {
    auto& o = overrides();
    std::lock_guard<std::mutex> hold(o.mutex);
    o.caFile = std::move(path);
    o.caFileSet = true;
}

// Clears the CA flag too, so caFile reads the environment again.
void HttpConfig::reset() {
    auto& o = overrides();
    std::lock_guard<std::mutex> hold(o.mutex);
    o.addresses.clear();
    o.caFile.reset();
    o.caFileSet = false;
}

}  // namespace platform
