#pragma once
// Test peers of the dictionary's account exchange: a settings hub on the loopback server that keeps one
// settings envelope per bearer token, and a "phone" that syncs with it the way the phone app does
// (read, merge with its own agreed copy, write back when the account's copy differs).
#include "dictionary/DictionarySync.h"
#include "platform/Http.h"
#include "tests/support/LoopbackServer.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>

namespace murmelo::test {

class SettingsHub {
public:
    static constexpr const char* path = "/api/settings/murmelo";
    static constexpr size_t limit = 256 * 1024;

    SettingsHub();
    // The hub's base address, as NorvanePro.hub holds it.
    std::string address() const { return server_.url(); }
    LoopbackServer& server() { return server_; }

    // Tokens the hub knows; any other bearer gets 401.
    void allow(const std::string& token);
    // The blob text kept for a token (nothing: the account holds no dictionary).
    std::optional<std::string> blob(const std::string& token) const;
    void setBlob(const std::string& token, const std::string& text);
    std::optional<DictionarySync::Blob> document(const std::string& token) const;

    // Every read (or write) gets `answer` instead, until cleared.
    void failReads(LoopbackServer::Answer answer);
    void failWrites(LoopbackServer::Answer answer);
    void clearFailures();
    // Answers wait until the server's release().
    void holdAnswers(bool hold);

    // Runs on the server's thread at each read the hub answers, before it answers (an edit made on
    // this Mac while an exchange is under way).
    void onRead(std::function<void()> hook);

    int reads() const;
    int writes() const;  // writes the hub accepted

private:
    LoopbackServer::Answer answer(const LoopbackServer::Request& r);

    LoopbackServer server_;
    mutable std::mutex mutex_;
    std::set<std::string> tokens_;
    std::map<std::string, std::string> blobs_;
    std::optional<LoopbackServer::Answer> readFailure_, writeFailure_;
    bool hold_ = false;
    std::function<void()> onRead_;
    int reads_ = 0, writes_ = 0;
};

// The phone app: its own configuration and agreed copy, one exchange at a time.
class Phone {
public:
    Phone(std::string hub, std::string token);
    FormatterConfig config;
    std::optional<DictionarySync::Blob> base;
    // One exchange at `now`; false when the hub did not answer as the phone expects.
    bool sync(double now);

private:
    std::string url_, token_;
    std::unique_ptr<platform::HttpSession> session_;
};

}  // namespace murmelo::test

namespace murmelo {
// Readable results in test failures.
inline void PrintTo(const DictionarySync::Result& r, std::ostream* os) { *os << r.describe(); }
}  // namespace murmelo
