/*
 * Sets up and restores the environment every day-questions test relies on, then offers helpers
 * that write the day's files where the code under test looks for them. SetUp pins the TZ variable
 * and ICU's default zone to the same zone before it starts the virtual clock, because local()
 * converts wall times through ICU's default zone. It then points the recordings variable at a
 * folder under home and resets the scripted model and the OS version. TearDown waits for tasks,
 * queues and posted main-loop work before it puts the environment back. The path helpers build
 * file names from DayFeed::today(), so they follow the virtual clock.
 */
#pragma once
// A scratch day for the day-questions tests: the virtual clock, a recordings folder named by
// "MURMELO_RECORDINGS_DIR", a pinned time zone far from UTC, and helpers that write day files and
// meeting notes with chosen modification times.
#include <gtest/gtest.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "meetings/DayFeed.h"
#include "meetings/MeetingNote.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/LanguageModel.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"
#include "platform/System.h"
#include "platform/Task.h"

namespace murmelo::test {

class DayFixture : public testing::Test {
protected:
    void SetUp() override {
        // Remembers the caller's TZ so TearDown can put it back; nullopt means it was unset, and
        // TearDown then unsets it again.
        if (const char* tz = std::getenv("TZ")) savedZone_ = tz;
        setenv("TZ", "America/Los_Angeles", 1);
        // Both the process variable and ICU's default are pinned, because C time functions read TZ
        // while local() and ICU formatting read ICU's default; pinning only one would let the two
        // disagree.
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("America/Los_Angeles"));
        // The virtual clock starts at 15:30 local time, and now() returns that until a test
        // advances it or sets the wall time.
        platform::Clock::useVirtual(local(2027, 3, 10, 15, 30));
        dir = platform::Paths::join(platform::Paths::home(), "rec");
        setenv("MURMELO_RECORDINGS_DIR", dir.c_str(), 1);
        // No responder is left over from an earlier test, and 26.0.0 is the baseline OS version
        // that tests lowering it go back to.
        platform::LanguageModel::reset();
        platform::System::setOSVersion({26, 0, 0});
    }
    void TearDown() override {
        platform::LanguageModel::reset();
        // The clock goes back to real time before the waits on tasks, serial queues and the main
        // loop's posted work, so that work ends before the recordings variable and the zone it
        // reads are removed.
        platform::Clock::useReal();
        platform::Task::waitAll();
        platform::SerialQueue::drainAll();
        platform::RunLoop::main().drainPosted();
        unsetenv("MURMELO_RECORDINGS_DIR");
        if (savedZone_) setenv("TZ", savedZone_->c_str(), 1);
        else unsetenv("TZ");
        // ICU's default goes back to the host's detected zone, not to a saved one.
        icu::TimeZone::adoptDefault(icu::TimeZone::detectHostTimeZone());
        platform::System::setOSVersion({26, 0, 0});
    }

    // A wall time of the pinned zone, as seconds since 1970.
    static double local(int y, int month, int d, int h, int mi, int s = 0) {
        // The status is not checked after construction or getTime.
        UErrorCode status = U_ZERO_ERROR;
        icu::GregorianCalendar cal(icu::TimeZone::createDefault(), status);
        // clear() zeroes every field, so the milliseconds are 0 and the result is a whole second
        // plus s.
        cal.clear();
        // Months here are 1-based and ICU's are 0-based, hence month - 1.
        cal.set(y, month - 1, d, h, mi, s);
        // getTime gives milliseconds since 1970, which are turned into seconds.
        return cal.getTime(status) / 1000.0;
    }
    static double now() { return platform::Clock::now(); }

    static void put(const std::string& path, const std::string& text) {
        platform::Files::makeDirs(path.substr(0, path.rfind('/')));
        // ASSERT_TRUE in a void helper returns from put only and marks the test failed; the file
        // is written with mode 0600.
        ASSERT_TRUE(platform::Files::atomicWrite(path, text, 0600)) << path;
    }
    // Both paths take their date from DayFeed::today(), so after a setWallTime across midnight
    // they name the next day's file.
    std::string transcriptPath() const { return dir + "/Transcripts/" + DayFeed::today() + ".jsonl"; }
    std::string rememberPath() const { return dir + "/Remember/" + DayFeed::today() + ".jsonl"; }
    // Builds one JSONL row with t to three decimals; text and who are pasted in without escaping,
    // and the who key is left out for nullopt. For example, row(12.5, "x") gives
    // {"t":12.500,"text":"x"} and a newline.
    static std::string row(double t, const std::string& text, const std::optional<std::string>& who = std::nullopt) {
        char at[64];
        snprintf(at, sizeof at, "%.3f", t);
        std::string out = std::string("{\"t\":") + at + ",\"text\":\"" + text + "\"";
        if (who) out += ",\"who\":\"" + *who + "\"";
        return out + "}\n";
    }
    // Each call passes the whole text to atomicWrite, so a test hands over all of its rows at
    // once.
    void transcript(const std::string& text) { put(transcriptPath(), text); }

    // A meeting folder's note with its modification time set to `modified`.
    static std::string note(const std::string& folder, const std::string& text, double modified) {
        // The note lives at MeetingNote::root()/folder/note.md.
        const std::string path = platform::Paths::join(platform::Paths::join(MeetingNote::root(), folder), "note.md");
        put(path, text);
        // The time is set after writing, because the write itself would stamp the current time.
        EXPECT_TRUE(platform::Files::setModificationTime(path, modified));
        return path;
    }

    // The recordings folder, also exported as the recordings variable in SetUp.
    std::string dir;

private:
    // The TZ seen before SetUp; empty optional when the variable was unset.
    std::optional<std::string> savedZone_;
};

}  // namespace murmelo::test
