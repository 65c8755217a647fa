#pragma once
// The deterministic formatter: turns one recognised dictation into the text that is delivered,
// through fixed stages in a fixed order, each switched by a field of the configuration. Also the
// way in and out of "formatting.json" and the process-wide cache of compiled expressions.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "format/FormatterConfig.h"

namespace murmelo {

class Formatter {
public:
    // ---- compiled-expression cache ----
    // Option values are the platform's raw option bits: 0 none, 1 case-insensitive.
    enum RegexOption : uint32_t { none = 0, caseInsensitive = 1 };
    static constexpr size_t regexKeep = 4000;
    // The compiled expression, or nothing when the pattern does not compile (never stored).
    static std::shared_ptr<const icu::RegexPattern> regex(const icu::UnicodeString& pattern, uint32_t options);
    static std::shared_ptr<const icu::RegexPattern> regex(std::string_view pattern, uint32_t options);
    static size_t regexCacheCount();

    // ---- pipeline ----
    static std::string apply(std::string_view text, const FormatterConfig& config,
                             const std::optional<std::string>& preceding = std::nullopt,
                             bool countsSubstitutions = true);
    // The dictation session's entry: closes the segments when there are any, else formats `raw`.
    static std::string deliverable(std::string_view raw, const std::vector<std::string>& segments,
                                   const FormatterConfig& config, const std::optional<std::string>& preceding);
    static std::string dropHolloCue(std::string_view text);
    static std::string collapseWhitespace(std::string_view text);
    static std::string join(std::string_view text, std::string_view preceding, const FormatterConfig& config);
    static std::string capitalizingFirstLetter(std::string_view text);
    static std::string decapitalizingFirstWord(std::string_view text, const std::vector<std::string>& keeping);
    // Formats one short text in the background so the stage expressions are compiled before key-up.
    static void warm(const FormatterConfig& config);
    static int lastSubstitutionCount();
    static void setLastSubstitutionCount(int count);
    static const char* const holloCue;

    // ---- spoken commands, fillers, self-corrections ----
    static std::string resolveCommands(std::string_view text);
    static std::string stripFillers(std::string_view text);
    static std::string dropSelfCorrections(std::string_view text);

    // ---- substitutions ----
    static std::string applySubstitutions(std::string_view text, const std::vector<Substitution>& list,
                                          bool counts = true);
    static std::string replaceWholePhrase(std::string_view text, std::string_view phrase, std::string_view replacement,
                                          bool matchCase, bool notPossessive);

    // ---- numbers, units, times and percentages ----
    static std::string unitDigits(std::string_view text);
    static std::string smallDigits(std::string_view text);
    static std::string houseSmallNumbers(std::string_view text);
    static std::string houseTimes(std::string_view text);
    static std::string timeStyled(std::string_view text, std::string_view style);
    static std::string unitsShort(std::string_view text);
    static std::string percentStyled(std::string_view text, std::string_view style);
    static std::string meridiem(int hour);
    static std::string unitCore(std::string_view word);

    // ---- the configuration file ----
    // Posted by a writer after it saved; with the object text `configChangedOutside` the main
    // window's store reloads the file.
    static constexpr const char* configChangedNotification = "murmelo.configChanged";
    static constexpr const char* configChangedOutside = "murmelo.config.changedOutside";
    // ~/.murmelo/formatting.json; asking for it creates the folder.
    static std::string configURL();
    // The configuration from the file, or the defaults; never fails. A file that cannot be decoded
    // is copied aside once and left where it is.
    static FormatterConfig load();
    // Writes the whole configuration over the file, or refuses with a console line. Writers that
    // change what they loaded use update() instead, so no other writer's change is lost.
    static void save(const FormatterConfig& config);
    // Load, change and save under one lock held by this process and across processes (a lock file
    // beside the configuration). Gives the configuration as saved. `change` must not save itself.
    static FormatterConfig update(const std::function<void(FormatterConfig&)>& change);
    // The same, for a change that decides under the lock whether there is anything to save: when
    // `change` answers false nothing is written and nothing is given back.
    static std::optional<FormatterConfig> updateIf(const std::function<bool(FormatterConfig&)>& change);
    // What a load found: no file, a file that decoded, or a file that exists but cannot be read or
    // decoded (an unreadable file is copied aside as load() does).
    enum class FileState { missing, readable, unreadable };
    struct Loaded {
        FormatterConfig config;  // the defaults unless the file was readable
        FileState state = FileState::missing;
    };
    static Loaded loadTelling();
    // The conditional load-change-save for a writer that must know how it went: with an unreadable
    // file `change` is not called and nothing is written; when `change` answers false nothing is
    // written; otherwise `saved` tells whether the file now holds the changed configuration.
    struct Outcome {
        bool readable = true;
        bool saved = false;
        std::optional<FormatterConfig> config;  // as saved
    };
    static Outcome updateTelling(const std::function<bool(FormatterConfig&)>& change);
    // Copies bytes that failed to decode beside `file` ("<name>.unreadable-yyyyMMdd-HHmmss", "-2", ...),
    // or finds the copy already made; nothing when no copy could be written.
    static std::optional<std::string> preserveUnreadable(std::string_view bytes, const std::string& file);

    // Prints "FAIL formatter/..." for each failed check and the summary line; true when all passed.
    static bool selftest();


private:
    static bool saveUnlocked(const FormatterConfig& config);
    static std::atomic<int> lastCount_;
};

}  // namespace murmelo
