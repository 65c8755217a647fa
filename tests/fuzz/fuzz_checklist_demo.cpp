// The checklist demo's outside input: the grant file its probes read (any bytes, since anything may
// sit at that path), and the texts that end up in its JSON lines (the hardware model and the
// permission ids). The input's first line is an id, the rest the file. Every line the demo writes must
// read back as JSON, and every id the demo itself wrote into a file must read as granted from it.
#include "permwizard/QMChecklistDemo.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace Demo = murmelo::QMChecklistDemo;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t cut = text.find('\n');
    const std::string id = text.substr(0, cut);
    const std::string file = cut == std::string::npos ? std::string() : text.substr(cut + 1);
    (void)Demo::lists(file, id);

    std::vector<std::string> ids;
    std::istringstream in(file);
    for (std::string line; std::getline(in, line);) ids.push_back(line);
    const auto valid = [](const std::string& line) { return !nlohmann::json::parse(line, nullptr, false).is_discarded(); };
    if (!valid(Demo::startLine(ids, id)) || !valid(Demo::notTestMacLine(id)) || !valid(Demo::stepLine(double(size) * 1e300)))
        __builtin_trap();
    // Ids as the demo writes them: one a line, none holding a line break or ending in a carriage return.
    for (size_t k = 0; k < ids.size(); ++k) {
        const std::string& written = ids[k];
        if (written.empty() || written.back() == '\r') continue;
        if (!Demo::lists(Demo::grantText(ids, ids.size() - 1), written)) __builtin_trap();
    }
    return 0;
}
