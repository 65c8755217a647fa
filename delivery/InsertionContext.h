#pragma once
// What the dictation session asks about the front application's focused field before delivering: is
// there anything to type into (yes whenever that cannot be determined), and what are the last few
// characters before the insertion point (handed to the formatter). Every read waits at most 0.25 s.
#include <optional>
#include <string>

namespace murmelo::InsertionContext {

// The most UTF-16 units precedingText() returns.
constexpr int limit = 12;
constexpr double messagingTimeout = 0.25;

// Whether the front application has a focused element to receive text; true when it cannot be told.
bool hasEditableTarget();
// Up to `limit` units just before the insertion point; empty at the start of a field; none when
// nothing can be read. A surrogate pair is never cut in half.
std::optional<std::string> precedingText();

}  // namespace murmelo::InsertionContext
