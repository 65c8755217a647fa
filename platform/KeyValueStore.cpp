/*
 * Keeps string values in one JSON object file. Each call loads the whole file, changes it and
 * writes it back atomically, all under one process-wide mutex, so calls in this process never
 * interleave.
 */
#include "platform/KeyValueStore.h"

#include "platform/Files.h"
#include "platform/JsonText.h"
#include "platform/Paths.h"

#include <mutex>

namespace platform::KeyValueStore {

namespace {

std::mutex& lock() {
    // Allocated and never freed, so the mutex outlives static destruction.
    static auto* m = new std::mutex;
    return *m;
}

// The store's object; an unreadable file reads as empty and is replaced by the next write.
nlohmann::json load() {
    auto bytes = Files::read(filePath());
    if (!bytes) return nlohmann::json::object();
    auto json = JsonText::parse(*bytes);
    return json.is_object() ? json : nlohmann::json::object();
}

bool store(const nlohmann::json& object) {
    const std::string path = filePath();
    Files::makeDirs(Paths::parent(path));
    try {
        // dump throws on a string that is not valid UTF-8. That case returns false, and the file
        // stays as it was.
        return Files::atomicWrite(path, object.dump());
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

}  // namespace

std::string filePath() { return Paths::join(Paths::library(), "SyncedPreferences/murmelo-kvstore.json"); }

std::optional<std::string> string(const std::string& key) {
    std::lock_guard hold(lock());
    const auto object = load();
    auto it = object.find(key);
    // A key holding a non-string value reads as nothing.
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

bool setString(const std::string& key, const std::string& value) {
    std::lock_guard hold(lock());
    auto object = load();
    object[key] = value;
    return store(object);
}

bool remove(const std::string& key) {
    std::lock_guard hold(lock());
    auto object = load();
    object.erase(key);
    return store(object);
}

// Every write already reaches the file, so there is nothing to flush.
void synchronize() {}

}  // namespace platform::KeyValueStore
