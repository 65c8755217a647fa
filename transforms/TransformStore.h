#pragma once
// The person's transforms, built-ins included, in "~/.murmelo/transforms.json": a pretty-printed JSON
// array with sorted keys. No state and no cache: every load reads the file again. A file that does
// not decode loads as the built-ins and is copied aside before a save replaces it.
#include "transforms/Transform.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace murmelo::TransformStore {

// "~/.murmelo/transforms.json"; the folder is created when missing (a failure is ignored).
std::string url();
// The file's transforms in file order, then every built-in whose id the file lacks; the built-ins
// alone when the file is missing or does not decode. `path` replaces the person's file (self-tests).
std::vector<Transform> load(const std::optional<std::string>& path = std::nullopt);
// Replaces the file atomically. A file there that does not decode is copied aside first; when that
// copy cannot be made nothing is written. Never reports a failure.
void save(const std::vector<Transform>& transforms, const std::optional<std::string>& path = std::nullopt);
// The non-empty keys two or more transforms carry, compared exactly as stored.
std::set<std::string> collisions(const std::vector<Transform>& transforms);
// The file's text as a list: none unless it is a JSON array whose every element reads.
std::optional<std::vector<Transform>> decode(std::string_view text);

}  // namespace murmelo::TransformStore
