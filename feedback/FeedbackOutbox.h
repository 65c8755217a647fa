#pragma once
// Reports waiting to be sent: the exact bytes of each report from just before its request until the
// service answers it with a code. One file per report ("<UUID>.json") in a folder of their own; the
// folder is owner-only and so is every entry from its first byte, since they hold the person's words.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmelo {

class FeedbackOutbox {
public:
    static constexpr double maxAge = 604800;  // seven days

    // Application Support + "FeedbackOutbox" unless set.
    static std::string directory();
    static void setDirectory(std::optional<std::string> folder);

    // The new entry's location, or nothing when it could not be written.
    static std::optional<std::string> save(std::string_view bytes);
    // Deletes the entry when one is given; an entry already gone is no error.
    static void remove(const std::optional<std::string>& entry);
    // The entries still to send, by file name; entries older than seven days are deleted on the way.
    // `now` is seconds since 1970.
    static std::vector<std::string> pending(double now);
};

}  // namespace murmelo
