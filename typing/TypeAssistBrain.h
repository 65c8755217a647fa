#pragma once
// The pure text rules that decide whether a language model's improvement of a message is worth
// offering in place of it. Typing assistance and the Improve transform apply them the same way.
#include <string>
#include <string_view>

namespace murmelo::TypeAssistBrain {

// The text without white space and line breaks at either end.
std::string tidy(std::string_view text);

// Whether `answer` may be offered for `message`: not empty, not the message itself, at most the
// larger of three times the message and the message plus 400 characters, and, for a message of 40
// characters or more, at least a third of it. Both are trimmed first; characters as the person sees
// them.
bool offerable(std::string_view answer, std::string_view message);

}  // namespace murmelo::TypeAssistBrain
