/*
 * Stores reports as owner-only JSON files in a folder that defaults to Application
 * Support/FeedbackOutbox and can be overridden. save writes each report atomically under a fresh
 * UUID name, remove deletes one entry, and pending lists what remains while deleting entries past
 * maxAge.
 */
#include "feedback/FeedbackOutbox.h"

#include "platform/Crypto.h"
#include "platform/FileOps.h"
#include "platform/Files.h"
#include "platform/Paths.h"

#include <algorithm>
#include <mutex>

namespace murmelo {

namespace Files = platform::Files;
namespace Paths = platform::Paths;

namespace {

struct Place {
    std::mutex lock;
    std::optional<std::string> folder;
};
Place& place() {
    // Allocated once and never destroyed, so the lock stays usable during static destruction.
    static auto* p = new Place;
    return *p;
}

// The text after the name's last ".", as written; none for a name without one or a hidden name
// that has no other.
std::string extension(const std::string& name) {
    const auto dot = name.rfind('.');
    // ".json" has its only dot at 0 and so has no extension; "a.b.json" gives "json".
    if (dot == std::string::npos || dot == 0) return "";
    return name.substr(dot + 1);
}

}  // namespace

std::string FeedbackOutbox::directory() {
    auto& p = place();
    std::lock_guard hold(p.lock);
    // The default is built on each call rather than stored, so setDirectory with nothing restores
    // it.
    return p.folder.value_or(Paths::join(Paths::applicationSupport(), "FeedbackOutbox"));
}

void FeedbackOutbox::setDirectory(std::optional<std::string> folder) {
    auto& p = place();
    std::lock_guard hold(p.lock);
    p.folder = std::move(folder);
}

std::optional<std::string> FeedbackOutbox::save(std::string_view bytes) {
    const std::string folder = directory();
    Files::ensureOwnerOnlyDir(folder);  // a failure shows in the write below
    // A new UUID per report keeps entries from overwriting each other.
    const std::string entry = Paths::join(folder, platform::Crypto::uuidString() + ".json");
    if (!Files::atomicWrite(entry, bytes, 0600)) return std::nullopt;
    return entry;
}

void FeedbackOutbox::remove(const std::optional<std::string>& entry) {
    if (entry) Files::remove(*entry);
}

std::vector<std::string> FeedbackOutbox::pending(double now) {
    const std::string folder = directory();
    const auto names = platform::FileOps::listChecked(folder);
    // A folder that is missing or cannot be listed gives no entries.
    if (!names) return {};
    std::vector<std::string> out;
    for (const auto& name : *names) {
        if (extension(name) != "json") continue;
        const std::string entry = Paths::join(folder, name);
        // A file whose time cannot be read counts as modified now, so it is kept rather than
        // expired.
        const double modified = Files::modificationTime(entry).value_or(now);
        // Example: an entry 604801 seconds old is deleted; one exactly 604800 seconds old is kept.
        if (now - modified > maxAge) {
            Files::remove(entry);
            continue;
        }
        out.push_back(entry);
    }
    // Ordered by file name, not by age; with UUID names the order is stable across calls but says
    // nothing about when entries were saved.
    std::sort(out.begin(), out.end(),
              [](const std::string& a, const std::string& b) { return Paths::lastComponent(a) < Paths::lastComponent(b); });
    return out;
}

}  // namespace murmelo
