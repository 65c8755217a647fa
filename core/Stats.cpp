/*
 * Counts named usage events into a JSON store on disk. record checks each id against the fixed
 * list and hands the work to a serial queue, where apply reads the current file, bumps the count,
 * last-used time and totals, and writes the file back atomically, one full read-modify-write per
 * event. Which file is used is decided only when the queued work runs, from a harness path kept
 * under a shared mutex, so setHarnessFile also affects events already queued. encode and decode
 * define the file format; decode rejects a store with any bad entry, which makes an update copy
 * the file aside and start from zero. summary only reads, while selftest records two events into a
 * scratch file and then removes it.
 */
#include "core/Stats.h"
#include "core/NumberText.h"

#include "core/IsoJson.h"

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/ProcessInfo.h"
#include "platform/SerialQueue.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <cstdio>
#include <iostream>
#include <mutex>

namespace murmelo {
namespace {

using nlohmann::json;

// The fixed list of accepted event ids, grouped by their first word.
const char* const kKnownIds[] = {
        // typeassist
        "typeassist.fixed", "typeassist.offered", "typeassist.used", "typeassist.putback",
        "typeassist.recalled", "typeassist.copied", "typeassist.asked",
        // dictation
        "dictation.started", "dictation.cancelled", "dictation.cancelled.escape", "dictation.completed",
        "dictation.empty", "dictation.tooQuiet", "dictation.error", "dictation.quickPolish",
        "dictation.learnedFix",
        // draft
        "draft.started", "draft.typed", "draft.canceled", "draft.reverted",
        // refine
        "refine.early", "refine.rank.whisper", "refine.rank.apple", "refine.applied", "refine.kept",
        "refine.unanswered", "refine.on", "refine.instant", "refine.instant.on", "refine.instant.off",
        "refine.namecheck.fallback", "refine.off", "refine.cloud", "refine.cloud.studio",
        "refine.cloud.studio.missed", "refine.cloud.failed", "refine.cloud.flac.refused", "refine.cloud.capped",
        "refine.cloud.fellback", "refine.cloud.err.auth", "refine.cloud.err.quota", "refine.cloud.err.rate",
        "refine.cloud.err.rejected", "refine.cloud.err.server", "refine.cloud.err.timeout",
        "refine.cloud.err.transport", "refine.cloud.err.badRequest", "refine.cloud.err.offline",
        "refine.cloud.err.unreadable", "refine.cloud.paused", "refine.cloud.resumed", "refine.namecheck",
        "refine.namecheck.held", "refine.namecheck.capped", "refine.namecheck.unhealthy",
        "refine.namecheck.failed", "refine.namecheck.won", "refine.namecheck.local.won",
        "refine.namecheck.err.auth", "refine.namecheck.err.quota", "refine.namecheck.err.rate",
        "refine.namecheck.err.rejected", "refine.namecheck.err.server", "refine.namecheck.err.timeout",
        "refine.namecheck.err.transport", "refine.namecheck.err.badRequest", "refine.namecheck.err.offline",
        "refine.namecheck.err.unreadable",
        // finish
        "finish.deadline.pass", "finish.deadline.cleanup",
        // dictionary
        "dictionary.synced", "dictionary.edited", "dictionary.imported", "dictionary.applied",
        // hud
        "hud.confirm", "hud.moved", "hud.collapse", "hud.resize.refused", "hud.expand", "hud.resized",
        "hud.cancel.undone", "hud.cancel.dismissed", "hud.history.opened", "hud.history.copy",
        "hud.history.insert",
        // automation
        "automation.start", "automation.stop", "automation.stop.return",
        // meeting
        "meeting.started", "meeting.completed", "meeting.snapshot", "meeting.snapshotRemoved",
        // mic
        "mic.silent.warned", "mic.silent.recovered", "mic.silent.switched",
        // injection
        "injection.typed", "injection.pasted", "injection.ternwick.pasted", "injection.ternwick.protected",
        // hotkey
        "hotkey.remote.ignored", "hotkey.changed",
        // trigger
        "trigger.mode.changed",
        // instant
        "instant.typed", "instant.same", "instant.swapped", "instant.swapped.set", "instant.swapped.typed",
        "instant.moved", "instant.touched", "instant.undo.offered", "instant.undo.used", "instant.undo.missed",
        "instant.unseen", "instant.untracked", "instant.untouched", "instant.unknown", "instant.on",
        "instant.off",
        // voicegate
        "voicegate.offered", "voicegate.piece", "voicegate.take", "voicegate.on", "voicegate.off",
        // recording
        "recording.kept", "recording.unsaved",
        // rehear
        "rehear.queued", "rehear.asked", "rehear.nofile", "rehear.unanswered", "rehear.kept", "rehear.same",
        "rehear.edit.kept", "rehear.better",
        // history
        "history.rehear", "history.copied", "history.searched", "history.forgotten", "history.original.shown",
        "history.original.copied", "history.reprocessed",
        // live
        "live.typed", "live.rewrote", "live.none", "live.stopped", "live.reformatted", "live.retracted",
        "live.kept", "live.recovered", "live.on", "live.off",
        // studiofirst
        "studiofirst.started", "studiofirst.heard", "studiofirst.missed", "studiofirst.typed",
        "studiofirst.late", "studiofirst.gaveup", "studiofirst.kept", "studiofirst.stretch",
        "studiofirst.streamed", "studiofirst.refused", "studiofirst.stream.failed", "studiofirst.ahead",
        "studiofirst.ahead.gatelate", "studiofirst.declined", "studiofirst.settled",
        // zidorkey
        "dezaduza.murmelo", "dezaduza.zidor", "dezaduza.schedule.murmelo", "dezaduza.schedule.zidor",
        // insert
        "insert.held.newer-take", "insert.held.app", "insert.held.field", "insert.held.typed",
        // engine
        "engine.ondevice", "engine.cloud", "engine.automatic",
        // cleanup
        "cleanup.rules", "cleanup.local.applied", "cleanup.local.declined", "cleanup.local.on",
        "cleanup.local.off", "cleanup.medium.applied", "cleanup.medium.declined", "cleanup.polished.applied",
        "cleanup.polished.skipped", "cleanup.polished.declined", "cleanup.polished.failed",
        "cleanup.polished.capped",
        // wizard
        "wizard.shown", "wizard.completed",
        // ready
        "ready.shown",
        // settings
        "settings.opened", "settings.updates.check",
        // namecheck
        "namecheck.on", "namecheck.off",
        // model
        "model.installed",
        // recovery
        "recovery.shown", "recovery.copied", "recovery.dismissed",
        // solo
        "solo.reclaimed",
        // polish
        "polish.cloud.applied", "polish.cloud.declined", "polish.auto.applied", "polish.auto.declined",
        "polish.auto.late", "polish.offered", "polish.undo.used", "polish.undo.missed", "polish.changes.opened",
        "polish.changes.kept", "polish.tighten.offered", "polish.tighten.used", "polish.tighten.applied",
        "polish.tighten.declined", "polish.tighten.dropped", "polish.tighten.missed", "polish.tighten.undone",
        "polish.level.changed", "polish.suggest.taken",
        // style
        "style.changed",
        // transform
        "transform.applied", "transform.declined", "transform.edited",
};

// Guards the harness path and the swept flag, which are used both from callers' threads and from
// the queue.
std::mutex& stateMutex() {
    static std::mutex m;
    return m;
}
std::optional<std::string>& harness() {
    static std::optional<std::string> h;
    return h;
}
// Set by the first save of the process, so the folder sweep runs once; resetSweepForTests clears
// it.
bool& swept() {
    static bool s = false;
    return s;
}

platform::SerialQueue& queue() {
    // What the queued work uses is made before the queue, so it outlives the queue at exit, when the
    // queue's last events are still written.
    static const bool ready = [] {
        stateMutex();
        harness();
        swept();
        platform::Clock::now();
        platform::Files::shouldFail({}, platform::Files::Op::read);
        return true;
    }();
    (void)ready;
    static platform::SerialQueue q("murmelo.stats");
    return q;
}

// What reading the current file gave: a store to build on, or a file that must not be written over.
struct Loaded {
    Stats::Store store;
    bool writable = true;
};

// Read the file for an update. An undecodable file is copied aside first (and kept whole when even
// that fails); a file that exists but cannot be read is never written over.
Loaded loadForUpdate(const std::string& path) {
    Loaded out;
    auto raw = platform::Files::read(path);
    if (!raw) {
        // A missing file gives an empty, writable store. A file that exists but could not be read
        // is left alone, and the event is dropped.
        out.writable = !platform::Files::exists(path);
        return out;
    }
    if (auto s = Stats::decode(*raw)) {
        out.store = *s;
        return out;
    }
    // The store stays empty, so the update starts from zero. If the copy fails, writable is false
    // and the original is kept.
    out.writable = platform::Files::copyAside(path, ".unreadable-", platform::Clock::now()).has_value();
    return out;
}

// Any failure gives an empty store, and nothing is copied or written, so reports and the self-test
// leave the file as it is.
Stats::Store loadForReading(const std::string& path) {
    auto raw = platform::Files::read(path);
    if (!raw) return {};
    return Stats::decode(*raw).value_or(Stats::Store{});
}

// Remove what interrupted atomic writes of the stats file left beside it (".stats.json.<id>.tmp")
// once they are an hour old. Errors are ignored.
void sweepStrays(const std::string& folder, double now) {
    const std::string prefix = ".stats.json.";
    const std::string suffix = ".tmp";
    for (const auto& name : platform::Files::list(folder)) {
        // Names must start with the prefix, end with the suffix and be long enough for both;
        // ".stats.json.tmp" itself qualifies.
        if (name.rfind(prefix, 0) != 0 || name.size() < prefix.size() + suffix.size() ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string p = platform::Paths::join(folder, name);
        auto modified = platform::Files::modificationTime(p);
        if (!modified) continue;  // unknown age: kept
        // With strayFileAge at 3600 and now at 10000, a file modified at 6000 is removed and one
        // modified at 7000 is kept.
        if (*modified < now - Stats::strayFileAge) platform::Files::remove(p);
    }
}

// The flag is checked and set under the mutex, but the sweep runs outside it, so harness lookups
// don't wait on the folder listing.
void save(const std::string& path, const Stats::Store& s) {
    bool sweepNow = false;
    {
        std::lock_guard<std::mutex> g(stateMutex());
        sweepNow = !swept();
        swept() = true;
    }
    if (sweepNow) sweepStrays(platform::Paths::parent(path), platform::Clock::now());
    // Mode 0600 makes the file readable and writable by its owner only.
    platform::Files::atomicWrite(path, Stats::encode(s), 0600);  // a failed write loses this event only
}

// Runs only on the stats queue, so within this process two updates never interleave between their
// read and write.
void apply(const std::string& id, double seconds, int64_t characters) {
    const std::string path = Stats::currentFile();
    Loaded l = loadForUpdate(path);
    if (!l.writable) return;
    Stats::Store& s = l.store;
    const double now = platform::Clock::now();
    // firstRun is set by the first event saved into a store without one. That includes the fresh
    // store that follows an undecodable file.
    if (!s.firstRun) s.firstRun = now;
    // Counts stop at the largest integer rather than wrap into negative numbers.
    s.counts[id] = NumberText::saturatingAdd(s.counts[id], 1);
    s.lastUsed[id] = now;
    // A NaN, infinite, zero or negative duration adds nothing, and a non-positive character count
    // is likewise ignored.
    if (std::isfinite(seconds) && seconds > 0) s.secondsDictated += seconds;
    if (characters > 0) s.charactersDelivered = NumberText::saturatingAdd(s.charactersDelivered, characters);
    save(path, s);
}

}  // namespace

const std::set<std::string>& Stats::known() {
    // Built once from the array on first use; a duplicated id would collapse to one entry.
    static const std::set<std::string> k(std::begin(kKnownIds), std::end(kKnownIds));
    return k;
}

// The id is copied into an owned string because the view may not outlive the call. An unknown id
// returns before queuing, so its seconds and characters leave no trace.
void Stats::record(std::string_view id, double seconds, int64_t characters) {
    if (!known().count(std::string(id))) return;  // dropped with its values
    queue().async([id = std::string(id), seconds, characters] { apply(id, seconds, characters); });
}

// args[0] is the program path and is skipped. Single-dash launch flags such as "-psn_0_123" do not
// mark a harness.
bool Stats::isHarness(const std::vector<std::string>& args) {
    for (size_t i = 1; i < args.size(); ++i)
        if (args[i].rfind("--", 0) == 0) return true;
    return false;
}

// The process id in the name keeps concurrent harness runs in separate files.
void Stats::isolateIfHarness(const std::vector<std::string>& args) {
    if (!isHarness(args)) return;
    setHarnessFile(platform::Paths::join(platform::Paths::temporaryDirectory(),
                                         "murmelo-stats-harness-" +
                                             std::to_string(platform::ProcessInfo::processIdentifier()) + ".json"));
}

void Stats::isolateIfHarness() { isolateIfHarness(platform::ProcessInfo::arguments()); }

// Calls ensureMurmeloDir on every use, so the folder is created when it is missing.
std::string Stats::realFile() {
    return platform::Paths::join(platform::Paths::ensureMurmeloDir(), "stats.json");
}

// The path is resolved at each call, and apply calls this when it runs, so the harness setting in
// force at that moment decides the file.
std::string Stats::currentFile() {
    if (auto h = harnessFile()) return *h;
    return realFile();
}

std::optional<std::string> Stats::harnessFile() {
    std::lock_guard<std::mutex> g(stateMutex());
    return harness();
}

void Stats::setHarnessFile(std::optional<std::string> path) {
    std::lock_guard<std::mutex> g(stateMutex());
    harness() = std::move(path);
}

// Does nothing without a harness path, or when that path equals the real file, so the real
// counters are never removed. The queue is drained first, so events queued so far land before the
// file is removed.
void Stats::endHarness() {
    const auto h = harnessFile();
    if (!h || *h == realFile()) return;
    waitForQueue();
    platform::Files::remove(*h);
}

void Stats::waitForQueue() {
    // An empty task added with sync returns once it has run, which is after the work queued before
    // it.
    queue().sync([] {});
}

void Stats::resetSweepForTests() {
    std::lock_guard<std::mutex> g(stateMutex());
    swept() = false;
}

// counts and lastUsed are written even when empty, because decode requires both keys. firstRun is
// left out when unset, and times go through IsoJson::dateValue.
std::string Stats::encode(const Store& s) {
    json j;
    j["counts"] = json::object();
    for (const auto& [id, n] : s.counts) j["counts"][id] = n;
    j["lastUsed"] = json::object();
    for (const auto& [id, t] : s.lastUsed) j["lastUsed"][id] = IsoJson::dateValue(t);
    j["secondsDictated"] = s.secondsDictated;
    j["charactersDelivered"] = s.charactersDelivered;
    if (s.firstRun) j["firstRun"] = IsoJson::dateValue(*s.firstRun);
    return IsoJson::encode(j, true);
}

// Requires an object with all four keys. A single bad count, date or total rejects the whole text
// rather than keeping part of it.
std::optional<Stats::Store> Stats::decode(std::string_view text) {
    auto j = IsoJson::decode(text);
    if (!j || !j->is_object()) return std::nullopt;
    const json& o = *j;
    auto has = [&](const char* k) { return o.contains(k); };
    if (!has("counts") || !has("lastUsed") || !has("secondsDictated") || !has("charactersDelivered"))
        return std::nullopt;
    Store s;
    if (!o["counts"].is_object() || !o["lastUsed"].is_object()) return std::nullopt;
    // A count or total that is negative or beyond a 64-bit integer cannot have been written by us.
    auto count = [](const json& n) -> std::optional<int64_t> {
        if (n.is_number_unsigned()) {
            if (n.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())) return std::nullopt;
            return int64_t(n.get<uint64_t>());
        }
        if (!n.is_number_integer() || n.get<int64_t>() < 0) return std::nullopt;
        return n.get<int64_t>();
    };
    for (const auto& [id, n] : o["counts"].items()) {
        const auto c = count(n);
        if (!c) return std::nullopt;
        s.counts[id] = *c;
    }
    for (const auto& [id, t] : o["lastUsed"].items()) {
        auto d = IsoJson::dateFrom(t);
        if (!d) return std::nullopt;
        s.lastUsed[id] = *d;
    }
    // Any JSON number is accepted here, integer or not, and read as double; infinite or negative
    // values fail just below.
    if (!o["secondsDictated"].is_number()) return std::nullopt;
    const auto characters = count(o["charactersDelivered"]);
    s.secondsDictated = o["secondsDictated"].get<double>();
    if (!characters || !std::isfinite(s.secondsDictated) || s.secondsDictated < 0) return std::nullopt;
    s.charactersDelivered = *characters;
    // firstRun may be absent or null, and both give none. Any other value must be a valid date.
    if (o.contains("firstRun") && !o["firstRun"].is_null()) {
        auto d = IsoJson::dateFrom(o["firstRun"]);
        if (!d) return std::nullopt;
        s.firstRun = *d;
    }
    return s;
}

std::string Stats::summary(const std::optional<std::string>& file) {
    // Reading never creates or repairs the file, so a missing or undecodable file shows as zeros.
    const std::string path = file ? *file : currentFile();
    const Store s = loadForReading(path);
    // One decimal with a point, whatever the process locale says, however large.
    const std::string minutes = NumberText::fixed(s.secondsDictated / 60.0, 1);
    std::string out = path;
    out += "\n  minutes dictated: ";
    out += minutes;
    // Lines for ids follow the totals, and the last id line has no trailing newline. With no
    // counts, the text ends with the newline after the totals.
    out += "\n  characters delivered: " + std::to_string(s.charactersDelivered) + "\n";
    bool first = true;
    for (const auto& [id, n] : s.counts) {  // the map keeps ids in ascending order
        if (!first) out += "\n";
        first = false;
        out += "  " + id + ": " + std::to_string(n);
    }
    return out;
}

bool Stats::selftest() { return selftest(platform::ProcessInfo::arguments()); }

// Runs against the live process state. The harness setting found at the start is restored at the
// end.
bool Stats::selftest(const std::vector<std::string>& processArguments) {
    bool ok = true;
    auto fail = [&](const std::string& line) {
        std::cout << line << "\n";
        ok = false;
    };

    // 1-2. What counts as a harness run.
    const bool bare1 = isHarness({"/Applications/Murmelo.app/Contents/MacOS/Murmelo"});
    // A bare launch may carry single-dash system flags, and these must not read as a harness.
    const bool bare2 = isHarness({"Murmelo", "-psn_0_123", "-NSDocumentRevisionsDebugMode", "YES"});
    if (bare1 || bare2) fail("FAIL stats/harness-control: a bare launch read as a harness, so real use would go uncounted");
    const bool h1 = isHarness({"Murmelo", "--selftest"});
    const bool h2 = isHarness({"Murmelo", "--recovery-render", "/tmp/x"});
    if (!h1 || !h2) fail("FAIL stats/harness-decoy: a build harness read as real use");

    // 3. The person's file as it is now.
    const std::string real = realFile();
    // Snapshots the real file's content and existence for the comparison at the end.
    const auto realBefore = platform::Files::read(real);
    const bool realExisted = platform::Files::exists(real);

    // 4-5. This run must count into its own scratch file.
    const auto harnessAtStart = harnessFile();
    // When nothing isolated the process, the test isolates itself with synthetic harness
    // arguments. It first reports a failure if this process's own arguments mark it as a harness.
    if (!harnessAtStart) {
        if (isHarness(processArguments))
            fail("FAIL stats/harness-wired: the entry point did not isolate this harness process");
        isolateIfHarness({"Murmelo", "--selftest"});
    }
    if (currentFile() == real) fail("FAIL stats/harness-isolation: the selftest would write the person's counters");

    // 6. An unknown id is dropped with its payload; a known one counts.
    if (currentFile() != real) {
        const Store before = loadForReading(currentFile());
        // The unknown id's 999 characters must leave charactersDelivered unchanged, while the
        // known event adds exactly 10.
        record("this.is.not.a.known.event", 0, 999);
        record("dictation.completed", 1, 10);
        // Both records only queue work; waiting makes the read below see the saved file.
        waitForQueue();
        const Store after = loadForReading(currentFile());
        if (after.counts.count("this.is.not.a.known.event")) fail("FAIL stats: an unknown event id was written");
        auto countOf = [](const Store& s) {
            auto it = s.counts.find("dictation.completed");
            return it == s.counts.end() ? int64_t{0} : it->second;
        };
        if (countOf(after) != countOf(before) + 1) fail("FAIL stats: a known event was not recorded");
        if (after.charactersDelivered != before.charactersDelivered + 10)
            fail("FAIL stats: the unknown event's payload leaked into the totals");
    }

    // 7. The person's file did not change.
    if (platform::Files::exists(real) != realExisted || platform::Files::read(real) != realBefore)
        fail("FAIL stats/real-file-untouched: a harness changed ~/.murmelo/stats.json");

    std::cout << (ok ? "PASS stats: unknown id dropped with its payload, known id recorded, harness kept off the real counters"
                     : "FAIL stats")
              << "\n";

    // 9. Leave no scratch file behind. Later checks of the same run may record again; the entry point
    //    removes the file once more when the run ends.
    if (auto h = harnessFile(); h && *h != real) platform::Files::remove(*h);
    // Clears the harness only if this test set it, leaving one set by the entry point in place.
    if (!harnessAtStart) setHarnessFile(std::nullopt);
    return ok;
}

}  // namespace murmelo
