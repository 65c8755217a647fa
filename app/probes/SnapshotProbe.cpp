/*
 * Runs the meeting snapshot taker for a set time from the command line and lists what it kept.
 * `values` reads the seconds, the folder and an optional lowercased window match. `run` checks the
 * Screen Recording grant and posts the work to the main run loop: pin the first matching window,
 * start the taker, and schedule its stop. It then spins the loop in slices until the stop has run
 * and the taker is no longer busy. Each kept snapshot is printed through `shownText`.
 */
#include "app/probes/SnapshotProbe.h"

#include "app/Harness.h"
#include "meetings/MeetingWindowFinder.h"
#include "meetings/SnapshotTaker.h"
#include "platform/Application.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/ScreenCapture.h"
#include "speech/HeardText.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>
#include <ostream>

namespace murmelo::SnapshotProbe {

// Example: "3 out --window standup" gives 3 seconds, folder "out" and match "standup". A negative,
// non-finite or missing first value keeps the default seconds.
Values values(const std::vector<std::string>& arguments, size_t position) {
    Values v;
    if (const auto first = Args::valueAfter(arguments, position))
        if (const auto n = Args::parseDouble(*first); n && std::isfinite(*n) && *n >= 0) v.seconds = *n;
    if (const auto folder = Args::valueAfter(arguments, position + 1)) v.folder = *folder;
    if (const auto text = Args::option(arguments, "--window")) v.match = heard_text::lower(*text);
    return v;
}

// Counts user-perceived characters through ICU's character break iterator, so a CRLF counts as one
// break. Each line or paragraph break becomes " / ", and output stops after `textShown`
// characters.
std::string shownText(const std::string& text) {
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    std::string out;
    auto add = [&out](const icu::UnicodeString& piece) {
        std::string g;
        piece.toUTF8String(g);
        out += (g == "\r\n" || g == "\n" || g == "\r" || g == "\u2028" || g == "\u2029") ? std::string(" / ") : g;
    };
    // If the iterator cannot be made, it falls back to single UTF-16 units under the same cap.
    if (U_FAILURE(status)) {
        for (int32_t i = 0; i < u.length() && size_t(i) < textShown; ++i) add(u.tempSubString(i, 1));
        return out;
    }
    it->setText(u);
    size_t count = 0;
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE && count < textShown; start = end, end = it->next(), ++count)
        add(u.tempSubStringBetween(start, end));
    return out;
}

int run(const std::vector<std::string>& arguments, size_t position, std::ostream& out) {
    const Values v = values(arguments, position);
    // Switches the application to the prohibited activation policy before the grant check.
    platform::Application::shared().setActivationPolicy(platform::ActivationPolicy::prohibited);
    if (!SnapshotTaker::hasPermission()) {
        out << "NOT MEASURED: this process has no Screen Recording grant" << std::endl;
        return 3;
    }
    auto taker = SnapshotTaker::make(v.folder);
    taker->interval = interval;

    // The probe's work on the main loop: the pin, the taker's run, then the report once the run ended.
    auto done = std::make_shared<bool>(false);
    // `out` is captured by reference; the loop below keeps `run` from returning before the posted
    // work and the scheduled stop have finished.
    platform::RunLoop::main().post([taker, v, done, &out] {
        if (v.match) {
            try {
                const auto content = platform::ScreenCapture::shareableContent(true, true);
                std::optional<MeetingWindowCandidate> found;
                // Pins the first candidate whose lowercased label contains the match. When none
                // matches, the pin is cleared and "none matched" is printed.
                for (const auto& c : MeetingWindowFinder::candidates(content, {}))
                    if (heard_text::lower(c.label()).find(*v.match) != std::string::npos) {
                        found = c;
                        break;
                    }
                taker->pinnedWindow = found ? std::optional<uint32_t>(found->id) : std::nullopt;
                out << "window: " << (found ? std::to_string(found->id) : "none matched '" + *v.match + "'") << std::endl;
            } catch (...) {
                // Without the screen's content there is nothing to pin: the taker finds its own window.
            }
        }
        taker->start();
        // The stop is timed from the taker's start. `done` is set only after `stop` returns.
        platform::RunLoop::main().postAfter(v.seconds, [taker, done] {
            taker->stop();
            *done = true;
        });
    });
    // A snapshot whose text was still being read when the run ended is kept when it comes back.
    while (!*done || taker->busy()) platform::RunLoop::main().runFor(slice);
    out << "watched: " << (taker->watchedWindow ? taker->watchedWindow->label() : "nothing") << std::endl;
    out << "kept: " << taker->snapshots().size() << std::endl;
    // Each line shows the snapshot's file name and its shortened text.
    for (const auto& s : taker->snapshots())
        out << "  " << platform::Paths::lastComponent(s.url) << ": " << shownText(s.text) << std::endl;
    return 0;
}

}  // namespace murmelo::SnapshotProbe
