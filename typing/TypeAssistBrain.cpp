#include "typing/TypeAssistBrain.h"

#include "format/UnicodeText.h"

#include <algorithm>

namespace murmelo::TypeAssistBrain {

std::string tidy(std::string_view text) { return unicode_text::trimWhitespace(text); }

bool offerable(std::string_view answer, std::string_view message) {
    const std::string a = tidy(answer);
    const std::string m = tidy(message);
    if (a.empty() || a == m) return false;
    const auto answerChars = unicode_text::graphemes(a).size();
    const auto messageChars = unicode_text::graphemes(m).size();
    if (answerChars > std::max(3 * messageChars, messageChars + 400)) return false;
    if (messageChars >= 40) return 3 * answerChars >= messageChars;
    return true;
}

}  // namespace murmelo::TypeAssistBrain
