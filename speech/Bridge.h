#pragma once
// Small JSON files in the shared folder, written whole through a fresh hidden file and a rename, so a
// reader never sees half a file, and readable by the owner only. Dates inside are plain numbers of
// seconds since 1970 (fractions allowed); the types that use Bridge encode them so.
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>

namespace murmelo {

class Bridge {
public:
    // Replaces the file with `value`, or leaves it as it was when anything fails (nothing is reported):
    // a value that cannot be encoded, a temporary file that cannot be made, a rename that fails.
    static void write(const nlohmann::json& value, const std::string& path);
    // The file's JSON, or nothing when it is missing, unreadable or not JSON.
    static std::optional<nlohmann::json> read(const std::string& path);
    // The file decoded by `decode`, or nothing when any step fails.
    template <class T>
    static std::optional<T> read(const std::string& path,
                                 const std::function<std::optional<T>(const nlohmann::json&)>& decode) {
        auto json = read(path);
        if (!json) return std::nullopt;
        return decode(*json);
    }
};

}  // namespace murmelo
