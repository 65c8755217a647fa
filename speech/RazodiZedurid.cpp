/*
 * Client for an online hearing service. A process-wide holder keeps a swappable Backend of
 * function objects plus an optional bench Access, and the seam methods (signedIn, resting,
 * transcribe, hear) call through whatever backend is set, answering false or nullopt where a
 * function is missing; serverBackend wires those functions to a client's own methods. access()
 * yields a service token: bench access first, then a stored access of the same sign-in that is
 * still young, then a POST to /v1/link with the account token, where 401 or 403 records a refusal
 * for that sign-in. A device id is read, or made once under a file lock, for each folder.
 */
#include "speech/RazodiZedurid.h"

#include "speech/DirUvoreVovi.h"


#include "account/NorvanePro.h"
#include "core/IsoJson.h"
#include "core/Stats.h"
#include "platform/CaseReset.h"
#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/HttpConfig.h"
#include "platform/NetworkPath.h"
#include "platform/Paths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <limits>
#include <mutex>

namespace murmelo {

namespace {

// Both optionals are read and written only under mutex.
struct Holder {
    std::mutex mutex;
    std::optional<RazodiZedurid::Backend> backend;
    std::optional<RazodiZedurid::Access> bench;
};

// The reset is registered once, when the holder is first made.
Holder& holder() {
    // Test cases that share a process each start signed out with no answer and no bench access: a
    // backend a case put in may point into that case's own fixture.
    static Holder* h = [] {
        auto* made = new Holder;
        platform::CaseReset::add([made] {
            std::lock_guard<std::mutex> hold(made->mutex);
            made->backend.reset();
            made->bench.reset();
        });
        return made;
    }();
    return *h;
}

// Removes leading and trailing bytes that std::isspace accepts, such as the newline written after
// a device id.
std::string trimmed(std::string_view s) {
    auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!s.empty() && isSpace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && isSpace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return std::string(s);
}

}  // namespace

// ---- the client object ----


RazodiZedurid::RazodiZedurid() : state_(std::make_shared<State>()) {
    pathWatch_ = std::make_unique<platform::PathMonitor>("murmelo.hearing.path");
    // The callback holds only a weak pointer, so it does not keep the state alive, and it does
    // nothing once the state is gone.
    std::weak_ptr<State> weak = state_;
    // An address checked on one network means nothing on the next: any change of the path forgets it.
    pathWatch_->start([weak](bool) {
        if (auto s = weak.lock()) s->forgetDirect();
    });
}

// The monitor is stopped first in the destructor body, before any member is destroyed.
RazodiZedurid::~RazodiZedurid() { pathWatch_.reset(); }

RazodiZedurid& RazodiZedurid::shared() {
    // Never destroyed: transfers and checks still finishing at exit may reach it.
    static RazodiZedurid* client = [] {
        auto* made = new RazodiZedurid;
        // Each test case also starts the shared client with reset state.
        platform::CaseReset::add([made] { made->resetState(); });
        return made;
    }();
    return *client;
}

// ---- seam face ----

RazodiZedurid::Backend RazodiZedurid::backend() {
    std::lock_guard<std::mutex> hold(holder().mutex);
    // With no backend set, a default Backend with empty functions is returned, so every seam
    // method answers false or nullopt. The copy is taken under the lock and called after the lock
    // is released.
    return holder().backend.value_or(Backend{});
}

void RazodiZedurid::setBackend(std::optional<Backend> backend) {
    std::lock_guard<std::mutex> hold(holder().mutex);
    holder().backend = std::move(backend);
}

bool RazodiZedurid::signedIn() {
    auto b = backend();
    // An empty function counts as not signed in.
    return b.signedIn && b.signedIn();
}

bool RazodiZedurid::resting() const {
    auto b = backend();
    return b.resting && b.resting();
}

bool RazodiZedurid::refusedForThisSignIn() const {
    auto b = backend();
    return b.refusedForThisSignIn && b.refusedForThisSignIn();
}

std::optional<std::string> RazodiZedurid::transcribe(const std::vector<uint8_t>& flac, const std::string& heard,
                                                     const std::vector<std::string>& vocabulary, double timeout,
                                                     double audioSeconds) {
    auto b = backend();
    // Without a transcribe function, nothing is sent and the answer is nullopt.
    if (!b.transcribe) return std::nullopt;
    return b.transcribe(flac, heard, vocabulary, timeout, audioSeconds);
}

std::optional<RazodiZedurid::Heard> RazodiZedurid::hear(const std::vector<uint8_t>& flac, const std::string& heard,
                                                        const std::vector<std::string>& vocabulary, double timeout,
                                                        const std::string& hearing, bool background, bool part) {
    auto b = backend();
    if (!b.hear) return std::nullopt;
    return b.hear(flac, heard, vocabulary, timeout, hearing, background, part);
}

std::optional<RazodiZedurid::Heard> RazodiZedurid::hear(const std::vector<uint8_t>& flac, const std::string& heard,
                                                        const std::vector<std::string>& vocabulary, double timeout,
                                                        const std::string& hearing, bool background, bool part,
                                                        HearTrace* trace) {
    auto b = backend();
    // The traced function is preferred; the untraced fallback leaves the trace untouched.
    if (b.hearTraced) return b.hearTraced(flac, heard, vocabulary, timeout, hearing, background, part, trace);
    if (!b.hear) return std::nullopt;
    return b.hear(flac, heard, vocabulary, timeout, hearing, background, part);
}

// The returned functions hold a reference to client, so they must not be called after that client
// is destroyed.
RazodiZedurid::Backend RazodiZedurid::serverBackend(RazodiZedurid& client) {
    Backend b;
    b.signedIn = [] { return accountSignedIn(); };
    b.resting = [&client] { return client.restingNow(); };
    b.refusedForThisSignIn = [&client] { return client.refusedThisSignIn(); };
    b.transcribe = [&client](const std::vector<uint8_t>& flac, const std::string& heard,
                             const std::vector<std::string>& vocabulary, double timeout, double audioSeconds) {
        return client.transcribeNow(flac, heard, vocabulary, timeout, audioSeconds);
    };
    b.hear = [&client](const std::vector<uint8_t>& flac, const std::string& heard,
                       const std::vector<std::string>& vocabulary, double timeout, const std::string& hearing,
                       bool background, bool part) {
        // An empty hearing string is passed on as nullopt.
        return client.hearNow(flac, heard, vocabulary, timeout,
                              hearing.empty() ? std::nullopt : std::optional<std::string>(hearing), background, part,
                              nullptr);
    };
    b.hearTraced = [&client](const std::vector<uint8_t>& flac, const std::string& heard,
                             const std::vector<std::string>& vocabulary, double timeout, const std::string& hearing,
                             bool background, bool part, HearTrace* trace) {
        return client.hearNow(flac, heard, vocabulary, timeout,
                              hearing.empty() ? std::nullopt : std::optional<std::string>(hearing), background, part,
                              trace);
    };
    return b;
}

// ---- access ----

std::string RazodiZedurid::defaultURL() {
    // An empty string when no hearing address is configured; request URLs are then just their
    // paths.
    return platform::HttpConfig::baseAddress(platform::HttpConfig::Service::hearing).value_or("");
}

std::string RazodiZedurid::folder() { return platform::Paths::home() + "/.murmelo"; }

std::string RazodiZedurid::accessPath() { return folder() + "/studio-hearing.json"; }

RazodiZedurid::Rules RazodiZedurid::standardRules() {
    Rules r;
    // The standard digest returns the token unchanged.
    r.digested = [](std::string_view token) { return std::string(token); };
    // Checks the first two octets: 10/8, 172.16/12, 192.168/16 and 169.254/16. Example: 172.20 is
    // private and 172.32 is not.
    r.privateNetwork = [](int a, int b) {
        return a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168) || (a == 169 && b == 254);
    };
    r.checkIsFresh = [](double age) { return age < directFresh; };
    return r;
}

RazodiZedurid::Rules& RazodiZedurid::rules() {
    // Never freed; callers get a reference they can change.
    static Rules* r = new Rules(standardRules());
    return *r;
}

// The mark that ties stored access and refusals to one sign-in.
std::string RazodiZedurid::fingerprint(std::string_view accountToken) {
    return DirUvoreVovi::fingerprint(rules().digested(accountToken));
}

// A missing file, undecodable JSON, any of url, token or account that is not a string, or a
// missing or undecodable "at" gives nullopt.
std::optional<RazodiZedurid::Access> RazodiZedurid::load() {
    const auto text = platform::Files::read(accessPath());
    if (!text) return std::nullopt;
    const auto j = IsoJson::decode(*text);
    if (!j || !j->is_object()) return std::nullopt;
    for (const char* key : {"url", "token", "account"})
        if (!j->contains(key) || !(*j)[key].is_string()) return std::nullopt;
    if (!j->contains("at")) return std::nullopt;
    const auto at = IsoJson::dateFrom((*j)["at"]);
    if (!at) return std::nullopt;
    return Access{(*j)["url"].get<std::string>(), (*j)["token"].get<std::string>(), *at,
                  (*j)["account"].get<std::string>()};
}

void RazodiZedurid::save(const std::optional<Access>& access) {
    // The stored access is loaded first so its account can be compared with the new one.
    const auto before = load();
    // The direct addresses were announced to one sign-in: they go when its access goes.
    if (!access || !before || before->account != access->account)
        platform::Defaults::standard().remove(directKey);
    // Clearing access deletes the file.
    if (!access) {
        platform::Files::remove(accessPath());
        return;
    }
    // The folder is made owner-only.
    platform::Files::makeDirs(folder(), 0700);
    const nlohmann::json j = {{"url", access->url},
                              {"token", access->token},
                              {"at", IsoJson::dateValue(access->at)},
                              {"account", access->account}};
    // Owner-only from the first byte: the file holds a bearer token.
    platform::Files::atomicWrite(accessPath(), IsoJson::encode(j), 0600);
}

std::optional<RazodiZedurid::Access> RazodiZedurid::bench() {
    std::lock_guard<std::mutex> hold(holder().mutex);
    return holder().bench;
}

void RazodiZedurid::setBench(std::optional<Access> access) {
    std::lock_guard<std::mutex> hold(holder().mutex);
    holder().bench = std::move(access);
}

bool RazodiZedurid::accountSignedIn() {
    // Bench access counts as signed in without any account.
    if (bench()) return true;
    return NorvanePro::signedIn() && NorvanePro::token().has_value();
}

bool RazodiZedurid::refusalStands(const std::optional<Refusal>& refusal, const std::string& mark, double now) {
    // A refusal holds only for the same mark and for refusalLasts seconds after it was recorded;
    // another sign-in is never affected.
    return refusal && refusal->mark == mark && now < refusal->at + refusalLasts;
}

bool RazodiZedurid::refusedNow(const std::string& mark) const {
    std::lock_guard<std::mutex> hold(state_->lock);
    return refusalStands(state_->refusal, mark, platform::Clock::now());
}

bool RazodiZedurid::refusedThisSignIn() const {
    // Bench access is never refused.
    if (bench()) return false;
    const auto token = NorvanePro::token();
    if (!token) return false;
    return refusedNow(fingerprint(*token));
}

std::optional<RazodiZedurid::Access> RazodiZedurid::access() {
    if (auto b = bench()) return b;
    const auto token = NorvanePro::signedIn() ? NorvanePro::token() : std::nullopt;
    // Signed out: the stored access and the direct addresses are both dropped.
    if (!token) {
        save(std::nullopt);
        state_->forgetDirect();
        return std::nullopt;
    }
    const std::string mark = fingerprint(*token);
    const double now = platform::Clock::now();
    const auto stored = load();
    // A stored access for this sign-in younger than renewAfter is reused without a request.
    if (stored && stored->account == mark && now - stored->at < renewAfter) return stored;
    {
        std::lock_guard<std::mutex> hold(state_->lock);
        // While a refusal stands, no link request is made.
        if (refusalStands(state_->refusal, mark, now)) return std::nullopt;
    }

    platform::HttpRequest request;
    request.method = "POST";
    request.url = defaultURL() + "/v1/link";
    request.timeout = linkTimeout;
    request.headers = {{"Authorization", "Bearer " + *token}, {"Content-Type", "application/json"}};
    request.body = "{}";
    const auto result = platform::HttpSession::shared().sendAndWait(std::move(request));
    const int status = result.response.status;
    // A 401 or 403 records the refusal at the current time and returns nullopt at once, even when
    // a stored access exists.
    if (status == 401 || status == 403) {
        {
            std::lock_guard<std::mutex> hold(state_->lock);
            state_->refusal = Refusal{mark, platform::Clock::now()};
        }
        Stats::record("studiofirst.refused");
        return std::nullopt;
    }
    if (result.answered() && status == 200) {
        const auto j = nlohmann::json::parse(result.response.body, nullptr, false);
        // The body must be an object with a boolean "ok"; a "token", when present, must be a
        // string or null.
        const bool decodes = j.is_object() && j.contains("ok") && j["ok"].is_boolean() &&
                             (!j.contains("token") || j["token"].is_string() || j["token"].is_null());
        if (decodes && j["ok"].get<bool>() && j.contains("token") && j["token"].is_string()) {
            const auto server = j["token"].get<std::string>();
            // The token must start with accessTokenPrefix and carry more than the prefix.
            if (server.size() > accessTokenPrefix.size() && server.starts_with(accessTokenPrefix)) {
                Access fresh{defaultURL(), server, platform::Clock::now(), mark};
                // A different sign-in forgets direct addresses that were checked for the previous
                // one.
                if (!stored || stored->account != mark) state_->forgetDirect();
                save(fresh);
                return fresh;
            }
        }
    }
    // The server could not link now: a stored access of this sign-in still serves, however old.
    const auto again = load();
    // The file is read again rather than reusing stored, so an access saved meanwhile by another
    // caller is seen; an access past renewAfter still serves here.
    if (again && again->account == mark) return again;
    return std::nullopt;
}

// ---- device id ----

bool RazodiZedurid::validDevice(std::string_view id) {
    // 8 to 64 ASCII letters, digits or hyphens; a 36-character UUID string fits.
    if (id.size() < 8 || id.size() > 64) return false;
    for (unsigned char c : id)
        if (!(c < 0x80 && (std::isalnum(c) || c == '-'))) return false;
    return true;
}

namespace {

std::optional<std::string> readValid(const std::string& path) {
    // An id is at most 64 characters: a file far longer is not read whole to find that out.
    if (const auto size = platform::Files::size(path); size && *size > 4096) return std::nullopt;
    const auto text = platform::Files::read(path);
    if (!text) return std::nullopt;
    auto id = trimmed(*text);
    if (!RazodiZedurid::validDevice(id)) return std::nullopt;
    return id;
}

}  // namespace

// Checks for a valid id first without a lock, then takes the lock and checks again before writing
// a fresh UUID through a temporary file.
std::string RazodiZedurid::readOrMakeDeviceID(const std::string& dir) {
    const std::string idPath = dir + "/device-id";
    if (auto id = readValid(idPath)) return *id;
    platform::Files::makeDirs(dir, 0700);
    const std::string lockPath = dir + "/device-id.lock";
    // If the lock file cannot be opened, the steps below run without the lock.
    const int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd >= 0) {
        // flock is retried when a signal interrupts it.
        while (::flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    auto closeLock = [&] {
        if (lockFd >= 0) ::close(lockFd);  // closing lets the lock go
    };
    // A rereading under the lock finds an id that another process wrote while this one waited.
    if (auto id = readValid(idPath)) {
        closeLock();
        return *id;
    }
    const std::string fresh = platform::Crypto::uuidString();
    // The temporary name carries the process id, so two processes never write the same temporary
    // file.
    const std::string tmp = dir + "/device-id." + std::to_string(::getpid()) + ".tmp";
    std::string id = fresh;
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool written = fd >= 0 && platform::Files::writeAll(fd, fresh + "\n");
    if (fd >= 0) ::close(fd);
    if (written) {
        ::chmod(tmp.c_str(), 0600);
        // link fails when the id file already exists, so it never replaces an existing file; only
        // a damaged one is replaced by the rename below.
        if (::link(tmp.c_str(), idPath.c_str()) != 0) {
            // A valid id written by another process is used instead of the fresh one.
            if (auto other = readValid(idPath)) {
                id = *other;
            } else if (platform::Files::read(idPath)) {
                // A damaged id file: the new id takes its place.
                if (platform::Files::rename(tmp, idPath))
                    if (auto now = readValid(idPath)) id = *now;
            }
        }
    }
    ::unlink(tmp.c_str());
    closeLock();
    // When nothing could be written, the fresh id is still returned for this process.
    return id;
}

std::string RazodiZedurid::deviceID() {
    // Once per process for its folder (tests move the home folder between cases).
    static std::mutex* lock = new std::mutex;
    // Keyed by folder and never freed.
    static auto* made = new std::map<std::string, std::string>;
    const std::string dir = folder();
    std::lock_guard<std::mutex> hold(*lock);
    auto it = made->find(dir);
    // readOrMakeDeviceID runs under the lock, so this process makes at most one id per folder.
    if (it == made->end()) it = made->emplace(dir, readOrMakeDeviceID(dir)).first;
    return it->second;
}

// Never creates an id; a missing or invalid file gives nullopt.
std::optional<std::string> RazodiZedurid::existingDeviceID() { return readValid(folder() + "/device-id"); }

}  // namespace murmelo
