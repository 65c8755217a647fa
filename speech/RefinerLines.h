#pragma once
// The accuracy helper's output turned into messages: bytes are cut into lines at each newline, and a
// line counts only when it is UTF-8, begins with "@@KQ " and holds one JSON object after it. A helper
// that writes without ever ending a line cannot make the buffer grow without bound: past `maxLine`
// bytes the pending line is dropped, and so is the rest of it up to its newline.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmelo {

class RefinerLines {
public:
    static constexpr size_t maxLine = 1 << 20;
    static constexpr std::string_view prefix = "@@KQ ";

    // The complete lines in `bytes` together with what was pending, without their newlines.
    std::vector<std::string> append(std::string_view bytes);
    void clear();
    size_t pending() const { return buffer_.size(); }

    // The message of one line, or none when the line is not a protocol line.
    static std::optional<nlohmann::json> decode(std::string_view line);
    static bool isUtf8(std::string_view text);

private:
    std::string buffer_;
    bool discarding_ = false;  // inside an over-long line: drop bytes up to the next newline
};

}  // namespace murmelo
