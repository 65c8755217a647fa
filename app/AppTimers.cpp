// The delegate's configuration in step with the file, and words brought in from two other apps: the
// 2-second file watch, the reload after any configuration change, the snippet bridge and the Zidor
// Flow import passes. Every write of the configuration goes through the formatter's locked
// load-change-save, so a change another writer made in the meantime is never lost.
#include "app/AppDelegate.h"

#include "app/LaunchNeighbours.h"
#include "app/MenuKitBridge.h"

#include "core/Prefs.h"
#include "core/Stats.h"
#include "dictionary/AccountDictionarySync.h"
#include "dictionary/NameUse.h"
#include "format/Formatter.h"
#include "input/HotkeyMonitor.h"
#include "platform/Files.h"
#include "platform/Task.h"
#include "session/DictationSession.h"

#include <nlohmann/json.hpp>

namespace murmelo {

// A reassignable std::function; by default it passes both strings straight to
// MenuKitBridge::notice, and every import notice in this file goes through it.
std::function<void(const std::string&, const std::string&)> AppDelegate::showNotice = [](const std::string& title,
                                                                                         const std::string& text) {
    MenuKitBridge::notice(title, text);
};

namespace {
// The object is configChangedOutside, not AccountDictionarySync::fromAccount, so
// reloadConfiguration treats the change as one that calls for another account sync round.
void postChangedOutside() {
    platform::NotificationCenter::defaultCenter().post(Formatter::configChangedNotification,
                                                       std::string(Formatter::configChangedOutside));
}
std::optional<FormatterConfig> loadQuietly() {
    try {
        return Formatter::load();
    } catch (...) {
        return std::nullopt;
    }
}
}  // namespace

// The stored date is updated before the load. A file that fails to load is therefore not read
// again until its modification time changes. The first tick, with no stored date, always loads and
// compares.
void AppDelegate::configWatchTick() {
    const auto date = platform::Files::modificationTime(Formatter::configURL());
    // A missing file, or one whose time cannot be read, leaves the stored date as it was.
    if (!date) return;
    if (configDate_ && *configDate_ == *date) return;
    configDate_ = *date;
    const auto fresh = loadQuietly();
    // The posting happens only when the file differs from the configuration the delegate already
    // holds, so its own saves do not start a reload.
    if (!fresh || DictionarySync::equal(*fresh, config())) return;
    postChangedOutside();
}

void AppDelegate::reloadConfiguration(const platform::Notification& n) {
    const auto object = n.objectText();
    // A round's own change schedules no further round; anything else does, an object that is no text too.
    if (!(object && *object == AccountDictionarySync::fromAccount) && LaunchNeighbours::accountSyncSoon)
        LaunchNeighbours::accountSyncSoon();
    // Without a session, only the account sync request happens; the menu is not rebuilt either.
    if (!session_) return;
    // A failed load keeps the previous config, but the dictionary hand-off, the sync timer and the
    // hotkey still follow the current preferences.
    if (auto fresh = loadQuietly()) session_->config = std::move(*fresh);
    handEngineTheDictionary();
    // This covers both directions. Turning the preference on starts the timer, and turning it off
    // makes startDictionarySync cancel the timer and return without a new one.
    if (dictionarySync_.has_value() != Prefs::syncZidorDictionary()) startDictionarySync();
    if (hotkey_) {
        hotkey_->setKey(Prefs::holdKey());
        hotkey_->setMode(Prefs::triggerMode());
        hotkey_->enableLatch = Prefs::doubleTapLatch();
    }
    rebuildMenu();
}

// Cancelling first means repeated calls leave a single repeating timer. The first read runs at
// once rather than after bridgeInterval.
void AppDelegate::startPelloraBridge() {
    if (pelloraBridge_) platform::RunLoop::main().cancel(*pelloraBridge_);
    bridgePelloraNow();
    auto w = weak();
    pelloraBridge_ = platform::RunLoop::main().addTimer(bridgeInterval, true, [w] {
        if (auto self = w.lock()) self->bridgePelloraNow();
    });
}

void AppDelegate::bridgePelloraNow() {
    if (!LaunchNeighbours::pelloraLibraryExists || !LaunchNeighbours::pelloraLibraryExists()) return;
    if (!LaunchNeighbours::pelloraRead) return;
    auto w = weak();
    // The hook is copied, so the task runs the function that was set when the read began.
    auto read = LaunchNeighbours::pelloraRead;
    platform::Task::detached([w, read] {
        auto snippets = read();
        platform::RunLoop::main().post([w, snippets = std::move(snippets)] {
            auto self = w.lock();
            // A failed read (none) or a running import pass skips this round; the next timer tick
            // tries again.
            if (!self || !snippets || self->zidorPassRunning_) return;
            const auto fresh = loadQuietly();
            // This check needs no lock and avoids a save when the file already holds these
            // snippets.
            if (fresh && fresh->pelloraSnippets == *snippets) return;
            bool changed = false;
            // The comparison is made again inside the locked update, against the file as it stands
            // under the lock, because another writer may have changed it since the quiet load.
            const FormatterConfig saved = Formatter::update([&](FormatterConfig& c) {
                changed = c.pelloraSnippets != *snippets;
                c.pelloraSnippets = *snippets;
            });
            if (!changed) return;
            if (self->session_) self->session_->config = saved;
            postChangedOutside();
        });
    });
}

// The existing timer is always cleared first, so dictionarySync_ has a value only while the
// preference is on.
void AppDelegate::startDictionarySync() {
    if (dictionarySync_) platform::RunLoop::main().cancel(*dictionarySync_);
    dictionarySync_.reset();
    if (!Prefs::syncZidorDictionary()) return;
    // The condition is checked again on every tick, so a preference turned off, a missing store or
    // a pass in flight stops that tick's pass.
    auto due = [](const AppDelegate& self) {
        return Prefs::syncZidorDictionary() && LaunchNeighbours::zidorStoreExists &&
               LaunchNeighbours::zidorStoreExists() && !self.zidorPassRunning_;
    };
    if (due(*this)) runZidorPass(false);
    auto w = weak();
    dictionarySync_ = platform::RunLoop::main().addTimer(syncInterval, true, [w, due] {
        auto self = w.lock();
        if (self && due(*self)) self->runZidorPass(false);
    });
}

// The flag is cleared only at the end of zidorPassFinished, so a second import during a pass gets
// a notice rather than a second pass.
void AppDelegate::importZidor() {
    if (zidorPassRunning_) {
        showNotice("Already reading Zidor Flow",
                   "Murmelo is in the middle of a pass and adds what it finds in a moment.");
        return;
    }
    runZidorPass(true);
}

void AppDelegate::runZidorPass(bool manual) {
    // The flag is set before the hook is called. From then on, the bridge and the sync timer skip
    // their work until the outcome has been handled.
    zidorPassRunning_ = true;
    auto w = weak();
    auto done = [w, manual](ZidorPassOutcome outcome) {
        // The outcome is handled on the main loop, whichever thread the pass answered on.
        platform::RunLoop::main().post([w, manual, outcome = std::move(outcome)] {
            if (auto self = w.lock()) self->zidorPassFinished(manual, outcome);
        });
    };
    if (LaunchNeighbours::zidorPass) LaunchNeighbours::zidorPass(done);
    else done(ZidorPassOutcome{});  // without the import area the store cannot be read here
}

void AppDelegate::zidorPassFinished(bool manual, const ZidorPassOutcome& o) {
    using K = ZidorPassOutcome::Kind;
    ZidorCheckReport report;
    report.at = platform::Clock::now();
    switch (o.kind) {
    case K::merged:
        // Comma expressions: the four fields are set in one statement.
        report.words = o.vocab, report.corrections = o.added, report.removed = o.removed, report.readable = true;
        break;
    case K::waitingForAccount:
        report.readable = true, report.waitingForAccount = true;
        break;
    case K::unreadable:
        break;
    }
    // A report is recorded for every kind; an unreadable store adds only the time.
    if (LaunchNeighbours::zidorRecord) LaunchNeighbours::zidorRecord(report);

    if (o.kind == K::merged) {
        // The merge runs inside the locked update, on the file as it is now. The engine's
        // vocabulary is refreshed too, so new words are expected in the next dictation.
        if (o.added > 0 || o.vocab > 0 || o.removed > 0) {
            const FormatterConfig saved = Formatter::update([&](FormatterConfig& c) {
                if (o.merge) o.merge(c);
            });
            if (session_) {
                session_->config = saved;
                if (session_->engine) session_->engine->vocabulary = saved.vocabulary;
            }
            // The count is corrections plus words, with removals left out. For example, 3
            // corrections and 2 words record 5.
            if (!manual) Stats::record("dictionary.synced", 0, o.added + o.vocab);
            postChangedOutside();
        }
        // A manual import always shows the summary, even when all three counts are 0 and nothing
        // was written.
        if (manual) {
            Stats::record("dictionary.imported");
            showNotice("Imported your dictionary",
                       "Added " + std::to_string(o.added) + " corrections and " + std::to_string(o.vocab) +
                           " words Murmelo will now expect to hear, and removed " + std::to_string(o.removed) +
                           " you had deleted in Zidor Flow. Entries you had already set were kept.");
        }
    } else if (manual && o.kind == K::waitingForAccount) {
        showNotice("Syncing with your account first",
                   "Murmelo brings your dictionary up to date with your Norvane account before it adds anything "
                   "from Zidor Flow, so a word you deleted on your iPhone stays deleted. Try the import again once "
                   "you are online.");
    } else if (manual) {
        showNotice("Zidor Flow's dictionary is busy", "Murmelo reads it again in a moment. Try the import once more.");
    }
    // The flag is cleared last, after any save and notice, and all of this runs on the main loop.
    zidorPassRunning_ = false;
}

}  // namespace murmelo
