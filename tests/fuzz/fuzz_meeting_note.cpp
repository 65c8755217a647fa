// What reaches the meeting note from outside: heard lines (any text, any time, either side), the text
// read from slides and the snapshots' file names. The note is always made, holds a line per turn and
// never an em dash the input did not bring; every turn is non-empty and in time order.
#include "meetings/MeetingNote.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace murmelo;
    std::string_view in(reinterpret_cast<const char*>(data), size);
    const auto piece = [&in]() {
        const auto cut = in.find('\0');
        std::string s(in.substr(0, cut));
        in = cut == std::string_view::npos ? std::string_view() : in.substr(cut + 1);
        return s;
    };
    const auto byte = [](const std::string& s, size_t i) { return i < s.size() ? uint8_t(s[i]) : uint8_t(0); };
    std::vector<MeetingLine> lines;
    std::vector<MeetingNote::SnapshotRef> snapshots;
    const double start = 1'790'000'000;
    while (!in.empty() && lines.size() + snapshots.size() < 64) {
        std::string head = piece();
        const std::string text = piece();
        const double at = start + double(byte(head, 1)) * 7.5 - 300;
        if (byte(head, 0) & 1) {
            snapshots.push_back({head.size() > 2 ? head.substr(2) : std::string(), at, text});
        } else {
            lines.push_back({at, (byte(head, 0) & 2) ? MeetingLine::Speaker::them : MeetingLine::Speaker::me, text});
        }
    }
    const auto turns = MeetingNote::turns(lines);
    for (size_t i = 0; i < turns.size(); ++i) {
        if (turns[i].text.empty()) std::abort();
        if (i > 0 && turns[i].at < turns[i - 1].at) std::abort();
    }
    bool dashIn = false;
    for (const auto& l : lines) dashIn = dashIn || l.text.find("\u2014") != std::string::npos;
    for (const auto& s : snapshots)
        dashIn = dashIn || s.text.find("\u2014") != std::string::npos || s.file.find("\u2014") != std::string::npos;
    for (const std::optional<double> ended : {std::optional<double>(), std::optional<double>(start + 1800)}) {
        const auto note = MeetingNote::markdown("Meeting notes", start, ended, lines, snapshots);
        if (note.rfind("# Meeting notes\n\n", 0) != 0) std::abort();
        if (!dashIn && note.find("\u2014") != std::string::npos) std::abort();
    }
    return 0;
}
