#pragma once
// The helper's standard output: protocol lines ("@@KQ " and one compact JSON object) and, for the
// scripted engine, raw bytes. Each call is one write, so lines of two threads never interleave.
#include <nlohmann/json.hpp>

#include <string>

namespace refiner {

void writeRaw(const std::string& bytes);
void writeMessage(const nlohmann::json& message);
void stateEvent(const std::string& state, nlohmann::json extra = nlohmann::json::object());

}  // namespace refiner
