/*
 * Keeps recordings as FLAC files in a per-user folder and deletes them once they are older than a
 * number of days. `save` names a take by its time and hands the work to one serial queue, either
 * waiting or not. On that queue `write` makes the folder owner-only and excluded from backups,
 * runs the installed encoder, writes the file atomically, records the outcome and purges at most
 * once an hour. The encoder and the test overrides of folder and days share one mutex; `selftest`
 * sets those overrides and restores them.
 */
#include "input/AudioKeep.h"

#include "core/Prefs.h"
#include "input/AudioUsage.h"
#include "platform/AudioFile.h"
#include "platform/BackupExclusion.h"
#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/SerialQueue.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <limits>
#include <mutex>

namespace murmelo::AudioKeep {
namespace {

// Guards `gEncoder`, `gTestDir` and `gTestDays`; `gLastPurge` is left outside it.
std::mutex gMutex;
Encoder gEncoder;
std::optional<std::string> gTestDir;
std::optional<int64_t> gTestDays;
// Starts at minus infinity so the first write after launch always purges.
double gLastPurge = -std::numeric_limits<double>::infinity();  // only touched on the queue

platform::SerialQueue& queue() {
    static platform::SerialQueue q("com.norvane.murmelo.audiokeep");
    return q;
}

// Returns a copy taken under the lock, so the encoder itself runs without holding the mutex.
Encoder encoder() {
    std::lock_guard<std::mutex> g(gMutex);
    return gEncoder;
}

// At least one character must precede ".flac", so a file named only ".flac" is not counted.
bool endsWithFlac(const std::string& n) { return n.size() > 5 && n.compare(n.size() - 5, 5, ".flac") == 0; }

// The path extension: the text after the last dot of the last component (none for a leading dot only).
std::string extension(const std::string& n) {
    // Example: "a.b.flac" gives "flac", while ".flac" gives nothing.
    const size_t dot = n.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    return n.substr(dot + 1);
}

// The mode is set even after `makeDirs`, so the folder ends up 0700 whatever it held before. A
// missing encoder, or one that returns no bytes, is recorded as "recording.unsaved", just like a
// failed write.
void write(const std::vector<float>& samples, const std::string& folder, const std::string& fileName, int64_t keepDays,
           const std::string& scratch) {
    platform::Files::makeDirs(folder, 0700);
    platform::Files::setMode(folder, 0700);
    platform::BackupExclusion::set(folder, true);
    const Encoder enc = encoder();
    const auto bytes = enc ? enc(samples, scratch) : std::nullopt;
    if (!bytes) {
        AudioUsage::record("recording.unsaved");
    } else {
        const std::string data(bytes->begin(), bytes->end());
        const bool ok = platform::Files::atomicWrite(platform::Paths::join(folder, fileName), data, 0600);
        AudioUsage::record(ok ? "recording.kept" : "recording.unsaved");
    }
    const double now = platform::Clock::now();
    // Seconds, the same unit `purge` uses with 86400 per day; the purge uses the days captured
    // when the take was saved.
    if (now - gLastPurge > 3600) {
        gLastPurge = now;
        purge(keepDays, now, folder);
    }
}

}  // namespace

void setEncoder(Encoder e) {
    std::lock_guard<std::mutex> g(gMutex);
    gEncoder = std::move(e);
}

void setTestDir(std::optional<std::string> d) {
    std::lock_guard<std::mutex> g(gMutex);
    gTestDir = std::move(d);
}
void setTestDays(std::optional<int64_t> d) {
    std::lock_guard<std::mutex> g(gMutex);
    gTestDays = d;
}
std::optional<std::string> testDir() {
    std::lock_guard<std::mutex> g(gMutex);
    return gTestDir;
}
std::optional<int64_t> testDays() {
    std::lock_guard<std::mutex> g(gMutex);
    return gTestDays;
}

std::string dir() {
    if (auto d = testDir()) return *d;
    return platform::Paths::expandTilde("~/.murmelo/recordings");
}

// A test override wins over the stored preference.
int64_t days() {
    if (auto d = testDays()) return *d;
    return Prefs::keepRecordingsDays();
}

bool on() { return days() > 0; }

// Example: 1.003 s times 1000 may come out as 1002.9999…, and the 1e-6 lifts it to 1003. For a
// negative time, -1 ms gives secs -1 and milli 999, so the milliseconds stay in 0..999. The time
// is local and the clock uses hyphens instead of colons.
std::string name(double date) {
    // Whole milliseconds first, so 02.003 never prints as 02.002 through binary rounding.
    const long long ms = (long long)std::floor(date * 1000.0 + 1e-6);
    const time_t secs = time_t(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    const int milli = int(ms - (long long)secs * 1000);
    std::tm tm{};
    localtime_r(&secs, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d-%02d-%02d-%03d.flac", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, milli);
    return buf;
}

std::string url(const std::string& n) { return platform::Paths::join(dir(), n); }

// A name containing "/" is refused, so "../history.jsonl" cannot reach outside the folder; only a
// regular file counts.
bool exists(const std::optional<std::string>& n) {
    if (!n || n->empty() || n->find('/') != std::string::npos) return false;
    return platform::Files::isRegularFile(url(*n));
}

// Returns nothing when keeping is off or the take is shorter than `minSamples`. Otherwise it
// returns the file name at once, which for an async save is before the file is written.
std::optional<std::string> save(const std::vector<float>& samples, std::optional<double> at, bool sync) {
    const int64_t keepDays = days();
    if (keepDays < 1 || samples.size() < minSamples) return std::nullopt;
    const std::string fileName = name(at.value_or(platform::Clock::now()));
    const std::string folder = dir();
    // The temporary folder is read here, not on the queue: the environment it comes from is this
    // thread's to change.
    const std::string scratch = platform::Paths::temporaryDirectory();
    // Captures copies of the samples and strings, so the job holds nothing from the caller.
    auto job = [samples, folder, fileName, keepDays, scratch] { write(samples, folder, fileName, keepDays, scratch); };
    if (sync) queue().sync(job);
    else queue().async(job);
    return fileName;
}

// Each missing argument falls back to the current days, the clock or `dir()`, and a folder that is
// not there deletes nothing. A file whose modification time cannot be read counts as infinitely
// old and goes, and days below 1 delete every ".flac" file. Example with 7 days (604800 s): a take
// aged 8 days (691200 s) is deleted and one aged 1 day stays.
int purge(std::optional<int64_t> daysArg, std::optional<double> nowArg, std::optional<std::string> in) {
    const int64_t keepDays = daysArg ? *daysArg : days();
    const std::string folder = in ? *in : dir();
    const double now = nowArg.value_or(platform::Clock::now());
    if (!platform::Files::isDirectory(folder)) return 0;
    int deleted = 0;
    for (const auto& entry : platform::Files::list(folder)) {
        if (extension(entry) != "flac") continue;
        const std::string path = platform::Paths::join(folder, entry);
        const double modified = platform::Files::modificationTime(path).value_or(-std::numeric_limits<double>::infinity());
        if (keepDays < 1 || now - modified > double(keepDays) * 86400.0) {
            if (platform::Files::remove(path)) ++deleted;
        }
    }
    return deleted;
}

// Waits for the queued writes to finish.
void flush() { queue().flush(); }

// Zero days makes `purge` delete every ".flac" file in the folder.
int forgetAll() { return purge(0, platform::Clock::now(), dir()); }

// Counts by `endsWithFlac`, while `purge` selects by `extension`.
int count() {
    int n = 0;
    for (const auto& entry : platform::Files::list(dir()))
        if (endsWithFlac(entry)) ++n;
    return n;
}

// Points the folder at a fresh UUID-named directory and the days at 7, keeping the old overrides
// to restore at the end. The take is one second of a 440 Hz sine at 16 kHz with amplitude 0.3. It
// is saved synchronously, so the file exists by the time it is checked.
bool selftest() {
    std::vector<std::string> failures;
    auto fail = [&](const std::string& check, const std::string& detail) { failures.push_back(check + ": " + detail); };
    const auto oldDir = testDir();
    const auto oldDays = testDays();
    const std::string scratch =
        platform::Paths::join(platform::Paths::temporaryDirectory(), "murmelo-audiokeep-" + platform::Crypto::uuidString());
    setTestDir(scratch);
    setTestDays(7);

    std::vector<float> second(16000);
    for (size_t i = 0; i < second.size(); ++i) second[i] = 0.3f * float(std::sin(2 * M_PI * 440.0 * double(i) / 16000.0));
    const auto kept = save(second, platform::Clock::now(), true);
    if (!kept || !exists(kept)) {
        fail("kept", "a one-second take was not kept");
    } else {
        const auto bytes = platform::Files::read(url(*kept)).value_or("");
        if (bytes.compare(0, 4, "fLaC") != 0) fail("flac", "the file does not begin with fLaC");
        if (platform::Files::mode(url(*kept)) != mode_t(0600)) fail("owner-only", "the file is not 0600");
        if (platform::Files::mode(scratch) != mode_t(0700)) fail("owner-only", "the folder is not 0700");
        if (!platform::BackupExclusion::isExcluded(scratch)) fail("backup", "the folder is not excluded from backups");
        const auto decoded = platform::AudioFileReader::read(url(*kept));
        const long long n = decoded && !decoded->frames.empty() ? (long long)decoded->frames[0].size() : -1;
        if (!decoded || decoded->sampleRate != 16000 || std::llabs(n - 16000) > 1599)
            fail("read back", "decoded " + std::to_string(n) + " samples, want 16000 within 1599");
    }
    // Decoys: a short take, a name that is a path, a file that is not a recording.
    if (save(std::vector<float>(500, 0.1f), std::nullopt, true)) fail("decoy short take", "500 samples were kept");
    // A real file sits next to the scratch folder, so "../history.jsonl" would name an existing
    // file if the path were followed; it is removed again right after.
    platform::Files::atomicWrite(platform::Paths::join(platform::Paths::parent(scratch), "history.jsonl"), "{}\n", 0600);
    if (exists(std::string("../history.jsonl")) || exists(std::string()) || exists(std::nullopt))
        fail("decoy path", "a path or an empty name counted as a recording");
    platform::Files::remove(platform::Paths::join(platform::Paths::parent(scratch), "history.jsonl"));
    // A non-FLAC file that purging and `forgetAll` must both leave in place.
    const std::string notes = platform::Paths::join(scratch, "notes.txt");
    platform::Files::atomicWrite(notes, "keep me", 0600);

    // Retention: an 8-day-old take goes, a 1-day-old one stays.
    platform::Files::remove(url(kept.value_or("none")));
    const double now = platform::Clock::now();
    // The names are arbitrary; only the modification times set below decide what `purge` deletes.
    const std::string old8 = url("2026-01-01T00-00-00-000.flac"), old1 = url("2026-01-08T00-00-00-000.flac");
    platform::Files::atomicWrite(old8, "fLaC-old", 0600);
    platform::Files::atomicWrite(old1, "fLaC-new", 0600);
    platform::Files::setModificationTime(old8, now - 8 * 86400.0);
    platform::Files::setModificationTime(old1, now - 1 * 86400.0);
    const int deleted = purge(7, now, scratch);
    if (deleted != 1 || platform::Files::exists(old8) || !platform::Files::exists(old1))
        fail("retention", "purge deleted " + std::to_string(deleted) + ", want only the 8-day take");

    // Off: nothing new is kept and everything goes.
    setTestDays(0);
    // With days at 0, `save` refuses before anything is queued.
    if (save(second, std::nullopt, true)) fail("off", "a take was kept with 0 days");
    forgetAll();
    if (count() != 0) fail("off", std::to_string(count()) + " recordings left after deleting all");
    if (!platform::Files::exists(notes)) fail("decoy other file", "a file that is not a recording was deleted");

    // Backup exclusion is undone before the tree is removed, and then both overrides are restored
    // to their earlier values.
    platform::BackupExclusion::set(scratch, false);
    platform::Files::removeTree(scratch);
    setTestDir(oldDir);
    setTestDays(oldDays);
    for (const auto& f : failures) std::cout << "FAIL audiokeep/" << f << std::endl;
    if (failures.empty())
        std::cout << "audiokeep selftest OK (kept as owner-only FLAC, read back whole, 8-day take deleted, off deletes "
                     "all, 3 decoys caught)"
                  << std::endl;
    return failures.empty();
}

}  // namespace murmelo::AudioKeep
