#pragma once
// "--namecheck-probe <audio file> <heard file> <names file> [--signed-in]": one cloud name check of a
// recording, for a developer at the command line, reported as one JSON line.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace murmelo::NameCheckProbe {

inline constexpr const char* usage = "usage: --namecheck-probe <audio file> <heard file> <names file>";

// What the probe ends with: a result object (printed through out(), status 0), or a line printed as
// it stands with its status.
struct Outcome {
    std::optional<nlohmann::json> object;
    std::string line;
    int status = 0;
};

// `arguments` are those after the verb.
Outcome run(const std::vector<std::string>& arguments);

// The whole recording as 16 kHz mono float samples, converted in one pass; nothing when it cannot be
// read or converted.
std::optional<std::vector<float>> samples16k(const std::string& path);

}  // namespace murmelo::NameCheckProbe
