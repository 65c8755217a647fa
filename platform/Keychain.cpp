/*
 * Keeps keychain items in one JSON file under Library/Keychains, with secret values stored as
 * base64. Every public operation passes through call, which holds the process mutex, applies
 * injected failures, the locked state and the group entitlement in that order, then counts and
 * logs the outcome. Each change loads the whole store, edits a copy and saves it atomically under
 * a file lock that orders it with other processes. The Script functions let tests seed items,
 * inject failures, lock the keychain, change entitlements and read the counts and log.
 */
#include "platform/Keychain.h"

#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/FileLock.h"
#include "platform/Files.h"
#include "platform/JsonText.h"
#include "platform/Paths.h"

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>

namespace platform {

namespace {

constexpr const char* accessGroupsEntitlement = "keychain-access-groups";

// The status to return, and how many more calls of that operation still return it.
struct Failure {
    int32_t status = 0;
    int count = 0;
};

// Test state shared by all operations; reset replaces all of it at once.
struct ScriptState {
    std::map<Keychain::Op, Failure> failures;
    bool locked = false;
    std::map<Keychain::Op, int> counts;
    std::vector<Keychain::Call> log;
};

// One mutex for the whole keychain in this process; the flock orders it with other processes.
std::mutex& mu() {
    // Allocated and never freed, so it outlives static destruction.
    static std::mutex* m = new std::mutex;
    return *m;
}
ScriptState& script() {
    static ScriptState* s = new ScriptState;
    return *s;
}

// True only when the group appears in the entitlement list; an absent list entitles nothing.
bool entitled(const std::string& group) {
    const auto groups = Bundle::entitlement(accessGroupsEntitlement);
    return groups && std::find(groups->begin(), groups->end(), group) != groups->end();
}

// A query naming a group matches only that exact group. A query without one sees items that have
// no group or a group this app is entitled to. Sync no and yes filter on synchronizable, while any
// other sync value accepts both. dataProtection must always be equal.
bool matches(const Keychain::Item& item, const Keychain::Query& q) {
    if (item.service != q.service) return false;
    if (q.account && item.account != *q.account) return false;
    if (q.accessGroup) {
        // Both sides are optional, so an item without a group never matches a query that names
        // one.
        if (item.accessGroup != q.accessGroup) return false;
    } else if (item.accessGroup && !entitled(*item.accessGroup)) {
        return false;  // another app's group is out of reach
    }
    if (q.sync == Keychain::Sync::no && item.synchronizable) return false;
    if (q.sync == Keychain::Sync::yes && !item.synchronizable) return false;
    return item.dataProtection == q.dataProtection;
}

// The identity used for duplicates and for seeding; value, label and accessible are not part of
// it.
bool sameKey(const Keychain::Item& a, const Keychain::Item& b) {
    return a.service == b.service && a.account == b.account && a.accessGroup == b.accessGroup &&
           a.synchronizable == b.synchronizable && a.dataProtection == b.dataProtection;
}

// missing (no file) is kept apart from broken (unreadable or invalid), so save knows when to copy
// the old file aside.
enum class Kind { missing, broken, ok };
struct Store {
    Kind kind = Kind::missing;
    std::vector<Keychain::Item> items;
};

Store load() {
    const std::string path = Keychain::filePath();
    if (!Files::exists(path)) return {};
    const auto text = Files::read(path);
    if (!text) return {Kind::broken, {}};
    auto items = Keychain::parse(*text);
    if (!items) return {Kind::broken, {}};
    return {Kind::ok, std::move(*items)};
}

bool folderReady() {
    const std::string folder = Paths::parent(Keychain::filePath());
    // Creates the Library folder above with mode 0700, then makes the Keychains folder owner-only.
    return Files::makeDirs(Paths::parent(folder), 0700) && Files::ensureOwnerOnlyDir(folder);
}

// Replace the store with `items`. A broken store is copied aside first, and when that fails nothing
// is written, so what it held can still be recovered.
int32_t save(const Store& before, const std::vector<Keychain::Item>& items) {
    const std::string path = Keychain::filePath();
    // The copy is named with ".broken-" and the current time.
    if (before.kind == Kind::broken && !Files::copyAside(path, ".broken-", Clock::now()))
        return KeychainStatus::ioError;
    return Files::atomicWrite(path, Keychain::serialize(items), 0600) ? KeychainStatus::success
                                                                     : KeychainStatus::ioError;
}

// Reads take the lock only when the folder is there: a read never creates anything.
std::optional<FileLock> lockForRead() {
    // Empty when the folder is absent; copyOne then reads without a lock and finds nothing, and
    // update and remove report itemNotFound.
    if (!Files::isDirectory(Paths::parent(Keychain::filePath()))) return std::nullopt;
    return FileLock::acquire(Keychain::lockPath());
}

// One call: the injected failure, the locked keychain and the entitlement come first; the body runs
// only past them. Counted and logged either way.
int32_t call(Keychain::Op op, const std::string& service, const std::optional<std::string>& account,
             const std::optional<std::string>& group, const std::function<int32_t()>& body) {
    // The mutex is held while the body runs, so one process's file work is serialized. Example:
    // after failNext(copy, s, 2), the next two copies return s without touching the file, and the
    // third proceeds.
    std::lock_guard<std::mutex> hold(mu());
    auto& s = script();
    int32_t status;
    if (auto it = s.failures.find(op); it != s.failures.end() && it->second.count > 0) {
        status = it->second.status;
        --it->second.count;
    } else if (s.locked) {
        status = KeychainStatus::interactionNotAllowed;
    } else if (group && !entitled(*group)) {
        status = KeychainStatus::missingEntitlement;
    } else {
        status = body();
    }
    // Counted and logged even when refused before the body ran.
    ++s.counts[op];
    s.log.push_back({op, service, account.value_or(""), group.value_or(""), status});
    return status;
}

// Returns the first match in file order. A broken store reads as empty, so a copy from it gives
// itemNotFound.
int32_t copyOne(const Keychain::Query& q, Keychain::Item* out) {
    return call(Keychain::Op::copy, q.service, q.account, q.accessGroup, [&] {
        auto lock = lockForRead();
        const Store store = load();
        for (const auto& item : store.items)
            if (matches(item, q)) {
                *out = item;
                return KeychainStatus::success;
            }
        return KeychainStatus::itemNotFound;
    });
}

}  // namespace

std::string Keychain::filePath() { return Paths::join(Paths::library(), "Keychains/login.keychain.json"); }
std::string Keychain::lockPath() { return filePath() + ".lock"; }

int32_t Keychain::copyData(const Query& query, std::string* value) {
    Item found;
    const int32_t status = copyOne(query, &found);
    // A null destination still gets the status.
    if (status == KeychainStatus::success && value) *value = std::move(found.value);
    return status;
}

int32_t Keychain::copyAttributes(const Query& query, Item* attributes) {
    Item found;
    const int32_t status = copyOne(query, &found);
    if (status == KeychainStatus::success && attributes) {
        // Attributes never carry the secret value.
        found.value.clear();
        *attributes = std::move(found);
    }
    return status;
}

int32_t Keychain::add(const Item& given) {
    // An item of the data-protection keychain added without a group lands in the app's default group,
    // the first one its "keychain-access-groups" entitlement lists, as on the Mac.
    Item item = given;
    if (!item.accessGroup && item.dataProtection)
        if (const auto groups = Bundle::entitlement(accessGroupsEntitlement); groups && !groups->empty())
            item.accessGroup = groups->front();
    // The explicitly given group, not the filled default, is checked for entitlement; the default
    // comes from the entitlement list anyway.
    return call(Op::add, item.service, item.account, given.accessGroup, [&] {
        // Only add creates the folder, because it is the one operation that can start an empty
        // store.
        if (!folderReady()) return KeychainStatus::ioError;
        auto lock = FileLock::acquire(lockPath());
        if (!lock) return KeychainStatus::ioError;
        Store store = load();
        for (const auto& held : store.items)
            if (sameKey(held, item)) return KeychainStatus::duplicateItem;
        auto items = store.items;
        items.push_back(item);
        // A broken store loads with no items, so adding to it replaces the file with this one item
        // after the old file is copied aside.
        return save(store, items);
    });
}

// Every matching item changes, not only the first. Key fields are never changed, so an update
// cannot create a duplicate.
int32_t Keychain::update(const Query& query, const Changes& changes) {
    return call(Op::update, query.service, query.account, query.accessGroup, [&] {
        auto lock = lockForRead();
        if (!lock) return KeychainStatus::itemNotFound;
        Store store = load();
        auto items = store.items;
        bool any = false;
        for (auto& item : items)
            if (matches(item, query)) {
                any = true;
                if (changes.value) item.value = *changes.value;
                if (changes.label) item.label = *changes.label;
                if (changes.accessible) item.accessible = *changes.accessible;
            }
        return any ? save(store, items) : KeychainStatus::itemNotFound;
    });
}

int32_t Keychain::remove(const Query& query) {
    return call(Op::remove, query.service, query.account, query.accessGroup, [&] {
        auto lock = lockForRead();
        if (!lock) return KeychainStatus::itemNotFound;
        Store store = load();
        auto items = store.items;
        const auto kept = std::remove_if(items.begin(), items.end(), [&](const Item& i) { return matches(i, query); });
        // remove_if leaves matches after the returned point; when that point is the end, nothing
        // matched.
        if (kept == items.end()) return KeychainStatus::itemNotFound;
        items.erase(kept, items.end());
        return save(store, items);
    });
}

// Any malformed item makes the whole file unreadable. service, account and value must be strings,
// the optional fields must have the right type when present, and value must decode as base64.
std::optional<std::vector<Keychain::Item>> Keychain::parse(const std::string& text) {
    const auto j = JsonText::parse(text);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    const auto list = j.find("items");
    if (list == j.end() || !list->is_array()) return std::nullopt;
    std::vector<Item> out;
    auto text_ = [](const nlohmann::json& o, const char* key, std::optional<std::string>& into) {
        const auto f = o.find(key);
        if (f == o.end()) return true;
        if (!f->is_string()) return false;
        into = f->get<std::string>();
        return true;
    };
    auto flag = [](const nlohmann::json& o, const char* key, bool& into) {
        const auto f = o.find(key);
        if (f == o.end()) return true;
        if (!f->is_boolean()) return false;
        into = f->get<bool>();
        return true;
    };
    for (const auto& o : *list) {
        if (!o.is_object()) return std::nullopt;
        Item item;
        std::optional<std::string> service, account, value;
        if (!text_(o, "service", service) || !text_(o, "account", account) || !text_(o, "value", value) || !service ||
            !account || !value)
            return std::nullopt;
        if (!text_(o, "accessGroup", item.accessGroup) || !text_(o, "accessible", item.accessible) ||
            !text_(o, "label", item.label) || !flag(o, "synchronizable", item.synchronizable) ||
            !flag(o, "dataProtection", item.dataProtection))
            return std::nullopt;
        auto bytes = Crypto::unbase64(*value);
        if (!bytes) return std::nullopt;
        item.service = std::move(*service);
        item.account = std::move(*account);
        item.value = std::move(*bytes);
        out.push_back(std::move(item));
    }
    return out;
}

// Absent optional fields are left out, so parse restores them as absent rather than as empty text.
std::string Keychain::serialize(const std::vector<Item>& items) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& i : items) {
        nlohmann::json o{{"service", i.service},
                         {"account", i.account},
                         {"synchronizable", i.synchronizable},
                         {"dataProtection", i.dataProtection},
                         {"value", Crypto::base64(i.value)}};
        if (i.accessGroup) o["accessGroup"] = *i.accessGroup;
        if (i.accessible) o["accessible"] = *i.accessible;
        if (i.label) o["label"] = *i.label;
        list.push_back(std::move(o));
    }
    // Service and account texts may hold any bytes; replace what is not UTF-8 rather than throw.
    return nlohmann::json{{"items", list}}.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// Replaces any item with the same key and skips call entirely, so seeding is never counted,
// logged, refused or failed by injection. A broken store is still copied aside by save.
void Keychain::Script::seed(const Item& item) {
    std::lock_guard<std::mutex> hold(mu());
    if (!folderReady()) return;
    auto lock = FileLock::acquire(lockPath());
    Store store = load();
    auto items = store.items;
    items.erase(std::remove_if(items.begin(), items.end(), [&](const Item& i) { return sameKey(i, item); }), items.end());
    items.push_back(item);
    save(store, items);
}

// Nothing for a broken store, and an empty list when no file exists.
std::optional<std::vector<Keychain::Item>> Keychain::Script::items() {
    std::lock_guard<std::mutex> hold(mu());
    auto lock = lockForRead();
    Store store = load();
    if (store.kind == Kind::broken) return std::nullopt;
    return store.items;
}

// Replaces any earlier injection for this operation; a count of 0 turns it off.
void Keychain::Script::failNext(Op op, int32_t status, int count) {
    std::lock_guard<std::mutex> hold(mu());
    script().failures[op] = {status, count};
}

void Keychain::Script::setLocked(bool locked) {
    std::lock_guard<std::mutex> hold(mu());
    script().locked = locked;
}

// Removing the group before appending keeps it listed once but moves it to the end. That can
// change the default group add picks, which is always the first listed.
void Keychain::Script::entitle(const std::string& group, bool on) {
    auto groups = Bundle::entitlement(accessGroupsEntitlement).value_or(std::vector<std::string>{});
    groups.erase(std::remove(groups.begin(), groups.end(), group), groups.end());
    if (on) groups.push_back(group);
    Bundle::setEntitlement(accessGroupsEntitlement, groups);
}

int Keychain::Script::calls(Op op) {
    std::lock_guard<std::mutex> hold(mu());
    auto it = script().counts.find(op);
    return it == script().counts.end() ? 0 : it->second;
}

std::vector<Keychain::Call> Keychain::Script::log() {
    std::lock_guard<std::mutex> hold(mu());
    return script().log;
}

// Clears injected failures, the locked state, the counts and the log; the stored items and
// entitlements are left as they are.
void Keychain::Script::reset() {
    std::lock_guard<std::mutex> hold(mu());
    script() = ScriptState{};
}

}  // namespace platform
