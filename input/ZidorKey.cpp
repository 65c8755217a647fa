/*
 * Moves one keyboard chord between this app and another app that keeps its shortcuts in a JSON
 * settings file under prefs.user.shortcuts. A Move object carries each move through its
 * asynchronous steps. It reads the file and saves or restores the chord's action in this app's
 * defaults. Where the file must change, it quits the other app, rewrites the file, relaunches the
 * app in the background if it was running and reports an Outcome. period and scheduledMove split
 * each day into a morning for this app and an afternoon for the other. environment() can point the
 * file, the defaults suite and the sync wait elsewhere; the self-test does this to run both moves
 * on scratch copies.
 */
#include "input/ZidorKey.h"
#include "platform/JsonText.h"

#include "core/Stats.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/RunningApps.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <unistd.h>
#include <vector>
#include <iostream>
#include <memory>

namespace murmelo::ZidorKey {

// A replaceable hook for counting moves; the self-test swaps in a recorder and restores the
// original afterwards.
std::function<void(const std::string&)> recordUsage = [](const std::string& id) { Stats::record(id); };

// A function-local static: one Environment per process, which the self-test overwrites and then
// restores.
Environment& environment() {
    static Environment e;
    return e;
}

namespace {

// Uses the standard store unless environment() names a suite. The scratch store is rebuilt only
// when the suite name changes, and a failed creation falls back to the standard store.
platform::Defaults& defaults() {
    // The scratch suite lives as long as the process once asked for; it is only used by self-tests.
    static std::unique_ptr<platform::Defaults> scratch;
    static std::string scratchName;
    const auto& suite = environment().defaultsSuite;
    if (!suite) return platform::Defaults::standard();
    if (!scratch || scratchName != *suite) {
        scratch = platform::Defaults::suite(*suite);
        scratchName = *suite;
    }
    return scratch ? *scratch : platform::Defaults::standard();
}

// An empty hook turns counting off.
void record(const char* id) {
    if (recordUsage) recordUsage(id);
}

// Keeps the file's current permission bits, or 0600 when the file does not exist yet. The write is
// atomic, so a failure leaves the old file in place.
bool writeSettings(const nlohmann::json& settings) {
    std::string text;
    try {
        text = settings.dump(2);
    } catch (const nlohmann::json::exception&) {
        return false;  // not serialisable (invalid UTF-8 text in a value)
    }
    // Zidor Flow's file keeps the permissions Zidor Flow gave it.
    const auto mode = platform::Files::mode(settingsPath()).value_or(0600);
    return platform::Files::atomicWrite(settingsPath(), text, mode);
}

// Returns a child only when both the parent and the child are objects, so a wrongly typed level
// anywhere reads as absent.
nlohmann::json* child(nlohmann::json& parent, const char* key) {
    if (!parent.is_object()) return nullptr;
    auto it = parent.find(key);
    if (it == parent.end() || !it->is_object()) return nullptr;
    return &*it;
}

const nlohmann::json* child(const nlohmann::json& parent, const char* key) {
    if (!parent.is_object()) return nullptr;
    auto it = parent.find(key);
    if (it == parent.end() || !it->is_object()) return nullptr;
    return &*it;
}

}  // namespace

// Ownership never recorded reads as false.
bool murmeloOwns() { return defaults().boolean(ownsKey).value_or(false); }

// An environment override wins; otherwise the other app's config.json under Application Support is
// used.
std::string settingsPath() {
    if (environment().settingsFile) return *environment().settingsFile;
    return platform::Paths::join(platform::Paths::join(platform::Paths::applicationSupport(), "Zidor Flow"), "config.json");
}

// A missing, unparsable or non-object file reads as nullopt, which moveHere refuses and giveBack
// reports.
std::optional<nlohmann::json> read() {
    auto raw = platform::Files::read(settingsPath());
    if (!raw) return std::nullopt;
    auto j = platform::JsonText::parse(*raw);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    return j;
}

// Only a string value counts as the chord's action.
std::optional<std::string> action(const nlohmann::json& settings) {
    const auto* prefs = child(settings, "prefs");
    const auto* user = prefs ? child(*prefs, "user") : nullptr;
    const auto* shortcuts = user ? child(*user, "shortcuts") : nullptr;
    if (!shortcuts) return std::nullopt;
    auto it = shortcuts->find(chord);
    if (it == shortcuts->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Edits a copy: an action sets the chord and nullopt erases it, leaving every other key as it was.
// The self-test checks that erasing and then setting the same action gives back the same document.
std::optional<nlohmann::json> setting(const std::optional<std::string>& act, const nlohmann::json& settings) {
    nlohmann::json copy = settings;
    auto* prefs = child(copy, "prefs");
    auto* user = prefs ? child(*prefs, "user") : nullptr;
    auto* shortcuts = user ? child(*user, "shortcuts") : nullptr;
    if (!shortcuts) return std::nullopt;  // a document without a shortcut table is refused, never invented
    if (act) (*shortcuts)[chord] = *act;
    else shortcuts->erase(chord);
    return copy;
}

// An empty zone name uses the system default zone. ICU months start at zero, hence the +1.
Period period(double date, const std::string& timeZone) {
    UErrorCode status = U_ZERO_ERROR;
    icu::TimeZone* zone = timeZone.empty() ? icu::TimeZone::createDefault()
                                           : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone));
    icu::GregorianCalendar cal(zone, status);  // takes ownership of the zone
    cal.setTime(date * 1000.0, status);
    const int hour = cal.get(UCAL_HOUR_OF_DAY, status);
    // Hours before morningStarts belong to the previous day's afternoon; in the self-test, 2:00
    // local time is labelled with the day before and "pm". If stepping back a day fails, the
    // original time is set again.
    if (U_SUCCESS(status) && hour < morningStarts) {
        UErrorCode addStatus = U_ZERO_ERROR;
        cal.add(UCAL_DATE, -1, addStatus);
        if (U_FAILURE(addStatus)) cal.setTime(date * 1000.0, status);  // keep the date itself
    }
    const int y = cal.get(UCAL_YEAR, status);
    const int m = cal.get(UCAL_MONTH, status) + 1;
    const int d = cal.get(UCAL_DATE, status);
    // Only hours from morningStarts up to morningEnds are this app's morning; the label ends in
    // "am" then and in "pm" otherwise.
    const bool mine = hour >= morningStarts && hour < morningEnds;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %s", y, m, d, mine ? "am" : "pm");
    return {buf, mine};
}

// Answers true to take the key, false to give it back and nullopt to leave it. It acts once per
// half-day label, only when ownership differs from the period's side, and only after enough idle
// time. The self-test expects 180 to be enough in the morning and 179 not.
std::optional<bool> scheduledMove(bool on, double now, const std::optional<std::string>& applied, bool owns, double idle,
                                  const std::string& timeZone) {
    if (!on) return std::nullopt;
    const auto p = period(now, timeZone);
    if (applied && *applied == p.label) return std::nullopt;  // this half-day was already handled
    if (owns == p.murmelo) return std::nullopt;
    if (p.murmelo) return idle >= morningIdle ? std::optional<bool>(true) : std::nullopt;
    return idle >= afternoonIdle ? std::optional<bool>(false) : std::nullopt;
}

// ---- moving the key ----
namespace {

// Zidor Flow's processes: asking them to quit, waiting for them, relaunching in the background.
namespace ZidorApps {

// Matches running apps by bundle identifier and can return several process ids.
std::vector<pid_t> running(const std::string& bundle) {
    std::vector<pid_t> out;
    for (const auto& app : platform::RunningApps::list())
        if (app.bundleIdentifier == bundle) out.push_back(app.pid);
    return out;
}

bool isRunning(const std::string& bundle) { return !running(bundle).empty(); }

// Re-posts itself every quitPoll until the app is gone or quitPolls checks have passed. The
// captured shared pointer keeps it alive between posts.
struct Quitter : std::enable_shared_from_this<Quitter> {
    std::string bundle;
    std::function<void(bool)> done;
    int waits = 0;
    void poll() {
        auto self = shared_from_this();
        platform::RunLoop::main().postAfter(quitPoll, [self] {
            if (!isRunning(self->bundle)) return self->done(true);
            if (++self->waits < quitPolls) return self->poll();
            // Still there after 4 s: force it, give it half a second, and look once more.
            for (pid_t pid : running(self->bundle)) platform::RunningApps::forceTerminate(pid);
            platform::RunLoop::main().postAfter(forceSettle, [self] { self->done(!isRunning(self->bundle)); });
        });
    }
};

// Answers whether Zidor Flow is gone.
void quit(const std::string& bundle, std::function<void(bool)> done) {
    // A polite terminate goes to every matching process first; if they are already gone, done runs
    // before quit returns.
    for (pid_t pid : running(bundle)) platform::RunningApps::terminate(pid);
    if (!isRunning(bundle)) return done(true);
    auto q = std::make_shared<Quitter>();
    q->bundle = bundle;
    q->done = std::move(done);
    q->poll();
}

// Opens without activating and without adding to recent items; with no app location found, then
// runs at once.
void relaunch(const std::string& bundle, std::function<void()> then) {
    const auto url = platform::RunningApps::urlForApplication(bundle);
    if (!url) return then();
    platform::RunningApps::OpenConfiguration config;
    config.activates = false;
    config.addsToRecentItems = false;
    // Any error is ignored: the move goes on either way.
    platform::RunningApps::openApplication(*url, config, [then = std::move(then)](std::optional<std::string>) { then(); });
}

}  // namespace ZidorApps

// Holds the state shared by the asynchronous steps: the direction, the listener switch, the first
// settings read, whether the app was running, and the action to restore.
struct Move : std::enable_shared_from_this<Move> {
    bool toMurmelo;
    SetTap setTap;
    std::function<void(Outcome)> done;
    std::optional<nlohmann::json> settings;
    bool wasRunning = false;
    std::string saved;

    // done is moved out before it is called, so later finish calls do nothing and one move answers
    // only once.
    void finish(Outcome o) {
        auto cb = std::move(done);
        if (cb) cb(std::move(o));
    }
    // Without a listener switch, turning it on fails and moveHere refuses.
    bool tap(bool on) { return setTap ? setTap(on) : false; }

    // Reads the file once; both directions fall back to this snapshot if a later read fails.
    void run() {
        settings = read();
        if (toMurmelo) moveHere();
        else giveBack();
    }

    void moveHere() {
        if (!settings) return finish({Outcome::Kind::refused, Text::unreadable});
        const auto current = action(*settings);
        // The current action is saved before anything can fail, so a later giveBack has it to
        // restore.
        if (current) defaults().setString(actionKey, *current);
        // The listener must be on before the chord leaves the other app; if not, nothing in the
        // file has been touched.
        if (!tap(true)) return finish({Outcome::Kind::refused, Text::noListener});
        // With no chord in the file there is nothing to rewrite, so the key is taken without
        // quitting the other app.
        if (!current) {
            defaults().setBool(ownsKey, true);
            record("dezaduza.murmelo");
            return waitForSync();
        }
        // Recorded before quitting, so only an app that was running is relaunched.
        wasRunning = ZidorApps::isRunning(bundleID);
        auto self = shared_from_this();
        ZidorApps::quit(bundleID, [self](bool gone) {
            if (!gone) {
                self->tap(false);
                return self->finish({Outcome::Kind::refused, Text::didNotQuit});
            }
            // Read again after the quit, since the quitting app may have rewritten its file, with
            // the first snapshot as fallback.
            const auto base = read().value_or(*self->settings);
            const auto updated = setting(std::nullopt, base);
            // On a failed edit the listener goes off again and the app is relaunched, so the chord
            // stays with the other app.
            if (!updated || !writeSettings(*updated)) {
                return self->relaunchIfNeeded([self] {
                    self->tap(false);
                    self->finish({Outcome::Kind::refused, Text::notWritten});
                });
            }
            self->relaunchIfNeeded([self] {
                defaults().setBool(ownsKey, true);
                record("dezaduza.murmelo");
                self->waitForSync();
            });
        });
    }

    void waitForSync() {
        auto self = shared_from_this();
        // The environment's syncWait, when set, replaces the default wait.
        platform::RunLoop::main().postAfter(environment().syncWait.value_or(syncWait), [self] {
            const auto again = read();
            if (again && action(*again)) {
                // Zidor Flow's account sync put its action back: give the key back and say so.
                give(false, self->setTap, [](Outcome) {});
                return self->finish({Outcome::Kind::refused, Text::tookBack});
            }
            self->finish({Outcome::Kind::done, Text::nowMurmelo});
        });
    }

    void giveBack() {
        // Falls back to defaultAction when no action was saved.
        saved = defaults().string(actionKey).value_or(defaultAction);
        // The listener goes off and ownership is cleared before any check, so the key leaves this
        // app even when the file cannot be updated.
        tap(false);
        defaults().setBool(ownsKey, false);
        if (!settings) {
            // Nothing was put back in Zidor Flow's settings: say what the person has to do there.
            return finish({Outcome::Kind::refused, Text::pressInZidor});
        }
        // The file already has the saved action, so nothing is rewritten and the app is not quit.
        if (action(*settings) == saved) {
            record("dezaduza.zidor");
            return finish({Outcome::Kind::done, Text::backToZidor});
        }
        wasRunning = ZidorApps::isRunning(bundleID);
        auto self = shared_from_this();
        ZidorApps::quit(bundleID, [self](bool gone) {
            if (!gone) return self->finish({Outcome::Kind::refused, Text::pressInZidor});
            const auto base = read().value_or(*self->settings);
            const auto updated = setting(self->saved, base);
            const bool written = updated && writeSettings(*updated);
            self->relaunchIfNeeded([self, written] {
                // The app is relaunched even when the write failed, before the person is told to
                // set the key there themselves.
                if (!written) return self->finish({Outcome::Kind::refused, Text::pressInZidor});
                record("dezaduza.zidor");
                self->finish({Outcome::Kind::done, Text::backToZidor});
            });
        });
    }

    void relaunchIfNeeded(std::function<void()> then) {
        // The callback runs whether or not the relaunch succeeds.
        if (!wasRunning) return then();
        ZidorApps::relaunch(bundleID, std::move(then));
    }
};

}  // namespace

void give(bool toMurmelo, SetTap setTap, std::function<void(Outcome)> done) {
    // The shared pointer keeps the Move alive; every asynchronous step captures it until finish
    // runs.
    auto move = std::make_shared<Move>();
    move->toMurmelo = toMurmelo;
    move->setTap = std::move(setTap);
    move->done = std::move(done);
    move->run();
}

// ---- self-test ----
bool selftest() {
    // Covers the fixture round trip, period labels, schedule decisions and both real moves on
    // scratch copies, printing each failure.
    bool ok = true;
    auto fail = [&](const std::string& what) {
        ok = false;
        std::cout << "FAIL zidorkey: " << what << std::endl;
    };
    const nlohmann::json fixture = {
        {"prefs", {{"user", {{"shortcuts", {{"13+56+58", "popo"}, {"48+50", "ptt"}}}, {"x", 1}}}}},
        {"other", 2},
    };
    if (action(fixture) != std::optional<std::string>("popo")) fail("the chord's action was not read");
    const auto removed = setting(std::nullopt, fixture);
    if (!removed) {
        fail("removing the chord refused a document with a shortcut table");
    } else {
        if (action(*removed)) fail("the chord's action is still there after removing it");
        if ((*removed)["prefs"]["user"]["shortcuts"].value("48+50", "") != "ptt") fail("another shortcut was lost");
        if ((*removed)["prefs"]["user"].value("x", 0) != 1 || removed->value("other", 0) != 2)
            fail("other settings were touched");
        const auto back = setting(std::string("popo"), *removed);
        if (!back || *back != fixture) fail("putting the action back did not restore the file as it was");
    }
    // A prefs object without a user shortcut table must be refused rather than have one created.
    if (setting(std::string("popo"), nlohmann::json{{"prefs", nlohmann::json::object()}}))
        fail("a document without a shortcut table was given one (decoy)");

    const std::string ny = "America/New_York";
    // 4 December 2026 in New York (UTC-5): 9:00, 12:00 and 2:00 local time.
    const double nine = 1'796'392'800, noon = nine + 3 * 3600, two = nine - 7 * 3600;
    const auto p9 = period(nine, ny), p12 = period(noon, ny), p2 = period(two, ny);
    if (p9.label != "2026-12-04 am" || !p9.murmelo) fail("9:00 is not this app's morning (" + p9.label + ")");
    if (p12.label != "2026-12-04 pm" || p12.murmelo) fail("12:00 is not Zidor Flow's afternoon (" + p12.label + ")");
    if (p2.label != "2026-12-03 pm" || p2.murmelo) fail("2:00 is not the previous afternoon (" + p2.label + ")");
    // Morning with enough idle time and the key not owned: take it.
    if (scheduledMove(true, nine, std::nullopt, false, 180, ny) != std::optional<bool>(true))
        fail("an idle morning did not move the key here");
    if (scheduledMove(true, nine, std::nullopt, false, 179, ny)) fail("a busy morning moved the key (decoy)");
    if (scheduledMove(true, noon, std::nullopt, true, 10, ny) != std::optional<bool>(false))
        fail("an idle afternoon did not give the key back");
    // A half-day whose label is already applied is left alone, however idle.
    if (scheduledMove(true, nine, p9.label, false, 1000, ny)) fail("a half-day handled by hand was undone (decoy)");
    if (scheduledMove(true, nine, std::nullopt, true, 1000, ny)) fail("a key already here was moved");
    if (scheduledMove(false, nine, std::nullopt, false, 1000, ny)) fail("the schedule acted while off");

    // Both moves for real, on a scratch copy of Zidor Flow's file, scratch settings and a modelled Zidor
    // Flow that quits when asked: the key comes out of the file and goes back with nothing else touched.
    {
        // The process id keeps the scratch folder and defaults suite apart from other runs.
        const std::string pid = std::to_string(getpid());
        const std::string folder = platform::Paths::join(platform::Paths::temporaryDirectory(), "murmelo-zidorkey-" + pid);
        const std::string file = platform::Paths::join(folder, "config.json");
        const std::string suite = std::string("murmelo.selftest.zidorkey-") + pid;
        const Environment saved = environment();
        auto savedRecord = recordUsage;
        std::vector<std::string> recorded;
        recordUsage = [&](const std::string& id) { recorded.push_back(id); };
        // Points at the scratch file and suite, with a 0.05 wait so waitForSync finishes quickly.
        environment() = Environment{file, suite, 0.05};
        platform::Files::makeDirs(folder, 0700);
        platform::Files::atomicWrite(file, fixture.dump(2), 0600);
        platform::RunningApps::Launch how;
        how.bundleIdentifier = bundleID;
        how.localizedName = "Zidor Flow";
        // Launches a modelled process under the other app's bundle identifier, so quitting and
        // relaunching have something to act on.
        const pid_t zidor = platform::RunningApps::launch(how);
        std::vector<bool> taps;
        auto setTap = [&](bool on) {
            taps.push_back(on);
            return true;
        };
        auto drive = [&](bool toMurmelo) {
            std::optional<Outcome> out;
            give(toMurmelo, setTap, [&](Outcome o) { out = std::move(o); });
            // Runs the main run loop until the move answers, for at most 10 seconds.
            platform::RunLoop::main().runUntil([&] { return out.has_value(); }, 10.0);
            return out;
        };
        const auto here = drive(true);
        const auto during = read();
        if (!here || *here != Outcome{Outcome::Kind::done, Text::nowMurmelo})
            fail("taking the key did not answer \"" + std::string(Text::nowMurmelo) + "\"" +
                 (here ? " (it said \"" + here->text + "\")" : ""));
        else if (!during || action(*during) || !platform::RunningApps::isTerminated(zidor) || !murmeloOwns())
            fail("taking the key left the chord in Zidor Flow's file, Zidor Flow running or the key not ours");
        const auto back = drive(false);
        const auto after = read();
        if (!back || *back != Outcome{Outcome::Kind::done, Text::backToZidor})
            fail("giving the key back did not answer \"" + std::string(Text::backToZidor) + "\"" +
                 (back ? " (it said \"" + back->text + "\")" : ""));
        else if (!after || *after != fixture || murmeloOwns())
            fail("giving the key back did not restore Zidor Flow's file as it was");
        // The listener must be switched on once when taking and off once when giving back.
        if (taps != std::vector<bool>{true, false}) fail("the chord listener was not switched on and then off");
        if (recorded != std::vector<std::string>{"dezaduza.murmelo", "dezaduza.zidor"})
            fail("the moves were not counted once each");
        // Cleanup runs even after failures: the modelled app, environment, hook, scratch folder
        // and suite are all reset.
        if (!platform::RunningApps::isTerminated(zidor)) platform::RunningApps::forceTerminate(zidor);
        environment() = saved;
        recordUsage = savedRecord;
        platform::Files::removeTree(folder);
        platform::Defaults::removePersistentDomain(suite);
    }
    if (ok)
        std::cout << "PASS zidorkey: Option-Shift-W comes out of Zidor Flow's settings and goes back with nothing else touched"
                  << std::endl;
    return ok;
}

}  // namespace murmelo::ZidorKey
