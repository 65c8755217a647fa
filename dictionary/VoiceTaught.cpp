/*
 * Reads taught-word records from an inbox folder and folds the accepted ones into the formatter
 * configuration, keeping a spelling list for other threads to read. start creates the folder,
 * takes one look and opens a folder watch whose events call take again. take refreshes the
 * spellings on the calling thread, then sweeps and lists the inbox on a serial queue and posts the
 * pending records to the main run loop. There decide runs apply, checks that the save held, and
 * sends settling and ledger counts back to the queue, which posts finish. taking_ and again_ allow
 * one look at a time and fold requests made during a look into one more look.
 */
#include "dictionary/VoiceTaught.h"

#include "core/Prefs.h"
#include "dictionary/AutoDictionary.h"
#include "dictionary/EditWatch.h"
#include "dictionary/QMVoiceFile.h"
#include "dictionary/QMVoiceNames.h"
#include "dictionary/VoiceText.h"
#include "platform/CaseReset.h"
#include "platform/Clock.h"
#include "platform/FolderWatch.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>

namespace murmelo {

namespace vt = voicetext;
namespace fs = std::filesystem;
using Pair = QMVoiceLearn::Pair;

// Both paths are functions called on every use, so a replacement takes effect at the next look;
// start and take each call inbox() afresh.
std::function<fs::path()> VoiceTaught::inbox = [] { return QMVoiceDictionary::inboxURL(); };
std::function<fs::path()> VoiceTaught::ledger = [] { return QMVoiceNames::ledgerURL(); };

namespace {

// spellHeld is the only state here read across threads; spellLock guards its write in take and the
// copy spellings returns. It stays empty until the first take.
std::mutex spellLock;
std::optional<std::vector<QMVoiceDictionary::Correction>> spellHeld;

// One lazily built queue carries all file work, so listing, settling and ledger writes run in the
// order they were queued.
platform::SerialQueue& queue() {
    static platform::SerialQueue q("murmelo.voice-taught");
    return q;
}

}  // namespace

// Work posted to the queue and the main loop reaches the instance through shared() instead of
// capturing a pointer to it.
VoiceTaught& VoiceTaught::shared() {
    static VoiceTaught instance;
    return instance;
}

VoiceTaught::~VoiceTaught() = default;

void VoiceTaught::flush() { queue().flush(); }

// Returns a copy made under the lock, so a later take cannot change what the caller holds.
std::optional<std::vector<QMVoiceDictionary::Correction>> VoiceTaught::spellings() {
    std::lock_guard<std::mutex> g(spellLock);
    return spellHeld;
}

// rfind(prefix, 0) == 0 is a prefix test: "hollo-mac" gets the first label, "murmelo-mac" the
// second, and anything else, such as "zidor-ios", the fallback.
std::string VoiceTaught::product(const std::string& source) {
    if (source.rfind("hollo", 0) == 0) return "Perfect Hollo";
    if (source.rfind("murmelo", 0) == 0) return "Murmelo";
    return "another Norvane app";
}

// The look runs on every call, but the early return keeps a second start from opening a second
// watch.
void VoiceTaught::start() {
    const fs::path folder = inbox();
    QMVoiceFile::makeFolder(folder);
    take();
    if (source_) return;
    // The callback ignores which path changed and takes a full look.
    source_ = platform::FolderWatch::open(folder.string(), [](const std::string&) { VoiceTaught::shared().take(); });
    // Tests: a watch one case started must not look at the inbox in the next.
    static std::once_flag registered;
    // call_once registers the reset hook once per process, however many cases call start; the hook
    // drops the watch so the next start opens a fresh one.
    std::call_once(registered, [] { platform::CaseReset::add([] { VoiceTaught::shared().source_.reset(); }); });
}

// A request during a running look only sets again_; finish replays it once, so any number of
// requests during one look become one follow-up look.
void VoiceTaught::take() {
    if (taking_) {
        again_ = true;
        return;
    }
    taking_ = true;
    // Spellings, from the configuration's corrections.
    const FormatterConfig config = EditWatch::loadConfig();
    // The spellings are rebuilt on the first look and afterwards only when the substitutions
    // differ from the ones last used (spellOf_).
    if (!spellOf_ || *spellOf_ != config.substitutions) {
        spellOf_ = config.substitutions;
        std::vector<QMVoiceDictionary::Correction> corrections;
        for (const auto& s : config.substitutions)
            if (!s.snippet) corrections.push_back({s.heard, s.intended, s.matchCase});
        // The list is built before taking the lock, which is held only for the assignment.
        auto held = QMVoiceDictionary::spellings(corrections, EditWatch::isEnglishWord);
        std::lock_guard<std::mutex> g(spellLock);
        spellHeld = std::move(held);
    }
    // The preference and folder are read here and captured by value, so the queue work reads
    // neither itself.
    const bool on = Prefs::autoAddToDictionary();
    const fs::path folder = inbox();
    queue().async([on, folder] {
        // setLearning runs on every look; with learning off nothing is swept or listed, pending
        // stays empty and decide just calls finish.
        QMVoiceDictionary::setLearning(on, folder);
        std::vector<QMVoiceDictionary::Listed> pending;
        // One timestamp, taken on the queue, is used for the sweep and passed on to apply and
        // settle, so all of them judge age against the same moment.
        const double now = platform::Clock::now();
        if (on) {
            QMVoiceDictionary::sweep(folder, now);
            pending = QMVoiceDictionary::pending(folder);
        }
        platform::RunLoop::main().post([pending = std::move(pending), now]() mutable {
            VoiceTaught::shared().decide(std::move(pending), now);
        });
    });
}

void VoiceTaught::decide(std::vector<QMVoiceDictionary::Listed> pending, double now) {
    if (pending.empty()) return finish();
    std::vector<Taught> records;
    for (const auto& p : pending) records.push_back(p.taught);
    Decided decided;
    // apply edits the configuration inside updateConfig; its result leaves through the captured
    // decided.
    EditWatch::updateConfig([&](FormatterConfig& c) {
        decided = apply(records, c, EditWatch::isEnglishWord,
                        [](const Pair& p) { return EditWatch::Pending::seenBefore(p); }, now);
    });
    std::vector<std::string> vocabulary;
    if (!decided.added.empty()) {
        // The configuration is reloaded to check that each added pair was stored; if any is
        // missing, nothing is settled and every record stays in the inbox for the next look, but
        // finish still runs.
        const FormatterConfig reloaded = EditWatch::loadConfig();
        const bool all = std::all_of(decided.added.begin(), decided.added.end(), [&](const Taught& t) {
            return std::any_of(reloaded.substitutions.begin(), reloaded.substitutions.end(),
                               [&](const Substitution& s) { return s.heard == t.heard && s.intended == t.intended; });
        });
        if (!all) {
            char line[160];
            std::snprintf(line, sizeof line, "Murmelo: the dictionary could not be saved; %d taught word(s) wait",
                          static_cast<int>(decided.added.size()));
            platform::Log::line(line);
            return finish();
        }
        vocabulary = reloaded.vocabulary;
    }
    std::vector<std::pair<QMVoiceDictionary::Listed, std::string>> settled;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        // Records with no outcome stay in the inbox to wait for more sightings.
        if (!decided.outcomes[i]) continue;
        settled.emplace_back(pending[i], *decided.outcomes[i]);
        EditWatch::Pending::forget(pending[i].taught.pair());
    }
    QMVoiceNames::Days days;
    // Counts go under the day of now and the lower-cased intended word, so "Zenobia" added twice
    // in one look counts 2 under "zenobia".
    for (const auto& t : decided.added) days[QMVoiceNames::day(now)][vt::lower(t.intended)] += 1;
    const fs::path ledgerFile = ledger();
    // Everything is captured by value because decide returns before the queue runs this; taking_
    // stays set until the posted finish, so a new look cannot start before settling ends.
    queue().async([settled, days, vocabulary, ledgerFile, now] {
        for (const auto& [listed, outcome] : settled) QMVoiceDictionary::settle(listed.file, listed.taught, outcome, now);
        if (!days.empty()) QMVoiceNames::record("taught", days, vocabulary, ledgerFile, now);
        platform::RunLoop::main().post([] { VoiceTaught::shared().finish(); });
    });
    // With nothing added there is no notification or note; finish still arrives from the queue.
    if (decided.added.empty()) return;
    platform::NotificationCenter::defaultCenter().post(EditWatch::configChanged, std::string(EditWatch::changedOutside));
    // recordUsage is called once per added record.
    for (std::size_t i = 0; i < decided.added.size(); ++i)
        if (EditWatch::recordUsage) EditWatch::recordUsage("dictation.learnedFix");
    const Taught& first = decided.added.front();
    // The note names only the first added pair; with three added it ends "and 2 more".
    std::string text = "Learned in " + product(first.source) + ": \u201c" + first.heard + "\u201d is \u201c" +
                       first.intended + "\u201d";
    if (decided.added.size() >= 2) text += " and " + std::to_string(decided.added.size() - 1) + " more";
    text += ". Remove it in Murmelo, Corrections.";
    if (EditWatch::showNote) EditWatch::showNote(text);
}

void VoiceTaught::finish() {
    taking_ = false;
    if (again_) {
        again_ = false;
        take();
    }
}

// Only config is changed; the first record of each lesson decides it, and outcomes holds one entry
// per input record in input order.
VoiceTaught::Decided VoiceTaught::apply(const std::vector<Taught>& records, FormatterConfig& config,
                                        const std::function<bool(const std::string&)>& isEnglishWord,
                                        const std::function<bool(const Pair&)>& seenHere, double now) {
    const auto sure = QMVoiceDictionary::sure(records, now);
    auto isSure = [&](const Pair& lesson) {
        return std::any_of(sure.begin(), sure.end(), [&](const Taught& t) { return t.lesson() == lesson; });
    };
    // Keyed by the lesson's heard and intended text; only accepted lessons are entered, so a later
    // record of a lesson that was not accepted is tested again.
    std::map<std::pair<std::string, std::string>, std::string> outcome;
    Decided out;
    for (const auto& r : records) {
        const Pair lesson = r.lesson();
        const auto key = std::make_pair(lesson.heard, lesson.intended);
        if (outcome.count(key)) continue;
        // A lesson is accepted when the sure set holds it, when the caller has seen the pair here,
        // or when QMVoiceLearn accepts it at once.
        const bool accepted = isSure(lesson) || seenHere(r.pair()) ||
                              QMVoiceLearn::learnsAtOnce(r.pair(), config.vocabulary, isEnglishWord);
        if (!accepted) continue;
        // Zero pairs applied means the configuration already held it: outcome "already", nothing
        // added.
        if (AutoDictionary::apply({r.pair()}, config) == 0) {
            outcome[key] = "already";
        } else {
            if (QMVoiceLearn::isNewName(r.pair(), config.vocabulary, isEnglishWord))
                config.vocabulary.push_back(r.intended);
            out.added.push_back(r);
            outcome[key] = "added";
        }
    }
    // A second pass gives each record its lesson's outcome, so two sightings of "there"→"their"
    // from two apps both read "added" while added holds one; undecided records older than
    // forgetAfter become "forgotten", the rest stay empty.
    for (const auto& r : records) {
        const Pair lesson = r.lesson();
        if (auto it = outcome.find({lesson.heard, lesson.intended}); it != outcome.end())
            out.outcomes.emplace_back(it->second);
        else if (now - r.at > QMVoiceDictionary::forgetAfter)
            out.outcomes.emplace_back("forgotten");
        else
            out.outcomes.emplace_back(std::nullopt);
    }
    return out;
}

// Runs apply on fixed records with stub word tests, prints one PASS or FAIL line naming failed
// checks, and returns whether all passed.
bool VoiceTaught::selftest() {
    std::vector<std::string> failed;
    auto check = [&](const std::string& name, bool ok) {
        if (!ok) failed.push_back(name);
    };
    // Stub: only these three words count as English.
    const auto english = [](const std::string& w) {
        const auto l = vt::lower(w);
        return l == "there" || l == "their" || l == "word";
    };
    const auto never = [](const Pair&) { return false; };
    // now is 100 after at for every case except the forgetting one.
    const double at = 1'800'000'000.0;
    const double now = at + 100;
    auto fresh = [] {
        FormatterConfig c;
        c.vocabulary = {"Anouk"};
        // The fresh configuration already holds bram→Braam, so that record yields "already".
        c.substitutions = {Substitution("bram", "Braam")};
        return c;
    };
    using O = std::optional<std::string>;
    {
        FormatterConfig c = fresh();
        const std::vector<Taught> four{{"zenobya", "Zenobia", "hollo-mac", at, "a", true},
                                       {"anuk", "Anouk", "hollo-mac", at, "b", true},
                                       {"bram", "Braam", "hollo-mac", at, "c", true},
                                       {"there", "their", "hollo-mac", at, "d", false}};
        const auto d = apply(four, c, english, never, now);
        check("four records, two added", d.added.size() == 2 && d.added[0].heard == "zenobya" && d.added[1].heard == "anuk" &&
                                             c.substitutions.size() == 3);
        check("a new name joins the vocabulary once",
              c.vocabulary == std::vector<std::string>{"Anouk", "Zenobia"});
        check("DECOY two real words wait",
              d.outcomes == std::vector<O>{"added", "added", "already", std::nullopt} &&
                  std::none_of(c.substitutions.begin(), c.substitutions.end(),
                               [](const Substitution& s) { return s.heard == "there"; }));
    }
    {
        FormatterConfig c = fresh();
        const auto d = apply({{"there", "their", "hollo-mac", at, "d", false}}, c, english,
                             [](const Pair&) { return true; }, now);
        check("seen here makes it sure", d.outcomes == std::vector<O>{"added"});
    }
    {
        FormatterConfig c = fresh();
        const auto d = apply({{"there", "their", "hollo-mac", at, "e1", false}, {"there", "their", "murmelo-mac", at, "e2", false}},
                             c, english, never, now);
        check("two apps' sightings join once",
              d.outcomes == std::vector<O>{"added", "added"} && d.added.size() == 1 && c.substitutions.size() == 2);
    }
    {
        FormatterConfig c = fresh();
        const auto d = apply({{"zenobya", "Zenobia", "hollo-mac", at, "one", true}, {"there", "their", "hollo-mac", at, "one", false}},
                             c, english, never, now);
        check("DECOY one edit's sure pair never settles its other pair", d.outcomes == std::vector<O>{"added", std::nullopt});
    }
    {
        FormatterConfig c = fresh();
        // Record at 0 and now forgetAfter + 1, so now - at exceeds forgetAfter and the lone
        // sighting is "forgotten".
        const auto d = apply({{"there", "their", "hollo-mac", 0, "d", false}}, c, english, never,
                             QMVoiceDictionary::forgetAfter + 1);
        check("DECOY a lone sighting is forgotten", d.outcomes == std::vector<O>{"forgotten"} && c.substitutions.size() == 1);
    }
    check("labels", product("murmelo-mac") == "Murmelo" && product("hollo-mac") == "Perfect Hollo" &&
                        product("zidor-ios") == "another Norvane app");
    if (failed.empty()) {
        std::printf("PASS voice-taught: a word fixed in another product joins once, with the same guards\n");
    } else {
        std::string line = "FAIL voice-taught: ";
        for (std::size_t i = 0; i < failed.size(); ++i) line += (i ? "; " : "") + failed[i];
        std::printf("%s\n", line.c_str());
    }
    // Flushes so the result line is written out before any later output.
    std::fflush(stdout);
    return failed.empty();
}

}  // namespace murmelo
