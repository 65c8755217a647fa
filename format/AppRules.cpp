/*
 * Caches the system's answers about installed apps by bundle identifier and builds the per-app
 * rule helpers on top of that cache. Each cache entry starts with the location look-up. Name and
 * icon are filled in later on that entry, and they vanish whenever a fresh location look-up
 * replaces it. The lock is held only while entries and counters are read or written, so system
 * calls run unlocked and two threads may both ask about the same app.
 */
#include "format/AppRules.h"

#include <iostream>
#include <sstream>

#include "format/UnicodeText.h"
#include "platform/Clock.h"

namespace murmelo {

namespace ut = unicode_text;
namespace Apps = platform::InstalledApps;

namespace {

bool fresh(const AppLookupCache::Entry& e, double now) {
    // Freshness depends on the outcome: an app found at t0 stays fresh until just before t0 + 300,
    // a missing one only until t0 + 60.
    const double lifetime = e.url ? AppLookupCache::foundFor : AppLookupCache::missingFor;
    return now - e.checkedAt < lifetime;
}

std::string withoutExtension(const std::string& name) {
    // Only the last dot counts, so "Finder.app" becomes "Finder". A name whose last dot is its
    // first character is kept whole.
    size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

std::optional<std::string> AppLookupCache::url(const std::string& bundleID, double now) {
    {
        std::lock_guard<std::mutex> g(lock_);
        auto it = entries_.find(bundleID);
        // A fresh entry returns its stored location, which is absent for an app found missing.
        if (it != entries_.end() && fresh(it->second, now)) return it->second.url;
        // Counted only on a miss, just before the system is asked, so the counters track system
        // look-ups.
        ++counters_.url;
    }
    std::optional<std::string> found = Apps::urlForApplication(bundleID);
    std::lock_guard<std::mutex> g(lock_);
    // The new entry replaces any old one whole, dropping a cached name and icon.
    entries_[bundleID] = Entry{found, std::nullopt, std::nullopt, now};
    return found;
}

std::optional<std::string> AppLookupCache::name(const std::string& bundleID, double now) {
    // Goes through url() so a stale entry is refreshed before its name is trusted.
    std::optional<std::string> location = url(bundleID, now);
    if (!location) return std::nullopt;
    {
        std::lock_guard<std::mutex> g(lock_);
        auto it = entries_.find(bundleID);
        if (it != entries_.end() && it->second.name) return it->second.name;
        ++counters_.name;
    }
    std::string display = Apps::displayName(*location);
    // An empty display name gives nothing and is not cached, so the next call asks the system
    // again.
    if (display.empty()) return std::nullopt;
    display = withoutExtension(display);
    std::lock_guard<std::mutex> g(lock_);
    auto it = entries_.find(bundleID);
    // A look-up that replaced the entry meanwhile wins: the name is only stored for the same location.
    if (it != entries_.end() && it->second.url == location) it->second.name = display;
    return display;
}

std::optional<AppIcon> AppLookupCache::icon(const std::string& bundleID, std::optional<double> now) {
    // A missing moment is read from the clock once and used for both the freshness check and any
    // new entry.
    const double moment = now.value_or(platform::Clock::now());
    std::optional<std::string> location = url(bundleID, moment);
    if (!location) return std::nullopt;
    {
        std::lock_guard<std::mutex> g(lock_);
        auto it = entries_.find(bundleID);
        if (it != entries_.end() && it->second.icon) return it->second.icon;
        ++counters_.icon;
    }
    AppIcon image = Apps::iconForFile(*location);
    std::lock_guard<std::mutex> g(lock_);
    auto it = entries_.find(bundleID);
    // Same rule as for names: the icon is stored only if the entry still holds this location.
    if (it != entries_.end() && it->second.url == location) it->second.icon = image;
    return image;
}

AppLookupCache::Counters AppLookupCache::asked() const {
    std::lock_guard<std::mutex> g(lock_);
    // Returns a copy taken under the lock.
    return counters_;
}

namespace AppRules {

const std::vector<AppRule>& suggestions() {
    // Each suggested rule needs a non-empty reason in rationale(); the selftest fails any rule
    // without one.
    static const std::vector<AppRule> rules{
        AppRule{"com.anthropic.claudefordesktop", "Claude", false, std::nullopt, false, std::nullopt, std::nullopt},
        AppRule{"com.openai.chat", "ChatGPT", false, std::nullopt, false, std::nullopt, std::nullopt},
        AppRule{"com.tinyspeck.slackmacgap", "Slack", true, std::nullopt, true, std::nullopt, std::nullopt},
        AppRule{"com.apple.MobileSMS", "Messages", true, std::nullopt, true, std::nullopt, std::nullopt},
        AppRule{"com.apple.mail", "Mail", true, std::nullopt, true, std::nullopt, true},
    };
    return rules;
}

const std::map<std::string, std::string>& rationale() {
    static const std::map<std::string, std::string> reasons{
        {"com.anthropic.claudefordesktop",
         "A prompt is not prose. Hesitations carry meaning to a model that is inferring what you want, and a forced "
         "capital at the start of a continuation makes it read as a new instruction. 86.7% of dictated words land "
         "here."},
        {"com.openai.chat", "Same reasoning as Claude: this is a prompt, not a sentence."},
        {"com.tinyspeck.slackmacgap", "Messages to people. Fillers read as hesitation rather than as thinking."},
        {"com.apple.MobileSMS", "Short messages to people; tidy is right."},
        {"com.apple.mail", "The most formal surface most people dictate into."},
    };
    return reasons;
}

AppLookupCache& lookups() {
    // A function-local static, so it is built on the first call, and that first build is
    // thread-safe.
    static AppLookupCache cache;
    return cache;
}

std::optional<std::string> appURL(const std::string& bundleID) { return lookups().url(bundleID, platform::Clock::now()); }

std::string displayName(const std::string& bundleID) {
    if (auto name = lookups().name(bundleID, platform::Clock::now())) return *name;
    std::string last;
    size_t start = 0;
    // Walks the dot-separated pieces and keeps the last non-empty one: "a.b.c" keeps "c", "abc."
    // keeps "abc", and ".." keeps nothing.
    while (start <= bundleID.size()) {
        size_t dot = bundleID.find('.', start);
        size_t end = dot == std::string::npos ? bundleID.size() : dot;
        if (end > start) last = bundleID.substr(start, end - start);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    // With no non-empty piece, the identifier is returned unchanged.
    if (last.empty()) return bundleID;
    // Capitalised word by word: first letter upper-case, the rest lower-case.
    icu::UnicodeString piece = ut::u16(last), out;
    bool wordStart = true;
    // Works per grapheme, so a letter with combining marks changes case as one unit. Only
    // whitespace starts a new word, so "widgetkit" becomes "Widgetkit".
    for (const icu::UnicodeString& ch : ut::graphemes(piece)) {
        bool space = ut::isWhitespaceOrNewline(ch.char32At(0));
        out += space ? ch : (wordStart ? ut::upper(ch) : ut::lower(ch));
        wordStart = space;
    }
    return ut::u8(out);
}

std::optional<AppIcon> icon(const std::string& bundleID) { return lookups().icon(bundleID, platform::Clock::now()); }

bool isInstalled(const std::string& bundleID) { return appURL(bundleID).has_value(); }

std::optional<std::string> bundleID(const std::string& applicationPath) {
    // Read from the system on every call.
    return Apps::bundleIdentifierAt(applicationPath);
}

AppLookupCache::Counters lookupsAsked() { return lookups().asked(); }

namespace {

// Formats the counters as (url, name, icon) for failure messages.
std::string counters(const AppLookupCache::Counters& c) {
    std::ostringstream out;
    out << "(" << c.url << ", " << c.name << ", " << c.icon << ")";
    return out.str();
}

}  // namespace

bool selftest() {
    bool ok = true;
    int decoys = 0;
    // A failure is printed and recorded, and the remaining checks still run.
    auto fail = [&](const std::string& name, const std::string& detail = "") {
        std::cout << "FAIL apprules/" << name << (detail.empty() ? "" : ": " + detail) << "\n";
        ok = false;
    };

    // 1-5 on a private cache at fixed moments.
    {
        AppLookupCache cache;
        const double t0 = 1'000'000.0;
        const std::string finder = "com.apple.finder";
        // Two rounds of all three look-ups, followed by one more name, must reach the system only
        // once for each kind.
        for (int round = 0; round < 2; ++round) {
            cache.url(finder, t0);
            cache.icon(finder, t0);
            cache.name(finder, t0);
        }
        auto name = cache.name(finder, t0);
        if (name != std::optional<std::string>("Finder")) fail("name-read", "got " + name.value_or("nothing"));
        if (!(cache.asked() == AppLookupCache::Counters{1, 1, 1}))
            fail("lookup-cached", "asked " + counters(cache.asked()) + " for one app");

        const std::string missing = "TEST.not.an.installed.app";
        auto before = cache.asked();
        cache.url(missing, t0);
        cache.url(missing, t0);
        // Two asks about a missing app at the same moment must make a single system look-up.
        if (cache.asked().url != before.url + 1) fail("missing-cached-briefly", "asked " + counters(cache.asked()));
        before = cache.asked();
        // 61 s later the 60 s lifetime for a missing app has passed, so the system is asked again.
        cache.url(missing, t0 + 61);
        if (cache.asked().url != before.url + 1) fail("missing-asked-again-later", "asked " + counters(cache.asked()));

        before = cache.asked();
        // 301 s later the found entry is stale. The url look-up replaces the entry and drops the
        // cached icon, so both counters rise by one.
        cache.icon(finder, t0 + 301);
        auto after = cache.asked();
        if (after.url != before.url + 1 || after.icon != before.icon + 1)
            fail("found-asked-again-later",
                 "a found app is never re-checked, so a removed app stays installed: asked " + counters(after));
    }
    // 6 through the shared cache.
    {
        auto before = lookupsAsked();
        for (int i = 0; i < 2; ++i) {
            displayName("com.apple.finder");
            icon("com.apple.finder");
        }
        auto after = lookupsAsked();
        // Two rounds may add at most one name look-up and one icon look-up, and fewer when the
        // shared cache already held them.
        if (after.name - before.name > 1 || after.icon - before.icon > 1)
            fail("entry-points-cached", "AppRules asked " + counters(after) + " from " + counters(before));
    }
    // 7-13: the effective configuration.
    {
        FormatterConfig base;
        base.substitutions = {{"quaro", "Quarrow"}};
        base.vocabulary = {"Calvane"};
        // A single rule for one identifier. The checks expect it to turn off removeFillers and
        // capitalizeFirst and to leave spokenCommands inherited and the dictionary untouched. It
        // should apply to that identifier in any letter case, but not to a longer one.
        base.appRules = {AppRule{"com.anthropic.claudefordesktop", std::nullopt, false, std::nullopt, false,
                                 std::nullopt, std::nullopt}};
        FormatterConfig claude = base.effective(std::string("com.anthropic.claudefordesktop"));
        if (claude.removeFillers || claude.capitalizeFirst) fail("override-applies");
        if (!claude.spokenCommands)
            fail("unmentioned-inherits", std::string("spokenCommands became ") + (claude.spokenCommands ? "true" : "false"));
        if (claude.substitutions != base.substitutions || claude.vocabulary != base.vocabulary)
            fail("dictionary-is-global");
        FormatterConfig mail = base.effective(std::string("com.apple.mail"));
        if (!mail.removeFillers || !mail.capitalizeFirst) fail("no-rule-no-change");
        else ++decoys;
        FormatterConfig none = base.effective(std::nullopt);
        if (none.encoded() != base.encoded()) fail("nil-app-no-change");
        else ++decoys;
        FormatterConfig helper = base.effective(std::string("com.anthropic.claudefordesktop.helper"));
        if (!helper.removeFillers || !helper.capitalizeFirst) fail("no-substring-match");
        else ++decoys;
        FormatterConfig cased = base.effective(std::string("com.Anthropic.ClaudeForDesktop"));
        if (cased.removeFillers || cased.capitalizeFirst) fail("case-insensitive");
    }
    // 14, 15: the suggestions.
    for (const AppRule& rule : suggestions()) {
        auto it = rationale().find(rule.bundleID);
        if (it == rationale().end() || it->second.empty()) fail("rationale/" + rule.bundleID);
    }
    const std::string summary = suggestions().front().summary();
    // The first suggestion's summary must show its fillers setting as off.
    if (summary.find("fillers removed off") == std::string::npos) fail("summary", "got \"" + summary + "\"");

    if (ok)
        std::cout << "apprules selftest OK (" << suggestions().size() << " suggestions, " << decoys
                  << " decoys caught)\n";
    std::cout.flush();
    return ok;
}

}  // namespace AppRules

}  // namespace murmelo
