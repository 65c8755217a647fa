// The voice engine's reading of the person's dictionary (vocabulary and corrections from the formatting
// configuration file, plus sure word fixes of the taught inbox), correcting a text with corrections, the
// spelling hints for hearers, and the taught inbox protocol shared with the maker's other apps.
#pragma once

#include "dictionary/QMVoiceLearn.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmelo {

class QMVoiceDictionary {
public:
    using Reporter = std::function<void(const std::string& name, bool passed)>;

    struct Correction {
        std::string heard;
        std::string intended;
        bool matchCase = false;
        bool operator==(const Correction&) const = default;
    };

    struct Words {
        std::vector<std::string> vocabulary;
        std::vector<Correction> corrections;
        std::vector<std::string> justTaught;
        bool operator==(const Words&) const = default;
    };

    // One sighting of a word fix in the taught inbox.
    struct Taught {
        std::string heard;
        std::string intended;
        std::string source;
        double at = 0;  // seconds since 1970
        std::string id;
        bool sure = false;
        QMVoiceLearn::Pair pair() const { return {heard, intended}; }
        QMVoiceLearn::Pair lesson() const;
        bool operator==(const Taught&) const = default;
    };

    struct Listed {
        std::filesystem::path file;
        Taught taught;
    };

    enum class Taken { refused, waiting, sure };

    static constexpr int maxPending = 200;
    static constexpr double forgetAfter = 5184000.0;  // 60 days
    static constexpr double junkAge = 86400.0;
    static constexpr std::size_t listingCap = 5000;

    static std::filesystem::path fileURL();
    static std::filesystem::path inboxURL();

    // Shared dictionary.
    static Words read(const std::filesystem::path& file, const std::optional<std::filesystem::path>& inbox);
    static std::string correct(const std::string& text, const std::vector<Correction>& corrections);
    static std::vector<Correction> spellings(const std::vector<Correction>& corrections,
                                             const QMVoiceLearn::EnglishWordTest& isEnglishWord);

    // Taught inbox (`now` is seconds since 1970).
    static bool mayTeach(const QMVoiceLearn::Pair& pair);
    static Taken teach(const QMVoiceLearn::Pair& pair, const std::string& source, bool sure,
                       const std::filesystem::path& inbox, const std::string& id, double now);
    static std::vector<Listed> pending(const std::filesystem::path& inbox);
    static std::vector<Taught> sure(const std::vector<Taught>& records, double now);
    static void sweep(const std::filesystem::path& inbox, double now);
    static void settle(const std::filesystem::path& file, const Taught& record, const std::string& outcome, double now);
    static bool learningIsOff(const std::filesystem::path& inbox);
    static void setLearning(bool on, const std::filesystem::path& inbox);
    static std::vector<std::filesystem::path> files(const std::filesystem::path& inbox);

    static void checks(const Reporter& report);
};

}  // namespace murmelo
