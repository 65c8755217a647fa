/*
 * Serves one settings envelope per bearer token at SettingsHub::path: answer() runs on the
 * loopback server's thread and shares one mutex with every setter and counter the test thread
 * calls, so scripted failures, holds and hooks take effect from the next request on. Phone is the
 * client side: sync() reads, merges with its agreed copy and writes back, using the same envelope
 * shape that answer() checks.
 */
#include "tests/support/SettingsHub.h"

#include <nlohmann/json.hpp>

namespace murmelo::test {

using json = nlohmann::json;
using Answer = LoopbackServer::Answer;

SettingsHub::SettingsHub() {
    // Every request to the hub's path goes through answer(); the lambda captures this, so the hub
    // must outlive the server's handling of requests.
    server_.respond(path, [this](const LoopbackServer::Request& r) { return answer(r); });
}

void SettingsHub::allow(const std::string& token) {
    std::lock_guard<std::mutex> hold(mutex_);
    tokens_.insert(token);
}

std::optional<std::string> SettingsHub::blob(const std::string& token) const {
    std::lock_guard<std::mutex> hold(mutex_);
    const auto it = blobs_.find(token);
    // Returns a copy taken under the lock, so the caller never holds a reference into blobs_ while
    // the server thread may change it.
    return it == blobs_.end() ? std::nullopt : std::optional(it->second);
}

void SettingsHub::setBlob(const std::string& token, const std::string& text) {
    std::lock_guard<std::mutex> hold(mutex_);
    blobs_[token] = text;
}

std::optional<DictionarySync::Blob> SettingsHub::document(const std::string& token) const {
    const auto text = blob(token);
    // Nothing when no blob is kept for the token; otherwise whatever the dictionary decoder makes
    // of the stored text.
    return text ? DictionarySync::decoder.decode(*text) : std::nullopt;
}

void SettingsHub::failReads(Answer answer) {
    std::lock_guard<std::mutex> hold(mutex_);
    readFailure_ = std::move(answer);
}
void SettingsHub::failWrites(Answer answer) {
    std::lock_guard<std::mutex> hold(mutex_);
    writeFailure_ = std::move(answer);
}
void SettingsHub::clearFailures() {
    std::lock_guard<std::mutex> hold(mutex_);
    readFailure_.reset();
    writeFailure_.reset();
}
void SettingsHub::holdAnswers(bool hold) {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_ = hold;
}
void SettingsHub::onRead(std::function<void()> hook) {
    std::lock_guard<std::mutex> hold(mutex_);
    onRead_ = std::move(hook);
}

int SettingsHub::reads() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return reads_;
}
int SettingsHub::writes() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return writes_;
}

Answer SettingsHub::answer(const LoopbackServer::Request& r) {
    // The whole answer runs under the mutex, including the onRead hook, so settings changed by the
    // test apply to a request as one unit.
    std::lock_guard<std::mutex> lock(mutex_);
    auto held = [this](Answer a) { return hold_ ? a.heldUntilReleased() : a; };
    const std::string auth = platform::findHeader(r.headers, "authorization").value_or("");
    // Only an exact "Bearer " prefix yields a token: "Bearer abc" gives "abc", while "bearer abc"
    // or a missing header give an empty token.
    const std::string token = auth.rfind("Bearer ", 0) == 0 ? auth.substr(7) : "";
    // Any method other than PUT is answered as a read.
    const bool write = r.method == "PUT";
    // Scripted failures are checked before the token, so even an unknown bearer gets the failure
    // answer and no counter moves.
    if (write && writeFailure_) return held(*writeFailure_);
    if (!write && readFailure_) return held(*readFailure_);
    if (!tokens_.count(token)) return held(Answer::withStatus(401));
    if (!write) {
        ++reads_;
        // The hook runs after reads_ is counted and before the blob is looked up, so an edit it
        // makes through setBlob is not possible here (that would lock mutex_ again); it suits
        // changes made on the app's side.
        if (onRead_) onRead_();
        const auto it = blobs_.find(token);
        // An account without a blob reads back as {"account":null}; otherwise as
        // {"account":{"blob":"<text>"}}.
        const json account = it == blobs_.end() ? json(nullptr) : json{{"blob", it->second}};
        return held(Answer::ok(json{{"account", account}}.dump(), {{"Content-Type", "application/json"}}));
    }
    // The size limit (256 KiB) is checked before parsing, so an oversized body gets 413 even when
    // it is also malformed.
    if (r.body.size() > limit) return held(Answer::withStatus(413));
    // Parsing with exceptions off turns bad JSON into a discarded value, which the next check
    // answers with 400.
    const json body = json::parse(r.body, nullptr, false);
    if (body.is_discarded() || !body.is_object() || body.value("schema_version", 0) != 1 || !body.contains("account") ||
        !body["account"].is_object() || !body["account"].contains("blob") || !body["account"]["blob"].is_string())
        return held(Answer::withStatus(400));
    // A write replaces the token's blob whole; writes_ counts only writes that got this far.
    blobs_[token] = body["account"]["blob"].get<std::string>();
    ++writes_;
    return held(Answer::ok("{}", {{"Content-Type", "application/json"}}));
}

Phone::Phone(std::string hub, std::string token)
    : url_(std::move(hub) + SettingsHub::path), token_(std::move(token)),
      session_(std::make_unique<platform::HttpSession>(platform::HttpSessionConfig{"test.phone", true, true})) {}

bool Phone::sync(double now) {
    platform::HttpRequest read;
    read.url = url_;
    read.timeout = 20;
    read.headers = {{"Authorization", "Bearer " + token_}};
    const auto got = session_->sendAndWait(read);
    // A failed or non-200 read returns before config or base change.
    if (got.error || got.response.status != 200) return false;
    const auto remote = DictionarySync::decodeRemote(got.response.body);
    if (remote.kind == DictionarySync::Remote::Kind::unreadable) return false;
    DictionarySync::Blob merged = DictionarySync::merge(base, config, remote.blob, now);
    // config takes the merge before the write is tried, so a failed write leaves config merged but
    // base still the previous agreed copy.
    config = merged.config;
    // The write is skipped only when the account already holds exactly the merged blob.
    if (!(remote.blob && *remote.blob == merged)) {
        platform::HttpRequest write;
        write.method = "PUT";
        write.url = url_;
        write.timeout = 20;
        write.headers = {{"Authorization", "Bearer " + token_}, {"Content-Type", "application/json"}};
        // Builds the envelope answer() accepts: schema_version 1 and a string under account.blob.
        write.body = json{{"schema_version", 1}, {"account", {{"blob", *DictionarySync::encoder.encode(merged)}}}}.dump();
        const auto put = session_->sendAndWait(write);
        if (put.error || put.response.status != 200) return false;
    }
    // base becomes the merged blob only after the read and any needed write both succeeded.
    base = merged;
    return true;
}

}  // namespace murmelo::test
