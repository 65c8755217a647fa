// Kept recordings: names, saving through the hooked encoder, retention and the folder's protections.
#include "core/Prefs.h"
#include "input/AudioKeep.h"
#include "platform/BackupExclusion.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/SerialQueue.h"
#include "speech/CloudSpeechEncoders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <future>
#include <memory>

using namespace murmelo;

namespace {
// Each test starts with flac16In as the encoder and clears any folder or day-count override, so
// dir() and the retention days come from their defaults rather than from an earlier test.
struct KeepTest : testing::Test {
    void SetUp() override {
        AudioKeep::setEncoder(&CloudSpeech::flac16In);
        AudioKeep::setTestDir(std::nullopt);
        AudioKeep::setTestDays(std::nullopt);
    }
    // Flushing first lets queued saves finish while the encoder is still hooked; only after that
    // is it unhooked.
    void TearDown() override {
        AudioKeep::flush();
        platform::SerialQueue::drainAll();  // usage counters finish writing before the process ends
        AudioKeep::setEncoder(nullptr);
    }
};
}  // namespace

TEST_F(KeepTest, SelftestPasses) { EXPECT_TRUE(AudioKeep::selftest()); }

TEST_F(KeepTest, NamesUseLocalTimeAndMilliseconds) {
    // name() formats in the process's local zone, so TZ is pinned and tzset re-read; the previous
    // TZ, or its absence, is put back afterwards so later tests keep their zone.
    const char* old = std::getenv("TZ");
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    // 2026-01-05 08:01:02.003 UTC is 09:01:02.003 in Berlin.
    EXPECT_EQ(AudioKeep::name(1767600062.003), "2026-01-05T09-01-02-003.flac");
    // .999 still gives second 02 and "999": milliseconds are truncated, not rounded up into the
    // next second.
    EXPECT_EQ(AudioKeep::name(1767600062.999), "2026-01-05T09-01-02-999.flac");
    if (old) setenv("TZ", old, 1);
    else unsetenv("TZ");
    tzset();
}

// 3200 samples is the shortest length kept and 3199 is refused, so the floor is 0.2 s at 16000
// samples per second. save only queues the write, so flush must run before exists. The folder is
// created 0700 and marked for backup exclusion.
TEST_F(KeepTest, SavesIntoTheRecordingsFolderFromTheSetting) {
    Prefs::setKeepRecordingsDays(3);
    EXPECT_TRUE(AudioKeep::on());
    const auto name = AudioKeep::save(std::vector<float>(3200, 0.2f));
    ASSERT_TRUE(name.has_value());
    AudioKeep::flush();
    EXPECT_TRUE(AudioKeep::exists(name));
    EXPECT_EQ(AudioKeep::url(*name), platform::Paths::home() + "/.murmelo/recordings/" + *name);
    EXPECT_EQ(platform::Files::mode(AudioKeep::dir()), mode_t(0700));
    EXPECT_TRUE(platform::BackupExclusion::isExcluded(AudioKeep::dir()));
    EXPECT_EQ(AudioKeep::count(), 1);
    EXPECT_FALSE(AudioKeep::save(std::vector<float>(3199, 0.2f)).has_value()) << "under 0.2 s is not kept";
    // Zero days turns keeping off. forgetAll then returns 1 because the refused short save wrote
    // nothing.
    Prefs::setKeepRecordingsDays(0);
    EXPECT_FALSE(AudioKeep::on());
    EXPECT_EQ(AudioKeep::forgetAll(), 1);
}

TEST_F(KeepTest, WithoutAnEncoderTheNameComesBackButNoFile) {
    AudioKeep::setEncoder(nullptr);
    // 4000 samples is 0.25 s, above the floor, so the only reason no file appears is the missing
    // encoder.
    const auto name = AudioKeep::save(std::vector<float>(4000, 0.2f), std::nullopt, true);
    ASSERT_TRUE(name.has_value());
    EXPECT_FALSE(AudioKeep::exists(name));
}

TEST_F(KeepTest, PurgeJudgesByModificationDateStrictly) {
    const std::string dir = AudioKeep::dir();
    platform::Files::makeDirs(dir, 0700);
    const double now = 1'800'000'000;
    // Writes a one-byte file and backdates its modification time to now - age, so purge sees an
    // exact age.
    auto put = [&](const std::string& n, double age) {
        const std::string p = platform::Paths::join(dir, n);
        platform::Files::atomicWrite(p, "x");
        platform::Files::setModificationTime(p, now - age);
    };
    put("exactly.flac", 7 * 86400.0);
    put("older.flac", 7 * 86400.0 + 1);
    put("2020-01-01T00-00-00-000.flac", 60);  // the name's date does not count
    put("old.FLAC", 30 * 86400.0);             // not exactly "flac"
    put(".hidden.flac", 30 * 86400.0);
    // Only ages strictly over 7 days go. That is older.flac plus .hidden.flac, hence 2.
    // exactly.flac survives at exactly 7 days, the old-dated name survives because its time is
    // recent, and old.FLAC survives because the suffix match is case-sensitive.
    EXPECT_EQ(AudioKeep::purge(7, now), 2);
    EXPECT_TRUE(platform::Files::exists(platform::Paths::join(dir, "exactly.flac")));
    EXPECT_TRUE(platform::Files::exists(platform::Paths::join(dir, "old.FLAC")));
    EXPECT_FALSE(platform::Files::exists(platform::Paths::join(dir, ".hidden.flac")));
    // A folder that does not exist purges nothing and reports 0.
    EXPECT_EQ(AudioKeep::purge(7, now, std::string("/nonexistent-folder")), 0);
}

TEST_F(KeepTest, ExistsRefusesPaths) {
    platform::Files::makeDirs(AudioKeep::dir(), 0700);
    platform::Files::atomicWrite(platform::Paths::join(platform::Paths::home(), ".murmelo/history.jsonl"), "{}");
    // The file exists one level up, so a false result shows exists takes bare names and refuses a
    // path that climbs out of the folder.
    EXPECT_FALSE(AudioKeep::exists(std::string("../history.jsonl")));
    EXPECT_FALSE(AudioKeep::exists(std::string("")));
    EXPECT_FALSE(AudioKeep::exists(std::nullopt));
}

TEST_F(KeepTest, TheEncoderGetsTheTemporaryFolderTheSaverHad) {
    // The save's job waits on the queue until the saving thread has moved TMPDIR on (as the next test's
    // fresh home does): the job still writes its scratch file where the saver's TMPDIR pointed.
    Prefs::setKeepRecordingsDays(3);
    const std::string before = platform::Paths::temporaryDirectory();
    const std::string after = platform::Paths::join(platform::Paths::home(), "later-tmp");
    platform::Files::makeDirs(after, 0700);
    // moved is fulfilled only after TMPDIR has changed. The encoder blocks on it, then reports the
    // scratch folder it was given through given.
    auto moved = std::make_shared<std::promise<void>>();
    auto given = std::make_shared<std::promise<std::string>>();
    std::shared_future<void> movedNow = moved->get_future().share();
    AudioKeep::setEncoder([movedNow, given](const std::vector<float>& samples, const std::string& scratch) {
        movedNow.wait();
        given->set_value(scratch);
        return CloudSpeech::flac16In(samples, scratch);
    });
    auto seen = given->get_future();
    const auto name = AudioKeep::save(std::vector<float>(3200, 0.2f));
    ASSERT_TRUE(name.has_value());
    // TMPDIR is kept so it can be restored after flush; setting it back before flush could let the
    // job run before the move.
    const std::string saved = std::getenv("TMPDIR");
    setenv("TMPDIR", after.c_str(), 1);
    moved->set_value();
    AudioKeep::flush();
    setenv("TMPDIR", saved.c_str(), 1);
    // The scratch folder is the one in force when save was called, not the changed one.
    EXPECT_EQ(seen.get(), before);
    EXPECT_TRUE(AudioKeep::exists(name));
}
