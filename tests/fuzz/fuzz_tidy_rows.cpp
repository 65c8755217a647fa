// "--tidy-rules" over any bytes as its row file and its candidate file: it never crashes, and every
// line it writes is one JSON object the count it prints includes.
#include "tests/fuzz/FuzzHome.h"

#include "app/probes/TidyProbe.h"
#include "platform/Files.h"
#include "platform/Paths.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    murmelo::fuzz::scratchHome("tidy-rows");
    const std::string home = std::getenv("HOME");
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // The first half is the rows, the second the candidates: both readers see any bytes.
    const std::string rowsPath = platform::Paths::join(home, "rows.jsonl");
    const std::string candPath = platform::Paths::join(home, "cand.jsonl");
    const std::string outPath = platform::Paths::join(home, "out.jsonl");
    platform::Files::atomicWrite(rowsPath, bytes.substr(0, bytes.size() / 2));
    platform::Files::atomicWrite(candPath, bytes.substr(bytes.size() / 2));
    std::ostringstream printed;
    const int status = murmelo::TidyProbe::rules(rowsPath, outPath, candPath, printed);
    std::istringstream lines(platform::Files::read(outPath).value_or(""));
    size_t count = 0;
    for (std::string line; std::getline(lines, line); ++count)
        if (!nlohmann::json::parse(line, nullptr, false).is_object()) std::abort();
    if (printed.str() != std::to_string(count) + " rows\n" || status != (count > 0 ? 0 : 3)) std::abort();
    return 0;
}
