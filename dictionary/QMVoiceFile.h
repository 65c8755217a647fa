// The three file operations every voice engine file goes through: an atomic replace of a whole file,
// an append of one line, and exclusive work under a lock file beside a target. The maker's other apps
// use the same files and the same lock files, so names, modes and the retry rhythm are fixed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/FileLock.h"

namespace murmelo {

class QMVoiceFile {
public:
    static constexpr int lockAttempts = 40;
    static constexpr double lockRetryInterval = 0.025;  // seconds between attempts

    // The voice folder ".murmelo/voice" in the home folder.
    static std::filesystem::path folder();

    // Replace the target through an owner-only temporary file and a rename; true when the target now
    // holds exactly these bytes.
    static bool write(std::string_view bytes, const std::filesystem::path& target);

    // Append the bytes and one line feed; the file is created owner-only when missing.
    static void append(std::string_view bytes, const std::filesystem::path& target);

    // Run the body while holding the exclusive advisory lock on "<target>.lock". No value when the lock
    // file cannot be opened or another party still holds it after 40 attempts 25 ms apart.
    template <typename Body>
    static auto locked(const std::filesystem::path& target, Body&& body) {
        using R = std::invoke_result_t<Body>;
        auto held = acquire(target);
        if constexpr (std::is_void_v<R>) {
            if (!held) return false;
            body();
            return true;
        } else {
            std::optional<R> out;
            if (!held) return out;
            out.emplace(body());
            return out;
        }
    }

    // The held lock on "<target>.lock" (released when it goes), or none when it was not had.
    static std::optional<platform::FileLock> acquire(const std::filesystem::path& target);

    // Create a folder with its missing parents, each new one owner-only (0700); errors are ignored.
    static void makeFolder(const std::filesystem::path& folder);

};

}  // namespace murmelo
