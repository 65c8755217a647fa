#pragma once
// Type-as-you-speak: while the person speaks, the field is brought from what this take already typed
// to the newest formatted text, by typing only the new ending when what was typed is still its
// beginning, or by replacing the changed ending from where it differs. One object serves one take; the
// dictation session holds it. Every step runs on the main loop; waits are timers on the Clock.
// Lengths and offsets are UTF-16 units.
#include "delivery/InstantStart.h"
#include "format/CleanupLevel.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmelo {

struct FormatterConfig;

class LiveTyping : public std::enable_shared_from_this<LiveTyping> {
public:
    // Turns the take's recognised pieces (oldest first) into the text that would be delivered.
    using Format = std::function<std::u16string(const std::vector<std::string>& pieces)>;

    // How often and how long the field is looked at while it should show what was typed.
    static constexpr double lookInterval = 0.04;
    static constexpr double settleSeconds = 1.0;

    // A live typing for the take starting now, or none: the setting is off, instant text takes no start
    // here, or the person has text selected. `level` is asked at every step.
    static std::shared_ptr<LiveTyping> begin(const FormatterConfig& config, std::function<CleanupLevel()> level);
    // From a recorded field, the text before the insertion point (none: no smart spacing) and a format.
    static std::shared_ptr<LiveTyping> make(InstantStart start, std::optional<std::u16string> before, Format format);

    // The engine's recognised pieces so far, the whole list each time. Returns at once; only a longer
    // list than the last starts (or feeds) the catch-up job.
    void advance(const std::vector<std::string>& segments);
    // Waits for the running job (every piece given so far is handled), then stops; `done` runs on the
    // main loop.
    void finish(std::function<void()> done);
    // Whether the field shows what was typed, asked at once and every 40 ms for at most 1.0 s; with
    // nothing typed, whether the field is untouched since the start.
    void settled(std::function<void(bool)> done);
    // Takes the typed words back: "nothing" when nothing was typed, "moved-on" when they cannot be found
    // (they stay), else the swap's outcome word.
    void retract(std::function<void(std::string)> done);

    const InstantStart& start() const { return start_; }
    const std::optional<std::u16string>& before() const { return before_; }
    std::u16string typed;   // everything this take put into the field
    bool stopped = false;   // once set, nothing more is typed or replaced
    bool running() const { return running_; }

    // What is still to type to turn `typed` into `formatted`; none when `formatted` does not begin with
    // `typed` unit for unit (canonically equal but differently encoded text is not a beginning).
    static std::optional<std::u16string> delta(std::u16string_view typed, std::u16string_view formatted);
    // The length of the common beginning of two texts, never ending between the halves of a surrogate pair.
    static size_t commonPrefix(std::u16string_view a, std::u16string_view b);

    // Eight checks of the two rules: "PASS live-typing: 8 checks (...)" or one "FAIL live-typing: <check>"
    // line per failed check.
    static bool selftest();

    // Old rules the self-test's decoys swap in (tests only).
    struct Faults {
        bool prefixMaySplitPairs = false;  // the common beginning may end after a high surrogate
    };
    static Faults& faults();

    LiveTyping(InstantStart start, std::optional<std::u16string> before, Format format)
        : start_(std::move(start)), before_(std::move(before)), format_(std::move(format)) {}

private:
    void step();
    void jobEnded();
    void stop();
    void checkField(std::function<void(bool)> then);
    void whenIdle(std::function<void()> then);
    void rewrite(size_t p, std::u16string formatted);

    InstantStart start_;
    std::optional<std::u16string> before_;
    Format format_;
    std::vector<std::string> latest_;
    size_t handled_ = 0;
    bool running_ = false;
    std::vector<std::function<void()>> idleWaiters_;
};

}  // namespace murmelo
