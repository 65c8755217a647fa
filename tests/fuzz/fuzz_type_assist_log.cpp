// "type-assist.jsonl" with any content, then one note: the file ends as at most 500 non-empty lines,
// the note last.
#include "delivery/TypeAssistLog.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "tests/fuzz/FuzzHome.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    murmelo::fuzz::scratchHome("type-assist-log");
    namespace Files = platform::Files;
    const std::string path = murmelo::TypeAssistLog::url();
    // One scratch home serves every input, so the log's folder is emptied first; otherwise files
    // left by an earlier input would be counted here.
    for (const auto& name : Files::list(platform::Paths::parent(path))) Files::remove(platform::Paths::join(platform::Paths::parent(path), name));
    if (!Files::atomicWrite(path, std::string(reinterpret_cast<const char*>(data), size))) return 0;
    murmelo::TypeAssistLog::note("proof", "asked", "slack", 1, 2, "s/eat", "h");
    // The note is written from a queue, so the file is read only once that queue has drained.
    murmelo::TypeAssistLog::waitForQueue();
    const std::string after = Files::read(path).value_or("");
    if (after.empty() || after.back() != '\n') std::abort();
    size_t lines = 0;
    // Because the file was just checked to end in '\n', find never returns npos here, and at stops
    // exactly at after.size().
    for (size_t at = 0; at < after.size();) {
        const size_t end = after.find('\n', at);
        if (end == at) std::abort();  // a blank line survived
        ++lines;
        at = end + 1;
    }
    if (lines > murmelo::TypeAssistLog::keep) std::abort();
    // The expected end of the note's JSON line for the arguments above, with the '/' in "s/eat"
    // written as "\/".
    const std::string last = "\"kind\":\"proof\",\"ms\":2,\"seat\":\"s\\/eat\"}\n";
    if (after.size() < last.size() || after.compare(after.size() - last.size(), last.size(), last) != 0) std::abort();
    return 0;
}
