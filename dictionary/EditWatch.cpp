/*
 * Learns corrections from the person's own edits: after dictated text lands in a field, the
 * watcher finds it in the focused element and polls that element's value on a serial read queue.
 * Once the value has stayed still for `settle`, it compares the delivered text with what now
 * stands there. Each differing word pair becomes a learned correction at once, waits in a pending
 * store for a second sighting, or revises the correction that produced it. Watch state, the timer
 * and the in-flight flag live on the main loop, while reads hop to the queue and post their
 * answers back. Two small JSON stores keep pending pairs and the entries this watcher added, and
 * outside services go through replaceable hooks, so the self-test runs on scratch data.
 */
#include "dictionary/EditWatch.h"
#include "platform/JsonText.h"

#include "core/Prefs.h"
#include "core/Stats.h"
#include "dictionary/AutoDictionary.h"
#include "dictionary/VoiceTaught.h"
#include "dictionary/VoiceText.h"
#include "format/Formatter.h"
#include "format/UnicodeText.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/SerialQueue.h"
#include "platform/SpellChecker.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

namespace murmelo {

namespace vt = voicetext;
using nlohmann::json;
using Pair = QMVoiceLearn::Pair;

// A word counts as English when the spell checker finds nothing misspelled in it; the learning
// rules use this to tell real words from names.
std::function<bool(const std::string&)> EditWatch::isEnglishWord = [](const std::string& word) {
    return !platform::SpellChecker::firstMisspelling(word).has_value();
};
// Empty unless set; the helpers below check before calling, so an unset note or log hook just
// skips that step.
std::function<void(const std::string&)> EditWatch::showNote;
std::function<void(const std::string&, const std::string&, const std::string&)> EditWatch::logNote;
// The default hooks point at the app's services; the self-test swaps each one and restores it.
std::function<void(const std::string&)> EditWatch::recordUsage = [](const std::string& id) { Stats::record(id); };
std::function<void()> EditWatch::takeTaught = [] { VoiceTaught::shared().take(); };
std::function<FormatterConfig()> EditWatch::loadConfig = [] { return Formatter::load(); };
std::function<void(const std::function<void(FormatterConfig&)>&)> EditWatch::updateConfig =
    [](const std::function<void(FormatterConfig&)>& change) { Formatter::update(change); };
std::function<std::string()> EditWatch::storeFolder = [] { return platform::Paths::murmeloDir(); };

namespace {

// ---- the two small stores: read whole on every use, written whole and atomically ----

json readStore(const char* name, json empty) {
    // A missing file, unparsable text or a top level of a type other than `empty` all read as
    // `empty`, so a damaged store starts over rather than failing.
    const auto bytes = platform::Files::read(platform::Paths::join(EditWatch::storeFolder(), name));
    if (!bytes) return empty;
    json j = platform::JsonText::parse(*bytes);
    if (j.is_discarded() || j.type() != empty.type()) return empty;
    return j;
}

// Dumping can throw, for instance on a string that is not valid UTF-8, and then nothing is
// written. The folder is owner-only (0700), the file 0600.
void writeStore(const char* name, const json& j) {
    std::string bytes;
    try {
        bytes = j.dump();
    } catch (const json::exception&) {
        return;
    }
    const std::string folder = EditWatch::storeFolder();
    platform::Files::makeDirs(folder, 0700);
    (void)platform::Files::atomicWrite(platform::Paths::join(folder, name), bytes, 0600);  // a failure keeps the old file
}

// Maps each pair key to the time it was last noted; one non-number value makes the whole store
// read as empty.
std::map<std::string, double> pendingStore() {
    std::map<std::string, double> out;
    const json j = readStore("edit-pairs.json", json::object());
    for (const auto& [k, v] : j.items()) {
        if (!v.is_number()) return {};  // not the store's shape: reads as empty
        out[k] = v.get<double>();
    }
    return out;
}

// Entries noted `pendingKeep` or more ago are dropped only here, when the store is written;
// reading does not filter them.
void savePending(std::map<std::string, double> store) {
    const double now = platform::Clock::now();
    json j = json::object();
    for (const auto& [k, at] : store)
        if (now - at < EditWatch::pendingKeep) j[k] = at;
    writeStore("edit-pairs.json", j);
}

// Holds the keys of the entries this watcher added itself; one non-string makes the store read as
// empty.
std::set<std::string> mineStore() {
    std::set<std::string> out;
    const json j = readStore("edit-learned.json", json::array());
    for (const auto& v : j) {
        if (!v.is_string()) return {};
        out.insert(v.get<std::string>());
    }
    return out;
}

void saveMine(const std::set<std::string>& keys) { writeStore("edit-learned.json", json(keys)); }

// Lower-cased, so a word noted as "Katharine" is found again as "katharine".
std::string wordKey(const std::string& word) { return "w:" + vt::lower(word); }
// The heard text lower-cased and the intended text as written, joined by the unit separator 0x1f.
// "There"→"their" and "there"→"their" share one key, while intended texts differing only in case
// do not.
std::string pairKey(const std::string& heard, const std::string& intended) {
    return vt::lower(heard) + "\x1f" + intended;
}

void postChanged() {
    platform::NotificationCenter::defaultCenter().post(EditWatch::configChanged, std::string(EditWatch::changedOutside));
}

void usage(const char* id) {
    if (EditWatch::recordUsage) EditWatch::recordUsage(id);
}

void log(const std::string& code, const std::string& app) {
    if (EditWatch::logNote) EditWatch::logNote("learn", code, app);
}

// Always shown on the main loop, whichever thread learned; the self-test drains posted work so
// these land before it checks.
void note(const std::string& text) {
    platform::RunLoop::main().post([text] {
        if (EditWatch::showNote) EditWatch::showNote(text);
    });
}

std::string learnedNote(const std::string& heard, const std::string& intended) {
    return "Learned: \u201c" + heard + "\u201d is \u201c" + intended + "\u201d. Remove it in Murmelo, Corrections.";
}

// Returns the UTF-16 offset of the last occurrence, or -1; offsets are in UTF-16 units because
// learn cuts its window from the same units.
long lastIndexOf(const std::u16string& hay, const std::u16string& needle) {
    const auto at = hay.rfind(needle);
    return at == std::u16string::npos ? -1 : static_cast<long>(at);
}

}  // namespace

// ---- Pending and Mine ----

std::string EditWatch::Pending::key(const Pair& pair) { return pairKey(pair.heard, pair.intended); }
// Any record counts, however old, until a save prunes it.
bool EditWatch::Pending::seenBefore(const Pair& pair) { return pendingStore().count(key(pair)) > 0; }
// Noting a pair again moves its time to now, restarting its `pendingKeep` life.
void EditWatch::Pending::note(const Pair& pair) {
    auto s = pendingStore();
    s[key(pair)] = platform::Clock::now();
    savePending(std::move(s));
}
void EditWatch::Pending::forget(const Pair& pair) {
    auto s = pendingStore();
    s.erase(key(pair));
    savePending(std::move(s));
}

// Matched by the lower-cased heard text and the exact intended text.
bool EditWatch::Mine::has(const Substitution& s) { return mineStore().count(pairKey(s.heard, s.intended)) > 0; }
bool EditWatch::Mine::hasWord(const std::string& word) { return mineStore().count(wordKey(word)) > 0; }
void EditWatch::Mine::note(const std::string& heard, const std::string& intended) {
    auto s = mineStore();
    s.insert(pairKey(heard, intended));
    saveMine(s);
}
void EditWatch::Mine::noteWord(const std::string& word) {
    auto s = mineStore();
    s.insert(wordKey(word));
    saveMine(s);
}
void EditWatch::Mine::forget(const Substitution& sub) {
    auto s = mineStore();
    s.erase(pairKey(sub.heard, sub.intended));
    saveMine(s);
}

// ---- small pieces ----

bool EditWatch::learnsAtOnce(const Pair& pair, const std::vector<std::string>& vocabulary) {
    // Goes through the isEnglishWord hook, so a replaced spell checker changes what is learned at
    // once.
    return QMVoiceLearn::learnsAtOnce(pair, vocabulary, isEnglishWord);
}

std::vector<Pair> EditWatch::fixes(const std::string& delivered, const std::string& now) {
    return QMVoiceLearn::fixes(delivered, now);
}

// Both accessibility calls are bounded by `messagingTimeout`, so a hung app holds up only the read
// queue.
std::optional<platform::AX::Element> EditWatch::focusedElement() { return platform::AX::focusedElement(messagingTimeout); }

std::optional<std::string> EditWatch::value(const platform::AX::Element& element) {
    return platform::AX::value(element, messagingTimeout);
}

// ---- the watcher ----

EditWatch::EditWatch() = default;

// Owned by a shared_ptr that is never released, because weak_from_this gives an empty pointer for
// an object no shared_ptr owns, and every delayed callback locks that weak pointer.
EditWatch& EditWatch::shared() {
    static std::shared_ptr<EditWatch> instance(new EditWatch());
    return *instance;
}

// One serial queue, so accessibility reads never run at once and answer in the order asked.
platform::SerialQueue& EditWatch::reads() {
    static platform::SerialQueue q("murmelo.editwatch.reads");
    return q;
}

void EditWatch::watch(const std::string& delivered, const std::string& raw, const std::optional<std::string>& app) {
    if (!Prefs::autoAddToDictionary()) return;
    if (delivered.find_first_not_of(' ') == std::string::npos) return;  // no word when split at spaces
    std::weak_ptr<EditWatch> weak = weak_from_this();
    const std::string appName = app.value_or("other");
    // The first read comes 0.6 s later on the reads queue (timed on the main loop, so a read that waits
    // on a slow app never holds up the clock's delayed work).
    platform::RunLoop::main().postAfter(firstRead, [weak, delivered, raw, appName] {
        // Each hop locks the weak pointer again, so a watcher that is gone ends the chain quietly;
        // a missing element, an unreadable value or no match of the delivered text ends it too.
        auto self = weak.lock();
        if (!self) return;
        self->reads().async([weak, delivered, raw, appName] {
            const auto element = focusedElement();
            if (!element) return;
            const auto text = value(*element);
            if (!text) return;
            const long location = lastIndexOf(unicode_text::units(*text), unicode_text::units(delivered));
            if (location < 0) return;
            // The value read now is the baseline, so only a later change starts the settle clock.
            Watch w{*element, delivered, raw, location, appName, 0, *text, std::nullopt, {}};
            platform::RunLoop::main().post([weak, w = std::move(w)]() mutable {
                if (auto self = weak.lock()) self->begin(std::move(w));
            });
        });
    });
}

// A new watch replaces any current one without learning from it, and restarts the repeating timer.
void EditWatch::begin(Watch w) {
    w.until = platform::Clock::monotonic() + watchFor;
    current_ = std::move(w);
    cancelTimer();
    ++generation_;
    std::weak_ptr<EditWatch> weak = weak_from_this();
    timer_ = platform::RunLoop::main().addTimer(every, true, [weak] {
        if (auto self = weak.lock()) self->tick();
    });
}

void EditWatch::cancelTimer() {
    if (timer_) platform::RunLoop::main().cancel(*timer_);
    timer_.reset();
}

// At most one read is in flight: a tick that finds `reading_` set is skipped, and the flag is
// cleared when the answer reaches apply on the main loop.
void EditWatch::tick() {
    if (!current_) {
        cancelTimer();
        return;
    }
    if (reading_) return;
    reading_ = true;
    std::weak_ptr<EditWatch> weak = weak_from_this();
    const auto element = current_->element;
    reads().async([weak, element] {
        const auto v = value(element);
        platform::RunLoop::main().post([weak, element, v] {
            if (auto self = weak.lock()) self->apply(v, element);
        });
    });
}

void EditWatch::apply(const std::optional<std::string>& v, const platform::AX::Element& element) {
    reading_ = false;
    // An answer for another element, left over from a replaced watch, is dropped after freeing the
    // read slot.
    if (!current_ || !(current_->element == element)) return;
    const double now = platform::Clock::monotonic();
    if (v && *v != current_->last) {
        current_->last = *v;
        current_->changedAt = now;
    }
    // The value has been still for `settle` since it last changed, so learn from it once and clear
    // the mark, which keeps the same text from being learned again on the next tick.
    if (current_->changedAt && now - *current_->changedAt >= settle) {
        current_->changedAt.reset();
        learn(*current_);
    }
    if (!current_) return;  // learning may have been interrupted by a stop from a hook
    // An unreadable value or the end of the watch time closes the watch, and a change that has not
    // yet settled is still learned first.
    if (!v || now >= current_->until) {
        if (current_->changedAt) learn(*current_);
        current_.reset();
        cancelTimer();
    }
}

void EditWatch::stop() {
    // Unlike the close in apply, stop learns only from a change that has already settled and drops
    // an unsettled one; the watch is cleared before learning from a copy.
    if (current_ && current_->changedAt && platform::Clock::monotonic() - *current_->changedAt >= settle) {
        current_->changedAt.reset();
        Watch w = *current_;
        current_.reset();
        learn(w);
    }
    current_.reset();
    cancelTimer();
}

void EditWatch::learn(Watch& w) {
    // The window starts where the delivered text was found and runs its length plus 60 UTF-16
    // units, cut at the field's end. Delivered text of 20 units at 5 in a 100-unit field gives 80
    // units; a field now shorter than the start gives nothing.
    const std::u16string text = unicode_text::units(w.last);
    const long length = static_cast<long>(text.size());
    if (length < w.location) return;
    const long size = std::min(static_cast<long>(unicode_text::units(w.delivered).size()) + 60, length - w.location);
    const std::string window = unicode_text::utf8(text.substr(static_cast<std::size_t>(w.location), static_cast<std::size_t>(size)));
    const auto pairs = QMVoiceLearn::fixes(w.delivered, window);
    for (const auto& pair : pairs) {
        const std::string key = Pending::key(pair);
        // Each pair teaches at most once per watch, though learn runs after every settled change,
        // so a second sighting must come from another dictation.
        if (!w.taught.insert(key).second) continue;
        // Loaded per pair, so an entry adopted earlier in this loop is seen.
        const FormatterConfig config = loadConfig();
        // Looks for an existing correction for the heard text, first with AutoDictionary::fired on
        // the raw dictation, then with AutoDictionary::listening; finding none means the pair is
        // new.
        auto index = AutoDictionary::fired(pair.heard, w.raw, config);
        if (!index) index = AutoDictionary::listening(pair.heard, config);
        if (!index) {
            // A new pair is adopted when the learning rules allow it at once or it is already
            // pending; otherwise it is recorded as pending.
            if (learnsAtOnce(pair, config.vocabulary) || Pending::seenBefore(pair)) {
                adopt(pair, w.app);
            } else {
                Pending::note(pair);
                platform::RunLoop::main().post([] {
                    if (EditWatch::takeTaught) EditWatch::takeTaught();
                });
                log("pending", w.app);
            }
            continue;
        }
        const Substitution s = config.substitutions[*index];
        // The fix agrees with the entry, ignoring case, so there is nothing to do.
        if (vt::equalIgnoringCase(pair.intended, s.intended)) continue;
        // mayRevise decides from whether this watcher added the entry, whether the pair learns at
        // once and whether it was seen before; a refusal records the pair as pending.
        if (mayRevise(Mine::has(s), learnsAtOnce(pair, config.vocabulary), Pending::seenBefore(pair))) {
            revise(pair, w.app, *index, s);
        } else {
            Pending::note(pair);
            log("pending", w.app);
        }
    }
}

void EditWatch::adopt(const Pair& pair, const std::string& app) {
    bool added = false, newWord = false;
    // Runs inside one update: nothing else happens when AutoDictionary::apply adds no entry, and a
    // new name also enters the vocabulary.
    updateConfig([&](FormatterConfig& c) {
        added = AutoDictionary::apply({pair}, c) > 0;
        if (!added) return;
        if (QMVoiceLearn::isNewName(pair, c.vocabulary, isEnglishWord)) {
            c.vocabulary.push_back(pair.intended);
            newWord = true;
        }
    });
    // The stores, the notice and the note follow only a real addition, and only after the
    // configuration has changed.
    if (!added) return;
    if (newWord) Mine::noteWord(pair.intended);
    Mine::note(pair.heard, pair.intended);
    postChanged();
    Pending::forget(pair);
    usage("dictation.learnedFix");
    log("learned", app);
    note(learnedNote(pair.heard, pair.intended));
}

void EditWatch::revise(const Pair& pair, const std::string& app, std::size_t index, const Substitution& old) {
    bool done = false, changed = false, newWord = false;
    updateConfig([&](FormatterConfig& c) {
        // The configuration may have changed since learn loaded it, so revise only when the entry
        // at that index is still the one seen.
        if (index >= c.substitutions.size() || !(c.substitutions[index] == old)) return;
        done = true;
        AutoDictionary::revise(index, pair.intended, c);
        // The old target word leaves the vocabulary only when this watcher added it and no
        // correction still points at it. Revising Kathrin from Katharine to Katherine drops
        // Katharine and adds Katherine.
        if (Mine::hasWord(old.intended) &&
            std::none_of(c.substitutions.begin(), c.substitutions.end(),
                         [&](const Substitution& s) { return vt::equalIgnoringCase(s.intended, old.intended); })) {
            const auto it = std::find_if(c.vocabulary.begin(), c.vocabulary.end(),
                                         [&](const std::string& v) { return vt::equalIgnoringCase(v, old.intended); });
            if (it != c.vocabulary.end()) c.removeWord(static_cast<long>(it - c.vocabulary.begin()));
        }
        // A fix back to the heard text itself is no new spelling: no word is added, and the note
        // says the heard text stays as said.
        changed = !vt::equalIgnoringCase(pair.intended, old.heard);
        if (changed && QMVoiceLearn::isNewName(pair, c.vocabulary, isEnglishWord)) {
            c.vocabulary.push_back(pair.intended);
            newWord = true;
        }
    });
    if (!done) return;
    if (newWord) Mine::noteWord(pair.intended);
    postChanged();
    Pending::forget(pair);
    // The old pair's key is forgotten; a changed target is then recorded under the heard text with
    // the new spelling.
    Mine::forget(old);
    usage("dictation.learnedFix");
    log("learned", app);
    if (changed) {
        Mine::note(old.heard, pair.intended);
        note(learnedNote(old.heard, pair.intended));
    } else {
        note("\u201c" + old.heard + "\u201d stays as you say it.");
    }
}

}  // namespace murmelo

namespace murmelo {

// Runs the watcher's learning on scratch stores and an in-memory configuration, so the person's
// dictionary is never touched; the hooks are put back afterwards.
bool EditWatch::selftest() {
    // Copies every hook when made and writes them back in its destructor, so the app's hooks
    // return on every way out of the function.
    struct Saved {
        decltype(isEnglishWord) english = isEnglishWord;
        decltype(showNote) show = showNote;
        decltype(logNote) logs = logNote;
        decltype(recordUsage) uses = recordUsage;
        decltype(takeTaught) take = takeTaught;
        decltype(loadConfig) load = loadConfig;
        decltype(updateConfig) update = updateConfig;
        decltype(storeFolder) folder = storeFolder;
        ~Saved() {
            isEnglishWord = english;
            showNote = show;
            logNote = logs;
            recordUsage = uses;
            takeTaught = take;
            loadConfig = load;
            updateConfig = update;
            storeFolder = folder;
        }
    } saved;
    // A fresh folder named from the monotonic clock in microseconds, so the stores start empty.
    const std::string scratch = platform::Paths::join(platform::Paths::temporaryDirectory(),
                                                      "edit-watch-check-" + std::to_string(static_cast<long long>(
                                                                                platform::Clock::monotonic() * 1e6)));
    FormatterConfig config;
    std::vector<std::string> notes, logged;
    // Only "there" and "their" count as English, so every other word is treated as a name.
    isEnglishWord = [](const std::string& w) {
        const auto l = vt::lower(w);
        return l == "there" || l == "their";
    };
    showNote = [&](const std::string& n) { notes.push_back(n); };
    // Only pending entries are kept, to count how many pairs were set aside.
    logNote = [&](const std::string&, const std::string& code, const std::string&) {
        if (code == "pending") logged.push_back(code);
    };
    recordUsage = [](const std::string&) {};
    takeTaught = [] {};
    loadConfig = [&] { return config; };
    updateConfig = [&](const std::function<void(FormatterConfig&)>& change) { change(config); };
    storeFolder = [scratch] { return scratch; };

    std::shared_ptr<EditWatch> watcher(new EditWatch());
    // Calls learn directly with the whole field as the window (location 0), skipping the element
    // reads and timers, then drains posted work so notes arrive. Passing `reuse` keeps one watch's
    // taught set across calls.
    auto learnFrom = [&](const std::string& delivered, const std::string& raw, const std::string& field, Watch* reuse = nullptr) {
        Watch fresh{{}, delivered, raw, 0, "selftest", 0, field, std::nullopt, {}};
        Watch& w = reuse ? *reuse : fresh;
        w.last = field;
        watcher->learn(w);
        platform::RunLoop::main().drainPosted();
    };
    std::vector<std::string> failed;
    auto check = [&](const std::string& name, bool ok) {
        if (!ok) failed.push_back(name);
    };
    auto subs = [&] { return config.substitutions.size(); };

    // Kathrin to Katharine is not English, so it is learned at once, with Katharine added as a
    // word and one note shown.
    learnFrom("Did you ask Kathrin?", "did you ask kathrin", "Did you ask Katharine?");
    check("a misheard name fixed in place is learned at once",
          subs() == 1 && config.substitutions[0] == Substitution("Kathrin", "Katharine") &&
              config.vocabulary == std::vector<std::string>{"Katharine"} && notes.size() == 1 &&
              notes[0] == learnedNote("Kathrin", "Katharine"));

    Watch swap{{}, "put it over there", "put it over there", 0, "selftest", 0, "", std::nullopt, {}};
    // Learned twice in one watch: the taught set lets the pair be noted as pending only once.
    learnFrom("put it over there", "put it over there", "put it over their", &swap);
    learnFrom("put it over there", "put it over there", "put it over their", &swap);
    check("a real-word swap waits", subs() == 1 && Pending::seenBefore({"there", "their"}) && logged.size() == 1 && notes.size() == 1);
    // A new dictation with the same swap finds it pending and adopts it, clearing the pending
    // record.
    learnFrom("over there now", "over there now", "over their now");
    check("a real-word swap is learned at its second sighting",
          subs() == 2 && config.substitutions[1] == Substitution("there", "their") && !Pending::seenBefore({"there", "their"}));

    // None of these four may change the lists or note anything as pending.
    const auto before = config;
    learnFrom("See you on Monday.", "see you on monday", "See you on Tuesday.");
    learnFrom("can you send me the deck by thursday please", "x", "could we get the slides over before the weekend please");
    learnFrom("see you soon", "see you soon", "see you soon");
    learnFrom("see you soon", "see you soon", "see you very soon");
    check("a change of mind, a rewrite, an untouched field and an added word teach nothing",
          config.substitutions == before.substitutions && config.vocabulary == before.vocabulary &&
              logged.size() == 1);

    // The raw text still holds kathrin, so the existing entry is found and revised in place rather
    // than a new one being added.
    learnFrom("ask Katharine", "ask kathrin", "ask Katherine");
    check("a fix of a learned entry revises it in place",
          subs() == 2 && config.substitutions[0] == Substitution("Kathrin", "Katherine") &&
              config.vocabulary == std::vector<std::string>{"Katherine"});

    std::error_code ec;
    // The scratch folder is removed; any error is kept in `ec` and ignored.
    std::filesystem::remove_all(scratch, ec);
    if (failed.empty()) {
        std::printf("PASS edit-watch: a misheard name fixed in place is learned at once, a real-word swap waits for a "
                    "second sighting; a change of mind, a rewrite, an untouched field and an added word teach nothing\n");
    } else {
        std::string line = "FAIL edit-watch: ";
        for (std::size_t i = 0; i < failed.size(); ++i) line += (i ? "; " : "") + failed[i];
        std::printf("%s\n", line.c_str());
    }
    std::fflush(stdout);
    return failed.empty();
}

}  // namespace murmelo
