#pragma once
// One take's timing record: opened at key-up, given the duration of each step while the take is
// finished and delivered, and ended either by one line in ~/.murmelo/timing.log (write) or by
// nothing (discard). An ordinary take keeps an open mark in ~/.murmelo/timing-open while it runs,
// so a take cut off by a crash still becomes a failed line at the next launch (closeLeftOpen).
//
// Records live on the main thread; every file step runs on the serial queue "murmelo.timing" and
// works only on the copies it was handed.
#include "session/DictationOutcome.h"
#include "speech/HearTrace.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace murmelo {

class DictationTiming {
public:
    // `open`: keep an open mark while the take runs; `front`: pid of the app in front at key-up;
    // `at`: the key-up moment (seconds since 1970, platform::Clock::now() form).
    DictationTiming(bool open, std::optional<int32_t> front, double at);
    // A record still holding its open mark writes the release line ("closed_by=deinit").
    ~DictationTiming();
    DictationTiming(const DictationTiming&) = delete;
    DictationTiming& operator=(const DictationTiming&) = delete;

    void mark(std::string_view name);                       // the step's own seconds since the last mark
    void note(std::string_view name, double seconds);       // a figure measured elsewhere
    void tag(std::string_view key, std::string_view value); // the value is cleaned
    // The hearing request's figures (measured from key-up) and its tags (cleaned); none: nothing.
    void add(const std::shared_ptr<const HearTrace>& trace);
    double elapsed() const;
    double keyUp() const { return start_; }
    std::optional<int32_t> frontAtKeyUp() const { return front_; }
    const std::string& id() const { return id_; }
    bool opened() const { return opened_; }
    bool closed() const { return closed_; }
    const std::vector<std::pair<std::string, double>>& parts() const { return parts_; }
    const std::vector<std::pair<std::string, std::string>>& tags() const { return tags_; }

    // Writes the line once; nothing on a closed record.
    void write(int chars, const std::optional<std::string>& source = std::nullopt,
               std::optional<DictationOutcome> outcome = std::nullopt);
    // Ends a marked take without a line; also forgets the take's level values.
    void discard();

    static std::string logPath();    // ~/.murmelo/timing.log
    static std::string openPath();   // ~/.murmelo/timing-open
    // Crash repair, run on the launch thread before any take: each open mark left behind becomes a
    // failed line, then the marks file goes.
    static void closeLeftOpen(const std::string& log = logPath(), const std::string& open = openPath());
    // Blocks until every queued file step has run.
    static void flush();

    // Letters, marks and numbers plus ".", "-", "_" and "+", at most 80 characters.
    static std::string cleanTagValue(std::string_view value);
    // Reads the marks file (missing, unreadable or not UTF-8: empty), drops empty lines, applies the
    // edit, then writes the rest atomically (0600) or deletes the file when nothing is left.
    static void editOpen(const std::function<void(std::vector<std::string>&)>& edit, const std::string& file);
    // Appends one line: one open with O_APPEND|O_CREAT (0600) and one write; failures are ignored.
    static void append(std::string_view line, const std::string& file);

    // The rules the self-test checks, replaceable so a test can put an old, wrong rule back and see
    // the self-test catch it.
    struct Rules {
        std::function<bool(std::string_view line, std::string_view id)> ownsMark;  // line belongs to take `id`
        std::function<bool(std::string_view word)> isMarkDate;                   // last word is a key-up moment
        std::function<std::string(std::string_view keyUp)> crashLine;            // the failed line of a mark
        std::function<std::string(std::string_view)> clean;                     // a tag value's cleaning
    };
    static Rules& rules();
    static Rules standardRules();

    static constexpr int tagValueLimit = 80;
    static bool selftest();

private:
    void queueClearOpen();

    double start_;
    double last_;
    std::vector<std::pair<std::string, double>> parts_;
    std::vector<std::pair<std::string, std::string>> tags_;
    bool opened_;
    bool closed_ = false;
    std::optional<int32_t> front_;
    std::string id_;
    std::string log_;
    std::string open_;
};

}  // namespace murmelo
