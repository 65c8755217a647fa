/*
 * Records data-protection classes in one process-wide map keyed by the exact path string, behind
 * one mutex. set overwrites any earlier class and always returns true, recorded reads an entry,
 * and reset empties the map. The Record is allocated once and never destroyed.
 */
#include "platform/FileProtection.h"

#include <map>
#include <mutex>

namespace platform::FileProtection {

namespace {
struct Record {
    std::mutex lock;
    std::map<std::string, Class> classes;
};
Record& record() {
    static auto* r = new Record;
    return *r;
}
}  // namespace

bool set(const std::string& path, Class protection) {
    auto& r = record();
    std::lock_guard hold(r.lock);
    r.classes[path] = protection;
    return true;
}

std::optional<Class> recorded(const std::string& path) {
    auto& r = record();
    std::lock_guard hold(r.lock);
    auto it = r.classes.find(path);
    if (it == r.classes.end()) return std::nullopt;
    return it->second;
}

void reset() {
    auto& r = record();
    std::lock_guard hold(r.lock);
    r.classes.clear();
}

}  // namespace platform::FileProtection
