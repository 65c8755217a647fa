/*
 * Reads and writes the transforms list as a JSON array in the app's folder. `load` decodes through
 * `decode` and appends, by id, any built-ins the file lacks. Before `save` replaces an existing
 * file that does not decode, it copies that file aside, and writes nothing if the copy fails.
 * `collisions` counts shortcut keys across a list.
 */
#include "transforms/TransformStore.h"

#include "core/IsoJson.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Paths.h"

#include <iostream>
#include <map>

namespace murmelo::TransformStore {

std::string url() { return platform::Paths::join(platform::Paths::ensureMurmeloDir(), "transforms.json"); }

std::optional<std::vector<Transform>> decode(std::string_view text) {
    const auto j = IsoJson::decode(text);
    // Undecodable text and any JSON value other than an array both yield none.
    if (!j || !j->is_array()) return std::nullopt;
    std::vector<Transform> out;
    for (const auto& item : *j) {
        auto t = Transform::fromJson(item);
        if (!t) return std::nullopt;  // one unreadable transform fails the whole file
        out.push_back(std::move(*t));
    }
    return out;
}

std::vector<Transform> load(const std::optional<std::string>& path) {
    const auto text = platform::Files::read(path ? *path : url());
    auto list = text ? decode(*text) : std::nullopt;
    // A missing file, an unreadable file and content that does not decode all fall back to the
    // built-ins alone.
    if (!list) return Transform::builtIns();
    std::set<std::string> ids;
    for (const auto& t : *list) ids.insert(t.id);
    // Suppose the file holds "polish" and one custom transform. Every built-in except "polish" is
    // appended after them in built-in order, so the file's own copy of a built-in wins.
    for (auto& b : Transform::builtIns())
        if (!ids.count(b.id)) list->push_back(std::move(b));
    return std::move(*list);
}

void save(const std::vector<Transform>& transforms, const std::optional<std::string>& path) {
    const std::string file = path ? *path : url();
    nlohmann::json list = nlohmann::json::array();
    for (const auto& t : transforms) list.push_back(t.toJson());
    const std::string bytes = IsoJson::encode(list, true);
    if (platform::Files::exists(file)) {
        const auto old = platform::Files::read(file);
        // A file that cannot be read or decoded right now would otherwise be overwritten and lost,
        // so it is preserved first.
        if (!old || !decode(*old)) {
            // The person's earlier transforms did not load; keep them before the new list replaces them.
            const auto aside = platform::Files::copyAside(file, ".unreadable-", platform::Clock::now());
            if (!aside) {
                std::cerr << "transforms: " << file << " could not be read or copied aside; left it in place" << std::endl;
                return;
            }
            std::cerr << "transforms: " << file << " could not be read; kept it as " << *aside << std::endl;
        }
    }
    // Writes with mode 0644; the write's result is not checked, so a failed write goes unreported.
    platform::Files::atomicWrite(file, bytes, 0644);
}

std::set<std::string> collisions(const std::vector<Transform>& transforms) {
    std::map<std::string, int> counts;
    for (const auto& t : transforms)
        if (!t.shortcutKey.empty()) ++counts[t.shortcutKey];
    std::set<std::string> out;
    for (const auto& [key, n] : counts)
        if (n > 1) out.insert(key);
    return out;
}

}  // namespace murmelo::TransformStore
