#pragma once
// The feedback hub's ingest key comes from the build's configuration (the CMake cache variable or the
// CI environment value MURMELO_FEEDBACK_INGEST_KEY), never from the source; a build without one, or
// with a value that is not 40 lowercase hexadecimal characters, has none. Never logged.
#include <optional>
#include <string>

namespace murmelo::FeedbackKey {
std::optional<std::string> ingestKey();
bool wellFormed(const std::string& key);
}
