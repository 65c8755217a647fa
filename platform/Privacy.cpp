/*
 * Keeps privacy grants as a JSON object on disk, keyed first by app identity and then by service
 * name, with each value the text of a State. Every read loads the file afresh, so a child process
 * or a test that rewrites it is seen at once. Writes load, change and atomically rewrite the whole
 * table under the module mutex. The same mutex guards the in-memory read log, the scripted prompt
 * answers and counts, the held completions and the stale screen-capture answer. Every completion
 * runs on a detached task rather than on the caller's thread.
 */
#include "platform/Privacy.h"
#include "platform/JsonText.h"

#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/SerialQueue.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>

namespace platform::Privacy {
namespace {

std::optional<bool>& stalePreflight() {
    static std::optional<bool> answer;
    return answer;
}
int& staleReads() {  // negative: every read
    static int reads = -1;
    return reads;
}

std::mutex& mu() {
    static std::mutex m;
    return m;
}
std::vector<std::string>& readLog() {
    static std::vector<std::string> v;
    return v;
}

struct Prompts {
    std::map<std::string, Script::Answer> answers;
    std::map<std::string, int> counts;
    // Completions of requests whose scripted answer is never, held per service until answerPending
    // runs them.
    std::map<std::string, std::vector<std::function<void(bool)>>> pending;
};
Prompts& prompts() {
    static Prompts p;
    return p;
}

void answerOnOwnThread(std::function<void(bool)> completion, bool granted) {
    if (!completion) return;
    Task::detached([c = std::move(completion), granted] { c(granted); });
}

const char* text(State s) {
    switch (s) {
        case State::granted: return "granted";
        case State::denied: return "denied";
        case State::restricted: return "restricted";
        case State::notDetermined: break;
    }
    return "notDetermined";
}

// A missing file, or content that does not parse to a JSON object, reads as an empty table, so
// every service is then notDetermined.
nlohmann::json load() {
    auto raw = Files::read(tablePath());
    if (!raw) return nlohmann::json::object();
    auto j = platform::JsonText::parse(*raw);
    return j.is_object() ? j : nlohmann::json::object();
}

}  // namespace

std::string tablePath() {
    return Paths::join(Paths::join(Paths::applicationSupport(), "com.apple.TCC"), "grants.json");
}

State state(const std::string& service) {
    const auto table = load();
    State s = State::notDetermined;
    const auto id = Bundle::bundleIdentifier();
    // A missing entry, a non-string value or any text other than the three known ones leaves the
    // state at notDetermined.
    if (table.contains(id) && table[id].is_object() && table[id].contains(service) && table[id][service].is_string()) {
        const auto v = table[id][service].get<std::string>();
        if (v == "granted") s = State::granted;
        else if (v == "denied") s = State::denied;
        else if (v == "restricted") s = State::restricted;
    }
    // The table is loaded without the lock; the lock guards only the read log.
    std::lock_guard<std::mutex> g(mu());
    readLog().push_back(service + "=" + text(s));
    return s;
}

bool listenEventAccess() { return state(inputMonitoring) == State::granted; }

bool screenCapturePreflight() {
    {
        std::lock_guard<std::mutex> g(mu());
        if (stalePreflight()) {
            const bool answer = *stalePreflight();
            // A positive count is spent one read at a time, and the stale answer is dropped when
            // it reaches zero. With reads 2, the first two calls return the scripted answer and
            // the third reads the grant. A negative count never changes, so the stale answer stays
            // until the script clears it.
            if (staleReads() > 0 && --staleReads() == 0) stalePreflight().reset();
            return answer;
        }
    }
    return state(screenCapture) == State::granted;
}

bool postEventPreflight() { return state(postEvent) == State::granted; }

bool accessibilityTrusted(bool prompt) {
    const bool trusted = state(accessibility) == State::granted;
    if (trusted || !prompt) return trusted;
    Script::Answer answer;
    {
        std::lock_guard<std::mutex> g(mu());
        auto& p = prompts();
        ++p.counts[accessibility];
        auto it = p.answers.find(accessibility);
        answer = it == p.answers.end() ? Script::Answer::never : it->second;
    }
    // Set only after the lock is released, since Script::set takes the same non-recursive mutex.
    // The caller still gets the answer from before the prompt, even when the scripted answer
    // grants.
    if (answer != Script::Answer::never)
        Script::set(accessibility, answer == Script::Answer::grant ? State::granted : State::denied);
    return trusted;
}

std::vector<std::string> protectedFiles() {
    return {
        Paths::expandTilde("~/Library/Safari/Bookmarks.plist"),
        Paths::expandTilde("~/Library/Messages/chat.db"),
        Paths::expandTilde("~/Library/Safari/CloudTabs.db"),
        Paths::expandTilde("~/Library/Application Support/com.apple.TCC/TCC.db"),
    };
}

bool openForReading(const std::string& path) {
    const auto guarded = protectedFiles();
    // The match is on exact path text, so the path must be spelled as protectedFiles gives it,
    // with the home folder expanded.
    const bool isGuarded = std::find(guarded.begin(), guarded.end(), path) != guarded.end();
    // Without the full-disk grant, the file layer is told to fail the open with EACCES, and the
    // check on the next line then reports false before any real open.
    if (isGuarded && state(fullDisk) != State::granted) Files::injectFailure(path, Files::Op::open, EACCES);
    if (Files::shouldFail(path, Files::Op::open)) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

void request(const std::string& service, std::function<void(bool)> completion) {
    const State now = state(service);
    if (now != State::notDetermined) {
        answerOnOwnThread(std::move(completion), now == State::granted);
        return;
    }
    Script::Answer answer;
    {
        std::lock_guard<std::mutex> g(mu());
        auto& p = prompts();
        ++p.counts[service];
        auto it = p.answers.find(service);
        answer = it == p.answers.end() ? Script::Answer::never : it->second;
        // With no scripted answer, the completion is held and the state stays notDetermined, so a
        // later request prompts and counts again.
        if (answer == Script::Answer::never) {
            p.pending[service].push_back(std::move(completion));
            return;
        }
    }
    const bool grant = answer == Script::Answer::grant;
    Script::set(service, grant ? State::granted : State::denied);
    answerOnOwnThread(std::move(completion), grant);
}

void resetGrant(const std::string& service, const std::string& identity) {
    std::lock_guard<std::mutex> g(mu());
    auto table = load();
    // Nothing is written when the identity has no decision for the service. An identity left with
    // no services is removed from the table.
    if (!table.contains(identity) || !table[identity].is_object() || !table[identity].contains(service)) return;
    table[identity].erase(service);
    if (table[identity].empty()) table.erase(identity);
    Files::atomicWrite(tablePath(), table.dump(2), 0600);
}

namespace Script {

State stateOf(const std::string& service, const std::string& identity) {
    std::lock_guard<std::mutex> g(mu());
    const auto table = load();
    const auto id = table.find(identity);
    if (id == table.end() || !id->is_object()) return State::notDetermined;
    const auto v = id->find(service);
    if (v == id->end() || !v->is_string()) return State::notDetermined;
    const auto text = v->get<std::string>();
    if (text == "granted") return State::granted;
    if (text == "denied") return State::denied;
    if (text == "restricted") return State::restricted;
    return State::notDetermined;
}

void set(const std::string& service, State s, const std::string& identity) {
    std::lock_guard<std::mutex> g(mu());
    auto table = load();
    const auto id = identity.empty() ? Bundle::bundleIdentifier() : identity;
    if (!table.contains(id) || !table[id].is_object()) table[id] = nlohmann::json::object();
    table[id][service] = text(s);
    // The folder is made owner-only before the first write, and the table file itself is written
    // 0600.
    Files::makeDirs(Paths::parent(tablePath()), 0700);
    Files::atomicWrite(tablePath(), table.dump(2), 0600);
}

void reset() {
    std::lock_guard<std::mutex> g(mu());
    Files::remove(tablePath());
    readLog().clear();
    prompts() = Prompts{};
    stalePreflight().reset();
}

void setScreenCapturePreflight(std::optional<bool> answer, int reads) {
    std::lock_guard<std::mutex> g(mu());
    // A zero count clears the stale answer at once, so the preflight reads the grant again. An
    // empty answer does the same whatever the count.
    stalePreflight() = reads == 0 ? std::nullopt : answer;
    staleReads() = reads;
}

void setPromptAnswer(const std::string& service, Answer answer) {
    std::lock_guard<std::mutex> g(mu());
    prompts().answers[service] = answer;
}

int promptCount(const std::string& service) {
    std::lock_guard<std::mutex> g(mu());
    auto it = prompts().counts.find(service);
    return it == prompts().counts.end() ? 0 : it->second;
}

void answerPending(const std::string& service, bool grant) {
    std::vector<std::function<void(bool)>> waiting;
    {
        std::lock_guard<std::mutex> g(mu());
        // The held completions are taken out under the lock, which is released before set (it
        // locks the same mutex) and before they run. The state is recorded even when nothing was
        // waiting.
        waiting.swap(prompts().pending[service]);
    }
    set(service, grant ? State::granted : State::denied);
    for (auto& c : waiting) answerOnOwnThread(std::move(c), grant);
}

std::vector<std::string> reads() {
    std::lock_guard<std::mutex> g(mu());
    return readLog();
}

}  // namespace Script
}  // namespace platform::Privacy
