#pragma once
// How a modelled application applies text typed or pasted into its focused field: at once or after a
// typing delay on the Clock, and with the normalisations some apps make (a capital after a sentence
// end or at the start, smart quotes, CR LF line ends, a trailing "\n" that web composers keep). Set per
// application (pid); the keyboard stand-in asks it for every insertion.
#include <sys/types.h>

#include <string>

namespace platform::FieldEffects {

struct Policy {
    double typingDelay = 0;        // seconds on the Clock before typed text shows in the field
    bool autocapitalize = false;   // a letter typed at the start or after ". ", "! ", "? " becomes a capital
    bool smartQuotes = false;      // ' and " become curly, opening after a space or at the start
    bool crlf = false;             // "\n" becomes "\r\n"
    bool trailingNewline = false;  // the field always ends with "\n"
};

void set(pid_t pid, const Policy& policy);
Policy of(pid_t pid);
void reset();

// What an app with `policy` inserts for `units` typed after `before` (the text before the caret).
std::u16string transform(const Policy& policy, const std::u16string& before, const std::u16string& units);

}  // namespace platform::FieldEffects
