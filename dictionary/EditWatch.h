// Learns from the corrections a person makes right after a dictation was typed into another app: for
// up to 120 s it reads the focused field off the main thread every 2 s, and when a change has rested
// 4 s (or the watch ends) compares what was delivered with what the field holds. Misheard non-words and
// fixes towards the person's own words are learned at once; a swap between two real words waits for a
// second sighting (the pending store). Learned fixes become substitutions of the formatting configuration.
#pragma once

#include "dictionary/QMVoiceLearn.h"
#include "format/FormatterConfig.h"
#include "platform/FocusedField.h"
#include "platform/RunLoop.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform {
class SerialQueue;
}

namespace murmelo {

class EditWatch : public std::enable_shared_from_this<EditWatch> {
public:
    static constexpr double watchFor = 120.0;
    static constexpr double every = 2.0;
    static constexpr double settle = 4.0;
    static constexpr double firstRead = 0.6;
    static constexpr double messagingTimeout = 0.25;
    static constexpr double pendingKeep = 5184000.0;  // 60 days

    static EditWatch& shared();

    void watch(const std::string& delivered, const std::string& raw, const std::optional<std::string>& app);
    void stop();
    static bool selftest();

    // Whether a watch is under way (tests and the session's wiring).
    bool watching() const { return current_.has_value(); }

    // The pending sightings of real-word swaps, "edit-pairs.json": pair key -> seconds since 1970.
    struct Pending {
        static std::string key(const QMVoiceLearn::Pair& pair);
        static bool seenBefore(const QMVoiceLearn::Pair& pair);
        static void note(const QMVoiceLearn::Pair& pair);
        static void forget(const QMVoiceLearn::Pair& pair);
    };

    // What learning from edits added, "edit-learned.json": pair keys and "w:" + word lower-cased.
    struct Mine {
        static bool has(const Substitution& substitution);
        static bool hasWord(const std::string& word);
        static void note(const std::string& heard, const std::string& intended);
        static void noteWord(const std::string& word);
        static void forget(const Substitution& substitution);
    };

    // The English-word test handed to the learning rules; replaceable (the self-test uses a fixed list).
    static std::function<bool(const std::string&)> isEnglishWord;

    static bool learnsAtOnce(const QMVoiceLearn::Pair& pair, const std::vector<std::string>& vocabulary);
    static bool mayRevise(bool mine, bool atOnce, bool seen) { return seen || (mine && atOnce); }
    static std::vector<QMVoiceLearn::Pair> fixes(const std::string& delivered, const std::string& now);
    static std::optional<platform::AX::Element> focusedElement();
    static std::optional<std::string> value(const platform::AX::Element& element);

    // ---- hooks the application sets at launch ----
    // The note beside the field (typing assistance's card); runs on the main loop.
    static std::function<void(const std::string& note)> showNote;
    // One line of the typing-assistance log: kind, code, app.
    static std::function<void(const std::string& kind, const std::string& code, const std::string& app)> logNote;
    // A usage event by id (the usage counters unless a run replaces it).
    static std::function<void(const std::string& id)> recordUsage;
    // The taught-words look, woken after a pending sighting.
    static std::function<void()> takeTaught;
    // The formatting configuration: read, and the one locked load-change-save.
    static std::function<FormatterConfig()> loadConfig;
    static std::function<void(const std::function<void(FormatterConfig&)>&)> updateConfig;
    // The folder of the two small stores (the app folder).
    static std::function<std::string()> storeFolder;

    // Posted after learning changed the configuration: "murmelo.configChanged" with this object, so the
    // main window reloads instead of later saving its stale copy over what was learned.
    static constexpr const char* configChanged = "murmelo.configChanged";
    static constexpr const char* changedOutside = "murmelo.config.changedOutside";

private:
    struct Watch {
        platform::AX::Element element;
        std::string delivered;
        std::string raw;
        long location = 0;
        std::string app;
        double until = 0;  // monotonic seconds
        std::string last;
        std::optional<double> changedAt;
        std::set<std::string> taught;
    };

    EditWatch();
    platform::SerialQueue& reads();
    void begin(Watch w);
    void tick();
    void apply(const std::optional<std::string>& value, const platform::AX::Element& element);
    void learn(Watch& w);
    void adopt(const QMVoiceLearn::Pair& pair, const std::string& app);
    void revise(const QMVoiceLearn::Pair& pair, const std::string& app, std::size_t index, const Substitution& old);
    void cancelTimer();

    std::optional<Watch> current_;
    std::optional<platform::RunLoop::TimerId> timer_;
    bool reading_ = false;
    uint64_t generation_ = 0;
};

}  // namespace murmelo
