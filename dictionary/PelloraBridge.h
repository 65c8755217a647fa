#pragma once
// The maker's snippet app's library ("library.json") turned into plain texts a phone can insert:
// nested snippets inlined, form fields filled with their default or first choice, the cursor mark
// dropped, and snippets that only work on a Mac left out. Reads the library, never writes it.
#include "format/FormatterConfig.h"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace murmelo {

class PelloraBridge {
public:
    static constexpr int maxSnippets = 400;
    static constexpr int maxText = 4000;
    static constexpr int maxTotal = 120000;

    // ~/Library/Application Support/Pellora/library.json
    static std::string libraryURL();
    static bool libraryExists();
    // Nothing (never an empty list) for a file that is missing, unreadable or not a library.
    static std::optional<std::vector<PelloraSnippet>> read(const std::string& path = libraryURL());
    static std::vector<PelloraSnippet> convert(const nlohmann::json& snippets);
    // Nothing when the content cannot be converted (a dynamic token, an unknown reference, "{{" left
    // open, or text grown past ten times maxText).
    static std::optional<std::string> phoneText(const std::string& content, const nlohmann::json& fields,
                                                const std::map<std::string, std::string>& byRef, int depth);
    static bool imageOnly(const std::string& content, const std::optional<std::string>& html);

    // The names of the failed checks, each "pellora/<name>"; prints nothing.
    static std::vector<std::string> selftest();
};

}  // namespace murmelo
