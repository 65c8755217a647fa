/*
 * Reads the ingest key compiled into the build and hands it out only when it is exactly 40
 * characters, each a digit or a lowercase letter from a to f.
 */
#include "app/FeedbackKey.h"

#ifndef MURMELO_FEEDBACK_INGEST_KEY
// Keeps the macro defined in every build, so the read in `ingestKey` always compiles.
#define MURMELO_FEEDBACK_INGEST_KEY ""
#endif

namespace murmelo::FeedbackKey {

bool wellFormed(const std::string& key) {
    if (key.size() != 40) return false;
    for (char c : key)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::optional<std::string> ingestKey() {
    const std::string key = MURMELO_FEEDBACK_INGEST_KEY;
    if (!wellFormed(key)) return std::nullopt;
    return key;
}

}  // namespace murmelo::FeedbackKey
