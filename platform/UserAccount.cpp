/*
 * Answers account questions from the password database for the real user id, with the home and
 * GUID overridable through one mutex-guarded State. recordHome consults the override first;
 * loginName and userID always ask the system.
 */
#include "platform/UserAccount.h"

#include <pwd.h>
#include <unistd.h>

#include <mutex>

namespace platform::UserAccount {
namespace {
struct State {
    // Kept apart from `home` so that an override to nullopt (no record) can be told apart from no
    // override at all.
    bool homeOverridden = false;
    std::optional<std::string> home;
    std::optional<std::string> guid;
};
std::mutex& mu() {
    static std::mutex m;
    return m;
}
State& st() {
    static State s;
    return s;
}
}  // namespace

std::optional<std::string> recordHome() {
    {
        std::lock_guard<std::mutex> g(mu());
        // The lock is released before getpwuid_r, which uses only local buffers.
        if (st().homeOverridden) return st().home;
    }
    struct passwd pw {};
    struct passwd* out = nullptr;
    // The record's strings must fit in these 4096 bytes; if they do not, getpwuid_r returns an
    // error (ERANGE) and the answer is none, or "" in loginName.
    char buf[4096];
    // A zero return with `out` null means there is no entry for the uid; that also answers none.
    if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &out) != 0 || !out || !out->pw_dir) return std::nullopt;
    return std::string(out->pw_dir);
}

std::optional<std::string> guid() {
    std::lock_guard<std::mutex> g(mu());
    return st().guid;
}

unsigned userID() { return ::getuid(); }

std::string loginName() {
    struct passwd pw {};
    struct passwd* out = nullptr;
    char buf[4096];
    if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &out) != 0 || !out || !out->pw_name) return "";
    return out->pw_name;
}

void setRecordHome(std::optional<std::string> home) {
    std::lock_guard<std::mutex> g(mu());
    st().homeOverridden = true;
    st().home = std::move(home);
}

void setGUID(std::optional<std::string> g) {
    std::lock_guard<std::mutex> l(mu());
    st().guid = std::move(g);
}

void resetToDefaults() {
    std::lock_guard<std::mutex> g(mu());
    st() = State{};
}

}  // namespace platform::UserAccount
