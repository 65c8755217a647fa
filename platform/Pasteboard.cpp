/*
 * Keeps boards in a name-keyed registry, so every request for a name gets the same board until it
 * is released or all are reset. A board holds items, each a list of type and byte pairs plus types
 * marked unreadable, a change count and a log with one line per call, reads included. Test calls
 * imitating a person replace the contents directly; personCopiesAt does so later on the main loop,
 * only for a board still registered. Each board's mutex guards its items, count and log; the
 * registry has its own.
 */
#include "platform/Pasteboard.h"

#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/RunLoop.h"

#include <algorithm>
#include <map>

namespace platform {
namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<Pasteboard>> boards;
};

Registry& registry() {
    static Registry r;
    return r;
}

constexpr const char* generalName = "Apple CFPasteboard general";

}  // namespace

std::shared_ptr<Pasteboard> Pasteboard::named(const std::string& name) {
    auto& r = registry();
    std::lock_guard<std::mutex> g(r.mutex);
    // operator[] inserts an empty slot for a new name, which is filled at once.
    auto& slot = r.boards[name];
    if (!slot) slot = std::make_shared<Pasteboard>(name);
    return slot;
}

std::shared_ptr<Pasteboard> Pasteboard::general() { return named(generalName); }

// Each call makes a new board under a fresh uuid-based name.
std::shared_ptr<Pasteboard> Pasteboard::withUniqueName() { return named("murmelo-scratch-" + Crypto::uuidString()); }

void Pasteboard::releaseGlobally() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        items_.clear();
    }
    auto& r = registry();
    std::lock_guard<std::mutex> g(r.mutex);
    auto it = r.boards.find(name_);
    // Only removed when the registered board is this one; a newer board under the same name after
    // resetAll stays. The change count and log survive.
    if (it != r.boards.end() && it->second.get() == this) r.boards.erase(it);
}

void Pasteboard::resetAll() {
    auto& r = registry();
    std::lock_guard<std::mutex> g(r.mutex);
    // Holders keep their boards, but named() now builds fresh ones for the same names.
    r.boards.clear();
}

// Called with mutex_ held; const readers can log because log_ is writable from const methods.
void Pasteboard::note(const std::string& line) const { log_.push_back(line); }

int64_t Pasteboard::changeCount() const {
    std::lock_guard<std::mutex> g(mutex_);
    note("read count");
    return changeCount_;
}

int64_t Pasteboard::clearContents() {
    std::lock_guard<std::mutex> g(mutex_);
    note("clear");
    items_.clear();
    // Returns the new count.
    return ++changeCount_;
}

bool Pasteboard::setData(const std::string& bytes, const std::string& type) {
    std::lock_guard<std::mutex> g(mutex_);
    note("write " + type);
    // Writes go into the first item, made if none exists. Writing type T twice leaves one pair
    // holding the second bytes and raises the count by 2.
    if (items_.empty()) items_.emplace_back();
    auto& item = items_.front().item;
    auto it = std::find_if(item.begin(), item.end(), [&](const auto& p) { return p.first == type; });
    if (it != item.end()) it->second = bytes;
    else item.emplace_back(type, bytes);
    ++changeCount_;
    return true;
}

bool Pasteboard::setString(const std::string& text, const std::string& type) { return setData(text, type); }

bool Pasteboard::writeObjects(const std::vector<Item>& items) {
    std::lock_guard<std::mutex> g(mutex_);
    note("write items " + std::to_string(items.size()));
    // Appends without clearing; the count rises by one however many items, even zero.
    for (const auto& i : items) items_.push_back({i, {}});
    ++changeCount_;
    return true;
}

size_t Pasteboard::itemCount() const {
    std::lock_guard<std::mutex> g(mutex_);
    note("read items");
    return items_.size();
}

std::vector<std::string> Pasteboard::types(size_t index) const {
    std::lock_guard<std::mutex> g(mutex_);
    note("read types " + std::to_string(index));
    std::vector<std::string> out;
    // An index past the end yields an empty list.
    if (index < items_.size())
        for (const auto& [t, _] : items_[index].item) out.push_back(t);
    return out;
}

std::optional<std::string> Pasteboard::data(size_t index, const std::string& type) const {
    std::lock_guard<std::mutex> g(mutex_);
    note("read data " + std::to_string(index) + " " + type);
    if (index >= items_.size()) return std::nullopt;
    const auto& s = items_[index];
    // A type marked unreadable answers nothing even though its bytes are present.
    if (std::find(s.unreadable.begin(), s.unreadable.end(), type) != s.unreadable.end()) return std::nullopt;
    for (const auto& [t, bytes] : s.item)
        if (t == type) return bytes;
    return std::nullopt;
}

std::optional<std::string> Pasteboard::string() const {
    std::lock_guard<std::mutex> g(mutex_);
    note("read string");
    if (items_.empty()) return std::nullopt;
    // Only the first item is searched.
    for (const auto& [t, bytes] : items_.front().item)
        if (t == typeString) return bytes;
    return std::nullopt;
}

void Pasteboard::personWrites(const std::vector<Item>& items) {
    std::lock_guard<std::mutex> g(mutex_);
    note("person writes " + std::to_string(items.size()));
    // The count rises twice, once for the clear and once for the write: from 5 to 7.
    items_.clear();
    ++changeCount_;
    for (const auto& i : items) items_.push_back({i, {}});
    ++changeCount_;
}

void Pasteboard::personCopies(const std::string& text) { personWrites({Item{{typeString, text}}}); }

void Pasteboard::personCopiesAt(double monotonicAt, const std::string& text) {
    std::weak_ptr<Pasteboard> self;
    {
        auto& r = registry();
        std::lock_guard<std::mutex> g(r.mutex);
        auto it = r.boards.find(name_);
        // self stays empty when this board is no longer the registered one, so the later copy is
        // dropped.
        if (it != r.boards.end() && it->second.get() == this) self = it->second;
    }
    // A past time runs without delay; at 10.5 with the clock at 10.2 the wait is 0.3.
    const double delay = std::max(0.0, monotonicAt - Clock::monotonic());
    RunLoop::main().postAfter(delay, [self, text] {
        // The weak reference means a board released before then is not written.
        if (auto pb = self.lock()) pb->personCopies(text);
    });
}

void Pasteboard::makeUnreadable(size_t index, const std::string& type) {
    std::lock_guard<std::mutex> g(mutex_);
    // An index past the end is ignored; a mark lasts until its item is cleared.
    if (index < items_.size()) items_[index].unreadable.push_back(type);
}

std::vector<Pasteboard::Item> Pasteboard::snapshot() const {
    std::lock_guard<std::mutex> g(mutex_);
    std::vector<Item> out;
    // The unreadable marks are left out.
    for (const auto& s : items_) out.push_back(s.item);
    return out;
}

std::vector<std::string> Pasteboard::log() const {
    std::lock_guard<std::mutex> g(mutex_);
    return log_;
}

void Pasteboard::clearLog() {
    std::lock_guard<std::mutex> g(mutex_);
    log_.clear();
}

}  // namespace platform
