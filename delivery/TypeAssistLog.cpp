/*
 * Writes diagnostic records to a JSON-lines file through one serial queue. `note` builds the line
 * on the caller's thread, stamped with the current time, then queues `append`. `append` rereads
 * the whole file, checks that it is UTF-8, and rewrites it with the new line, keeping at most
 * `keep` lines. Because every append runs on that one queue, the read-trim-write steps of two
 * notes from this process never interleave. `waitForQueue` waits until the queued appends have
 * run.
 */
#include "delivery/TypeAssistLog.h"

#include "core/IsoJson.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/SerialQueue.h"

#include <nlohmann/json.hpp>
#include <unicode/utf8.h>

#include <iostream>
#include <vector>

namespace murmelo::TypeAssistLog {

namespace {

// A function-local static, so the queue is built once, on first use, from whichever thread gets
// there first.
platform::SerialQueue& queue() {
    static platform::SerialQueue q(queueLabel);
    return q;
}

// ICU's U8_NEXT sets c negative on a malformed sequence. Lengths beyond INT32_MAX are refused
// because ICU indexes with int32_t.
bool isUtf8(std::string_view text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const int64_t n = static_cast<int64_t>(text.size());
    if (n > INT32_MAX) return false;
    for (int32_t i = 0; i < n;) {
        UChar32 c = 0;
        U8_NEXT(s, i, static_cast<int32_t>(n), c);
        if (c < 0) return false;
    }
    return true;
}

// Runs only on the log queue. A missing file reads as none, which `appended` treats as an empty
// log.
void append(const std::string& newLine) {
    const std::string path = url();
    auto text = platform::Files::read(path);
    if (text && !isUtf8(*text)) {
        // Counted as empty, as a log may be; the bytes are kept beside it so nothing is lost unseen.
        const auto aside = platform::Files::copyAside(path, ".unreadable-", platform::Clock::now());
        if (aside) platform::Files::setMode(*aside, 0600);
        std::cerr << "type-assist log: " << path << " is not UTF-8 text; "
                  << (aside ? "kept it as " + *aside + " and started a new one" : "started a new one") << std::endl;
        // Dropping the text makes `appended` start the new file with only the new line.
        text.reset();
    }
    // The whole file is rewritten on every note, owner-only (0600), with the trimmed content.
    platform::Files::atomicWrite(path, appended(text, newLine), 0600);
}

}  // namespace

std::string url() {
    const std::string folder = platform::Paths::join(platform::Paths::applicationSupport(), "Murmelo");
    platform::Files::makeDirs(folder);
    return platform::Paths::join(folder, "type-assist.jsonl");
}

std::optional<std::string> line(double at, const std::string& kind, const std::string& code, const std::string& app,
                                int64_t characters, std::optional<int64_t> ms, const std::optional<std::string>& seat,
                                const std::optional<std::string>& how) {
    // The object's keys come out in alphabetical order.
    nlohmann::json j = {{"at", IsoJson::formatDate(at)}, {"kind", kind}, {"code", code}, {"app", app},
                        {"characters", characters}};
    if (ms) j["ms"] = *ms;
    if (seat) j["seat"] = *seat;
    if (how) j["how"] = *how;
    std::string text;
    try {
        // An indent of -1 gives one line with no line feeds. The strict handler throws on any
        // string that is not valid UTF-8.
        text = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // text that is not UTF-8
    }
    // A "/" can only stand inside a string here; it is written escaped, as JSON allows.
    std::string out;
    out.reserve(text.size());
    // Each "/" gets a backslash in front, so an app "a/b" is written as "a\/b".
    for (char c : text) {
        if (c == '/') out += '\\';
        out += c;
    }
    return out;
}

// Example: existing "x\n\ny" plus "z" splits into x, y and z; the empty piece between the two line
// feeds is dropped.
std::string appended(const std::optional<std::string>& existing, const std::string& newLine) {
    std::vector<std::string_view> lines;
    if (existing) {
        std::string_view rest = *existing;
        while (!rest.empty()) {
            const size_t end = rest.find('\n');
            const auto piece = rest.substr(0, end);
            if (!piece.empty()) lines.push_back(piece);
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
    }
    lines.push_back(newLine);
    // With 500 old lines plus the new one there are 501, so from is 1 and the oldest line goes.
    const size_t from = lines.size() > keep ? lines.size() - keep : 0;
    std::string out;
    for (size_t i = from; i < lines.size(); ++i) {
        out += lines[i];
        out += '\n';
    }
    return out;
}

void note(const std::string& kind, const std::string& code, const std::string& app, int64_t characters,
          std::optional<int64_t> ms, const std::optional<std::string>& seat, const std::optional<std::string>& how) {
    auto made = line(platform::Clock::now(), kind, code, app, characters, ms, seat, how);
    if (!made) return;
    // The line is moved into the closure, and the caller returns before the file is touched.
    queue().async([l = std::move(*made)] { append(l); });
}

void waitForQueue() { queue().flush(); }

}  // namespace murmelo::TypeAssistLog
