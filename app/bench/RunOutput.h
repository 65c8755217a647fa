#pragma once
// What the resumable batch runs share: their JSON-lines inputs read as UTF-8, the done set of ids an
// output file already holds, and the output itself, appended one compact row at a time and owner-only
// from its first byte (its rows hold the person's dictated words).
#include <nlohmann/json.hpp>

#include <iosfwd>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace murmelo::RunOutput {

// The file's text when it can be read and is valid UTF-8; none otherwise.
std::optional<std::string> readText(const std::string& path);

// The lines of `text` (split at line feeds, empty ones dropped) that parse as a JSON object with a
// string "id", in order.
std::vector<nlohmann::json> itemLines(const std::string& text);

// The ids of `text`'s item lines.
std::set<std::string> doneSet(const std::string& text);

// An output file opened for appending; made 0600 when it did not exist (an existing one keeps its mode,
// unless the run starts it afresh).
class Appender {
public:
    // None when the file cannot be created or opened for writing.
    static std::optional<Appender> open(const std::string& path);
    // A fresh output: an existing file is emptied and made 0600 before anything is written (its mode is
    // changed first, so a file whose mode cannot be changed is left as it was); none when that fails.
    static std::optional<Appender> create(const std::string& path);
    Appender(Appender&& other) noexcept;
    Appender& operator=(Appender&&) = delete;
    Appender(const Appender&) = delete;
    ~Appender();
    // One compact object and a line feed; a row that cannot be serialised writes nothing.
    void write(const nlohmann::json& row);

private:
    explicit Appender(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// The progress line after an item: two spaces, the count and a carriage return.
void progress(std::ostream& err, long long count);

}  // namespace murmelo::RunOutput
