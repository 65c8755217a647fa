// The system's labels file and a Messages row description (any bytes, split at the first NUL): the
// labels read are non-empty texts; a parsed row has a non-empty sender and text; a row's turns, when any, are marked "me" or "them".
#include "typing/ThreadContext.h"
#include "tests/fuzz/FuzzHome.h"

#include "platform/Files.h"
#include "platform/MacFiles.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace tc = murmelo::ThreadContext;
    murmelo::fuzz::scratchHome("thread-context");
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find('\0');
    const std::string file = input.substr(0, cut);
    const std::string description = cut == std::string::npos ? std::string() : input.substr(cut + 1);

    const std::string path = platform::MacFiles::onDisk(tc::labelsFile);
    platform::Files::makeDirs(path.substr(0, path.rfind('/')), 0755);
    platform::Files::atomicWrite(path, file, 0644);
    for (const auto& label : tc::mineLabels())
        if (label.empty()) std::abort();
    platform::Files::remove(path);

    if (const auto row = tc::parseMessagesRow(description)) {
        if (row->first.empty() || row->second.empty()) std::abort();
    }
    tc::Node r;
    r.description = description;
    tc::Node balloon;
    balloon.frame = std::vector<double>{1500, 0, 400, 40};
    r.children = {balloon};
    tc::Node transcript, entry, window;
    transcript.identifier = "TranscriptCollectionView";
    transcript.children = {r};
    entry.identifier = "MessageEntryView";
    entry.frame = std::vector<double>{1182, 0, 738, 60};
    window.children = {transcript, entry};
    if (const auto turns = tc::thread(window, tc::Source::messages, {description.substr(0, description.find(", "))})) {
        for (const auto& t : *turns)
            if (t.who != "me" && t.who != "them") std::abort();
    }
    return 0;
}
