#pragma once
// The typing-assistance controller. For now it holds the two text tests its request and its fix
// notes use: whether a mail draft quotes earlier mail (such drafts are not sent for improvement),
// and the short note the card shows after a fix.
#include <string>

namespace murmelo {

class TypeAssist {
public:
    // True as soon as one line (split at every line break, empty lines dropped, spaces and tabs
    // trimmed) starts with ">", starts with "On " and ends with "wrote:", or starts with
    // "-----Original Message", "From:" or "---------- Forwarded message".
    static bool holdsQuotedMail(const std::string& text);
    // "Fixed: old → new, old → new" for the first two words that differ position by position (each
    // trimmed of .,;:!?"() at both ends); "Fixed a slip" when the word counts differ or no word does.
    static std::string whatChanged(const std::string& from, const std::string& to);
};

}  // namespace murmelo
