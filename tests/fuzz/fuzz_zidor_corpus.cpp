// The server-first bench's corpus entry and token file with any content: the input as a take's
// meta.json (beside a recording) gives at most one take, whose length is at least 0.4 s and whose
// numbers are the file's own; the input as the token file gives a trimmed, non-empty token or none.
#include "app/bench/StudioFirstRun.h"
#include "platform/Files.h"
#include "tests/fuzz/FuzzHome.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace SF = murmelo::StudioFirstRun;
    murmelo::fuzz::scratchHome("zidor-corpus");
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string folder = SF::corpusFolder();
    const std::string take = folder + "/take";
    if (!platform::Files::makeDirs(take)) std::abort();
    if (!platform::Files::atomicWrite(take + "/audio.wav", "RIFF")) std::abort();
    if (!platform::Files::atomicWrite(take + "/meta.json", text)) std::abort();
    const auto takes = SF::loadCorpus(folder);
    if (takes.size() > 1) std::abort();
    for (const auto& t : takes)
        if (t.id != "take" || !(t.seconds >= SF::leastSeconds) || !std::isfinite(t.seconds) || std::isnan(t.zidor))
            std::abort();

    const std::string tokenPath = folder + "/token";
    if (!platform::Files::atomicWrite(tokenPath, text)) std::abort();
    if (const auto token = SF::readToken(tokenPath)) {
        const char* space = " \t\n\r\v\f";
        if (token->empty() || std::string(space).find(token->front()) != std::string::npos ||
            std::string(space).find(token->back()) != std::string::npos)
            std::abort();
    }
    return 0;
}
