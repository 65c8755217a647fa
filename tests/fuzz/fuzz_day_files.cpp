// The listening app's day files as the day feed reads them: any bytes as a transcript and as a
// remember file under the recordings folder, and as a meeting note. The read always ends with a
// snapshot whose lines came from one source, at most 15 remembered items, lines without a line feed,
// and a fitted transcript within its budget.
#include "meetings/DayFeed.h"
#include "meetings/MeetingNote.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "tests/fuzz/FuzzHome.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace murmelo;
    fuzz::scratchHome("day-files");
    const std::string dir = platform::Paths::join(platform::Paths::home(), "rec");
    setenv("MURMELO_RECORDINGS_DIR", dir.c_str(), 1);
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const std::string day = DayFeed::today();
    platform::Files::makeDirs(dir + "/Transcripts");
    platform::Files::makeDirs(dir + "/Remember");
    const std::string note = platform::Paths::join(platform::Paths::join(MeetingNote::root(), "m"), "note.md");
    platform::Files::makeDirs(platform::Paths::join(MeetingNote::root(), "m"));
    // The first byte chooses which file the input becomes.
    const int which = size ? data[0] % 3 : 0;
    const std::string_view body = size ? in.substr(1) : in;
    platform::Files::remove(dir + "/Transcripts/" + day + ".jsonl");
    platform::Files::remove(dir + "/Remember/" + day + ".jsonl");
    platform::Files::remove(note);
    const char* paths[] = {"/Transcripts/", "/Remember/", nullptr};
    if (paths[which]) platform::Files::atomicWrite(dir + paths[which] + day + ".jsonl", body);
    else platform::Files::atomicWrite(note, body);

    const auto snap = DayFeed::read(90);
    if (snap.remember.size() > DayFeed::rememberedKept) std::abort();
    if (snap.source.empty() != !snap.lastLineAt) std::abort();
    if (snap.source.empty() && !snap.lines.empty()) std::abort();
    for (const auto& l : snap.lines)
        if (l.find('\n') != std::string::npos || l.empty()) std::abort();
    const std::string fitted = DayFeed::fit(snap.lines, 200);
    if (fitted.size() > 200 * 4 + 200) std::abort();  // 200 characters of at most a few bytes each
    return 0;
}
