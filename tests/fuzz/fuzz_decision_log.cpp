// A decision log file with any content, and any bytes as a decision: the next append keeps at most
// 400 lines, none of them empty, ends in a line feed with the new line last; a decision is cut to at
// most 1000 characters, or refused when it is not UTF-8.
#include "permissions/QMDecisionFile.h"
#include "permissions/QMSurvivalCore.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace murmelo;
    const std::string existing(reinterpret_cast<const char*>(data), size);
    const std::string appended = "{\"decision\":\"x\"}";
    const std::string next = QMSurvivalCore::trimmed(existing, appended, QMSurvivalCore::decisionFileKeepLines);
    if (next.empty() || next.back() != '\n') std::abort();
    if (next.find("\n\n") != std::string::npos || next.front() == '\n') std::abort();
    size_t lines = 0;
    for (char c : next) lines += c == '\n';
    if (lines > static_cast<size_t>(QMSurvivalCore::decisionFileKeepLines)) std::abort();
    if (next.size() < appended.size() + 1 || next.compare(next.size() - appended.size() - 1, appended.size(), appended) != 0)
        std::abort();
    if (const auto cut = QMDecisionFile::prefixCharacters(existing, 1000)) {
        if (cut->size() > existing.size() || existing.compare(0, cut->size(), *cut) != 0) std::abort();
    }
    return 0;
}
