#pragma once
// What the window tests share: a pinned zone and locale, a virtual clock at Friday 15 January 2027,
// 09:00 in Berlin (08:00 UTC), and history rows written to this test's history file.
#include "core/IsoJson.h"
#include "core/Transcript.h"
#include "core/TranscriptEntry.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace murmelo::test {

inline constexpr double kNow = 1'800'000'000.0;  // 2027-01-15T08:00:00Z, 09:00 in Berlin

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("Europe/Berlin"));
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        platform::Clock::useVirtual(kNow);
    }
    void TearDown() override { platform::RunLoop::main().drainPosted(); }

    static TranscriptEntry row(std::string t, std::string text, std::optional<std::string> app = std::nullopt,
                               double seconds = 2, int64_t words = 3, bool delivered = true) {
        TranscriptEntry e;
        e.t = std::move(t);
        e.text = std::move(text);
        e.app = std::move(app);
        e.seconds = seconds;
        e.words = words;
        e.delivered = delivered;
        return e;
    }
    // Writes rows, given newest first, as the history file holds them (oldest first).
    static void writeHistory(const std::vector<TranscriptEntry>& newestFirst) {
        const std::string path = Transcript::url();
        platform::Files::makeDirs(path.substr(0, path.rfind('/')));
        std::ofstream out(path, std::ios::trunc);
        for (auto it = newestFirst.rbegin(); it != newestFirst.rend(); ++it) out << *it->encodeLine() << "\n";
    }
    static void drain() { platform::RunLoop::main().drainPosted(); }
};

}  // namespace murmelo::test
