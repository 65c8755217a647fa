/*
 * Runs the polish self-test as six groups of named checks that feed one Checks record, which
 * counts every check and keeps the names of failures. The groups cover turning a stored legacy
 * level into the per-place plan, the mapping from polish levels to cleanup levels, the formatter
 * at the every-word level, the bounded page-host read driven by sleeping test readers, parsing of
 * typed sites, and undo-based suggestions. The suggestions are kept in a scratch preference suite
 * that is removed at the end. selftest prints one line per failure or a single pass line.
 */
#include "polish/PolishHere.h"

#include "format/Formatter.h"
#include "format/UnicodeText.h"
#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/Defaults.h"
#include "polish/PolishLearn.h"
#include "polish/PolishPlanRules.h"
#include "polish/PolishPrefs.h"

#include <iostream>
#include <set>
#include <sstream>
#include <vector>

namespace murmelo {

namespace {

using L = PolishLevel;
using platform::Clock;

// The checks of one run: each is named; only failures are printed.
struct Checks {
    // run counts every check, passed or not, for the pass line.
    int run = 0;
    std::vector<std::string> failed;
    void check(const std::string& name, bool ok) {
        ++run;
        if (!ok) failed.push_back(name);
    }
};

const std::optional<std::string> noLegacy;
constexpr const char* mail = "com.apple.mail";
constexpr const char* slack = "com.tinyspeck.slackmacgap";
constexpr const char* claudeApp = "com.anthropic.claudefordesktop";
constexpr const char* chrome = "com.google.Chrome";
constexpr const char* gmail = "mail.google.com";
constexpr const char* claudeSite = "claude.ai";

// The plan's level for an app bundle that has no page host.
L at(const PolishPlan& p, const char* app) { return PolishPlanRules::level(p, std::string(app), std::nullopt); }

// Each block pairs a config with the legacy word passed to plan. No word, and the old light,
// polished and medium words, all keep the defaults. A stored none puts every place at every word
// without writing polishPlaces. Once polishPlaces holds a choice, a stored none no longer applies,
// which the last block checks.
void migration(Checks& c) {
    const FormatterConfig fresh;
    {
        const auto p = PolishPrefs::plan(fresh, noLegacy);
        c.check("fresh-uses-defaults", at(p, mail) == L::light && at(p, slack) == L::light && at(p, claudeApp) == L::everyWord);
    }
    for (const char* word : {"light", "polished", "medium"}) {
        const auto p = PolishPrefs::plan(fresh, std::string(word));
        c.check(std::string("stored-") + word + "-uses-defaults", at(p, mail) == L::light && at(p, claudeApp) == L::everyWord);
    }
    {
        const auto p = PolishPrefs::plan(fresh, std::string("none"));
        bool all = true;
        for (auto place : allCases<PolishPlace>()) all = all && PolishPlanRules::level(p, place) == L::everyWord;
        c.check("stored-none-every-word-everywhere", all && fresh.polishPlaces.empty());
    }
    c.check("decoy: an unknown stored level is not none",
            at(PolishPrefs::plan(fresh, std::string("from-a-newer-build")), mail) == L::light);
    {
        // A place change made under a stored none is expected to write five place entries, while
        // an app left alone still reads every word.
        FormatterConfig cfg;
        PolishPrefs::set(L::light, PolishPlace::email, cfg, std::string("none"));
        const auto p = PolishPrefs::plan(cfg, std::string("none"));
        c.check("none-then-one-change",
                at(p, mail) == L::light && at(p, slack) == L::everyWord && cfg.polishPlaces.size() == 5);
    }
    {
        FormatterConfig cfg;
        // A per-app exception leaves polishPlaces empty, so the stored none still governs the
        // places.
        PolishPrefs::set(L::full, slack, cfg);
        const auto p = PolishPrefs::plan(cfg, std::string("none"));
        c.check("none-then-an-exception", at(p, slack) == L::full && at(p, mail) == L::everyWord && cfg.polishPlaces.empty());
    }
    {
        FormatterConfig cfg;
        PolishPrefs::set(L::everyWord, PolishPlace::work, cfg, noLegacy);
        c.check("fresh-change-writes-one",
                cfg.polishPlaces == std::map<std::string, std::string>{{"work", "everyWord"}});
    }
    {
        FormatterConfig cfg;
        cfg.polishPlaces = {{"email", "full"}};
        const auto p = PolishPrefs::plan(cfg, std::string("none"));
        c.check("phone-choice-ends-none", at(p, mail) == L::full && at(p, slack) == L::light);
    }
}

void levels(Checks& c) {
    c.check("map", PolishPrefs::cleanup(L::everyWord) == CleanupLevel::none &&
                       PolishPrefs::cleanup(L::light) == CleanupLevel::polished &&
                       PolishPrefs::cleanup(L::full) == CleanupLevel::medium);
}

// Lower-cases the text and splits it on anything other than ASCII letters, digits and apostrophes,
// and the appended space flushes the last word. It returns a set, so only whether a word is
// present is tested.
std::set<std::string> wordsOf(const std::string& text) {
    std::set<std::string> out;
    std::string word;
    for (char ch : unicode_text::lower(text) + " ") {
        if (std::isalnum(static_cast<unsigned char>(ch)) || ch == '\'') word += ch;
        else if (!word.empty()) out.insert(std::exchange(word, {}));
    }
    return out;
}

// The app rule for TextEdit turns filler removal on for that app. The every-word level must still
// keep the filler, the take-back words and the spoken new line, while the capital, the dictionary
// swap and the time format are still applied. The light level, for contrast, must drop um and the
// retracted monday.
void everyWord(Checks& c) {
    // An app whose own rule turns filler removal on: Every word must still keep every word.
    FormatterConfig cfg;
    cfg.removeFillers = false;
    cfg.appRules.push_back(AppRule("com.apple.TextEdit", std::string("TextEdit"), true));
    cfg.substitutions.push_back(Substitution("kellow", "Kelo"));
    const std::string said = "um send it monday actually no let's do it friday at 3 pm new line and tell kellow";
    const FormatterConfig app = cfg.effective(std::string("com.apple.TextEdit"));
    const std::string kept = Formatter::apply(said, app.at(PolishPrefs::cleanup(L::everyWord)), std::nullopt, false);
    const auto words = wordsOf(kept);
    for (const char* w : {"um", "monday", "actually", "no", "friday", "new", "line"})
        c.check(std::string("every-word-keeps-") + w, words.count(w) == 1);
    c.check("every-word-capital", !kept.empty() && kept[0] == 'U');
    c.check("every-word-dictionary", kept.find("Kelo") != std::string::npos && words.count("kellow") == 0);
    c.check("every-word-house-time", kept.find("3pm") != std::string::npos);
    const std::string polished = Formatter::apply(said, app.at(PolishPrefs::cleanup(L::light)), std::nullopt, false);
    const auto cleaned = wordsOf(polished);
    c.check("decoy: the polishing level drops the filler and the take-back",
            cleaned.count("um") == 0 && cleaned.count("monday") == 0);
}

// A test reader: answers `host` after `seconds` on the Clock.
PolishHere::Reader reader(std::optional<std::string> host, double seconds = 0) {
    // Ignores the pid and the deadline, so a delay longer than the place's wait still runs in full
    // on the detached task.
    return [host, seconds](pid_t, double) {
        if (seconds > 0) Clock::sleep(seconds);
        return host;
    };
}

// Settles with the pipeline's wait (or `wait`) and answers the place's level and the seconds waited.
std::pair<L, double> settled(const std::shared_ptr<PolishHere>& place, const PolishPlan& plan, double wait = PolishHere::waitFor) {
    const double start = Clock::monotonic();
    place->settle(wait);
    return {place->level(plan), Clock::monotonic() - start};
}

// The plan sets the email place to full, so a mail page in a browser reads full while the browser
// itself stays at its default light. Every place uses pid 1, which the test readers never look at.
void hostBounded(Checks& c) {
    PolishPlan plan;
    PolishPlanRules::set(plan, L::full, PolishPlace::email);
    const std::optional<std::string> chromeID = chrome;
    {
        auto place = PolishHere::make(1, chromeID, std::nullopt, reader(std::string(gmail)));
        c.check("gmail-in-chrome", settled(place, plan).first == L::full && place->key() == std::optional<std::string>(gmail));
    }
    {
        auto place = PolishHere::make(1, chromeID, std::nullopt, reader(std::string(claudeSite)));
        c.check("claude-in-chrome", settled(place, plan).first == L::everyWord);
    }
    {
        auto place = PolishHere::make(1, chromeID, std::nullopt, reader(std::nullopt));
        c.check("no-host-falls-back-to-the-app",
                settled(place, plan).first == L::light && place->key() == std::optional<std::string>("com.google.chrome"));
    }
    {
        // The reader answers after 0.9 s but settle waits only 0.2 s, so the level falls back to
        // the browser's light. When the block ends the place is freed, and the read later finds
        // its weak pointer empty.
        auto place = PolishHere::make(1, chromeID, std::nullopt, reader(std::string(claudeSite), 0.9));
        const auto [level, waited] = settled(place, plan, 0.2);
        c.check("a-slow-page-never-holds (decoy)", waited < 0.5 && level == L::light);
    }
    {
        auto place = PolishHere::make(1, chromeID, std::string(claudeSite), reader(std::nullopt));
        c.check("known-host-kept-when-the-new-read-is-silent", settled(place, plan).first == L::everyWord);
    }
    {
        // The newly read mail host must replace the carried site, which raises the level to full.
        auto place = PolishHere::make(1, chromeID, std::string(claudeSite), reader(std::string(gmail)));
        place->settle(PolishHere::waitFor);
        // The carried-over host halves the wait; give the read its own moment to finish.
        for (int i = 0; i < 100 && !place->done(); ++i) place->settle(PolishHere::waitFor);
        c.check("a-new-host-replaces-it", place->level(plan) == L::full);
    }
    {
        // A native app bundle starts no read, so the place is done at once with no host, whatever
        // the reader would answer.
        auto place = PolishHere::make(1, std::string(slack), std::nullopt, reader(std::string(claudeSite)));
        const auto [level, waited] = settled(place, plan);
        c.check("decoy: a native app never reads a host", !place->host() && level == L::light && place->done());
    }
    {
        auto place = PolishHere::make(1, std::string("com.norvane.wa-web-chromium"), std::nullopt,
                                      reader(std::string("web.whatsapp.com")));
        const auto [level, waited] = settled(place, plan);
        c.check("skellan-is-its-own-app",
                place->key() == std::optional<std::string>("com.norvane.wa-web-chromium") && level == L::light);
    }
    {
        // A mail place landing in the other app drops to that app's every word, and landing in its
        // own bundle keeps full.
        auto place = PolishHere::make(1, std::string(mail), std::nullopt, reader(std::nullopt));
        c.check("lands-in-claude", place->level(plan, std::string(claudeApp)) == L::everyWord);
        c.check("lands-in-the-same-app", place->level(plan, std::string(mail)) == L::full);
    }
    {
        // Taking the lighter level never raises it, so a place at every word stays there even when
        // the text lands in the full-polish mail app.
        auto place = PolishHere::make(1, std::string(claudeApp), std::nullopt, reader(std::nullopt));
        c.check("decoy: never more polish than was chosen", place->level(plan, std::string(mail)) == L::everyWord);
    }
}

void typedSites(Checks& c) {
    c.check("host-typed", PolishPrefs::host("  HTTPS://App.Slack.com/client/T01?x=1  ") == std::optional<std::string>("app.slack.com") &&
                              PolishPrefs::host("www.gmail.com") == std::optional<std::string>("gmail.com"));
    c.check("decoy: not-a-host", !PolishPrefs::host("gmail") && !PolishPrefs::host("mail google.com") && !PolishPrefs::host(""));
    c.check("key-kinds", PolishPrefs::isHost(gmail) && PolishPrefs::isHost(claudeSite) && !PolishPrefs::isHost(slack) &&
                             !PolishPrefs::isHost("ai.perplexity.mac") && !PolishPrefs::isHost("com.google.chrome") &&
                             !PolishPrefs::isHost("app.slack.com"));
}

// A UUID makes the suite's name unique. Failing to open the suite counts as a failed check and
// skips the rest of this group.
void learning(Checks& c) {
    const std::string name = std::string("murmelo.selftest.polish.") + platform::Crypto::uuidString();
    auto suite = platform::Defaults::suite(name);
    c.check("no scratch preferences", suite != nullptr);
    if (!suite) return;
    PolishPlan plan;
    PolishPlanRules::set(plan, L::full, PolishPlace::email);
    const std::optional<std::string> s = std::string(slack);
    using Pairs = std::vector<std::pair<std::string, PolishPlace>>;
    for (int i = 0; i < 2; ++i) {
        PolishLearn::offered(s, *suite);
        PolishLearn::undone(s, *suite);
    }
    c.check("two-undos-say-nothing (decoy)", PolishLearn::suggestions(plan, *suite).empty());
    PolishLearn::offered(s, *suite);
    PolishLearn::undone(s, *suite);
    // A third offered-and-undone pair makes three undos in three offers, and the app is expected
    // to be suggested for the work place.
    c.check("three-of-five-suggests", PolishLearn::suggestions(plan, *suite) == Pairs{{slack, PolishPlace::work}});
    {
        PolishPlan quiet = plan;
        PolishPlanRules::set(quiet, L::everyWord, std::string(slack));
        c.check("already-every-word-is-quiet", PolishLearn::suggestions(quiet, *suite).empty());
    }
    // Three plain offers move the window on. Of the last five offers, 2 through 6, only offers 2
    // and 3 were undone, so nothing is suggested.
    for (int i = 0; i < 3; ++i) PolishLearn::offered(s, *suite);
    c.check("only-the-last-five-count (decoy)", PolishLearn::suggestions(plan, *suite).empty());
    const std::optional<std::string> g = std::string(gmail);
    // A site with five offers and three undos is expected to be suggested under the email place.
    for (bool undo : {true, false, true, false, true}) {
        PolishLearn::offered(g, *suite);
        if (undo) PolishLearn::undone(g, *suite);
    }
    c.check("site-counts-under-email", PolishLearn::suggestions(plan, *suite) == Pairs{{gmail, PolishPlace::email}});
    PolishLearn::forget(gmail, *suite);
    c.check("forgotten", PolishLearn::suggestions(plan, *suite).empty());
    PolishLearn::undone(std::string("never.offered.example"), *suite);
    c.check("decoy: an undo with no offer counts nothing", PolishLearn::recent(*suite).count("never.offered.example") == 0);
    // The suite is released before discardScratch removes its domain and file.
    suite.reset();
    PolishHere::discardScratch(name);
}

}  // namespace

bool PolishHere::selftest() {
    Checks c;
    migration(c);
    levels(c);
    everyWord(c);
    hostBounded(c);
    typedSites(c);
    learning(c);
    for (const auto& f : c.failed) std::cout << "FAIL polish-here/" << f << "\n";
    if (c.failed.empty())
        std::cout << "PASS polish-here: " << c.run
                  << " checks (migration, levels, every word keeps every word, host bounded, learning)\n";
    return c.failed.empty();
}

}  // namespace murmelo
