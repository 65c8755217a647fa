/*
 * Shares input and output handling among the resumable batch runs. Input text is accepted only
 * when the whole file decodes as UTF-8 under ICU's `U8_NEXT`. `itemLines` keeps the lines that are
 * objects with a string id, and `doneSet` gathers those ids so a resumed run can tell which items
 * are done. `Appender` owns one descriptor opened for appending and writes each row as a single
 * compact line. `progress` rewrites one console line in place.
 */
#include "app/bench/RunOutput.h"

#include "platform/Files.h"
#include "platform/JsonText.h"

#include <unicode/utf8.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>
#include <sstream>

namespace murmelo::RunOutput {

namespace {
bool validUTF8(const std::string& text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    // `U8_NEXT` takes 32-bit indices, so texts longer than `INT32_MAX` are refused. This check
    // comes before `length` is used.
    if (text.size() > size_t(INT32_MAX)) return false;
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // `U8_NEXT` yields a negative code point for any ill-formed sequence, so one bad byte
        // rejects the whole text.
        if (c < 0) return false;
    }
    return true;
}
}  // namespace

std::optional<std::string> readText(const std::string& path) {
    auto text = platform::Files::read(path);
    if (!text || !validUTF8(*text)) return std::nullopt;
    return text;
}

std::vector<nlohmann::json> itemLines(const std::string& text) {
    std::vector<nlohmann::json> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line, '\n');) {
        if (line.empty()) continue;
        auto j = platform::JsonText::parse(line);
        // A line that fails to parse, is not an object, or whose id is missing or not a string is
        // dropped without a trace.
        if (j.is_object() && j.contains("id") && j["id"].is_string()) out.push_back(std::move(j));
    }
    return out;
}

std::set<std::string> doneSet(const std::string& text) {
    std::set<std::string> ids;
    // Repeated ids collapse into one entry in the set.
    for (const auto& line : itemLines(text)) ids.insert(line["id"].get<std::string>());
    return ids;
}

std::optional<Appender> Appender::open(const std::string& path) {
    // When `Files::shouldFail` reports a failure for this path and operation, no descriptor is
    // opened.
    if (platform::Files::shouldFail(path, platform::Files::Op::open)) return std::nullopt;
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return std::nullopt;
    return Appender(fd);
}

std::optional<Appender> Appender::create(const std::string& path) {
    if (platform::Files::shouldFail(path, platform::Files::Op::open)) return std::nullopt;
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return std::nullopt;
    // The mode is changed before truncating, so a file whose mode cannot be changed keeps its old
    // rows. On either failure the descriptor is closed.
    if (::fchmod(fd, 0600) != 0 || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return Appender(fd);
}

// The moved-from object is left with -1, so only one destructor closes the descriptor.
Appender::Appender(Appender&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

Appender::~Appender() {
    if (fd_ >= 0) ::close(fd_);
}

void Appender::write(const nlohmann::json& row) {
    std::string line;
    try {
        // `dump(-1)` writes the row compactly on one line. The strict handler throws on invalid
        // UTF-8 in a string, and such a row is skipped.
        line = row.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const std::exception&) {
        return;
    }
    line += '\n';
    // The row and its line feed go in one `writeAll` call, whose result is ignored.
    platform::Files::writeAll(fd_, line);
}

// The carriage return sends the cursor back to the line's start, so the next count overwrites this
// one.
void progress(std::ostream& err, long long count) { err << "  " << count << '\r' << std::flush; }

}  // namespace murmelo::RunOutput
