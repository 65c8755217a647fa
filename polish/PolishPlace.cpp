/*
 * Holds the fixed tables that put apps and web hosts into the five polish places, along with the
 * display texts for each place. apps() keys are written in lower case, and forApp lower-cases the
 * id it looks up so any letter case matches. forHost walks hosts() in order and accepts an exact
 * match or a dot-subdomain. The other place has no entries in either lookup table, so an unknown
 * app or host gives nullopt and the caller picks the fallback.
 */
#include "polish/PolishPlace.h"

#include "format/UnicodeText.h"

namespace murmelo {

namespace {

using unicode_text::lower;

// True when tail closes s. The size check runs first so the start index never wraps below zero.
bool endsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

std::string_view PolishPlaces::title(PolishPlace place) {
    switch (place) {
        case PolishPlace::ai: return "AI chats";
        case PolishPlace::personal: return "Personal messages";
        case PolishPlace::work: return "Work messages";
        case PolishPlace::email: return "Email";
        case PolishPlace::other: return "Everywhere else";
    }
    // Only a value outside the five cases reaches this.
    return {};
}

std::string_view PolishPlaces::who(PolishPlace place) {
    switch (place) {
        case PolishPlace::ai: return "Claude, ChatGPT, Gemini, Sorvela, Terminal";
        case PolishPlace::personal: return "iMessage, WhatsApp Skellan, Telegram";
        case PolishPlace::work: return "Slack, Teams, LinkedIn";
        case PolishPlace::email: return "Gmail, Mail, Outlook";
        case PolishPlace::other: return "Notes, documents and everything else";
    }
    return {};
}

// Ids here keep their own letter case, unlike apps(). table.at throws std::out_of_range for a
// place missing from the table, and all five places are listed.
const std::vector<std::string>& PolishPlaces::faces(PolishPlace place) {
    static const std::map<PolishPlace, std::vector<std::string>> table = {
        {PolishPlace::ai,
         {"com.anthropic.claudefordesktop", "com.openai.chat", "com.norvane.pennorly", "com.apple.Terminal"}},
        {PolishPlace::personal,
         {"com.apple.MobileSMS", "com.norvane.wa-web-chromium", "net.whatsapp.WhatsApp", "ru.keepcoder.Telegram"}},
        {PolishPlace::work,
         {"com.tinyspeck.slackmacgap", "com.microsoft.teams2", "com.microsoft.teams", "com.linkedin.LinkedIn"}},
        {PolishPlace::email,
         {"com.apple.mail", "com.microsoft.Outlook", "com.readdle.smartemail-Mac", "com.superhuman.electron"}},
        {PolishPlace::other, {"com.apple.Notes", "com.apple.TextEdit", "com.apple.iWork.Pages"}},
    };
    return table.at(place);
}

const std::map<std::string, PolishPlace>& PolishPlaces::apps() {
    // Built once on first use (a function-local static is initialised exactly once, even across threads).
    static const std::map<std::string, PolishPlace> table = [] {
        // Grouped by place so each id is written once beside its place; the lambda then flattens
        // the groups into an id to place map.
        const std::pair<PolishPlace, std::vector<const char*>> groups[] = {
            // Terminals and code editors count as AI chats: what is typed there is a prompt or a command.
            {PolishPlace::ai,
             {"com.anthropic.claudefordesktop", "com.anthropic.claude", "com.openai.chat", "com.openai.codex",
              "com.google.gemini", "ai.perplexity.mac", "com.norvane.sorvela", "com.norvane.pennorly",
              "com.todesktop.230313mzl4w4u92", "com.microsoft.vscode", "com.apple.terminal", "com.googlecode.iterm2",
              "dev.warp.warp-stable"}},
            {PolishPlace::personal,
             {"com.apple.mobilesms", "com.apple.ichat", "net.whatsapp.whatsapp", "ru.keepcoder.telegram",
              "com.hnc.discord", "org.whispersystems.signal-desktop", "com.facebook.archon",
              "com.norvane.wa-web-chromium"}},
            {PolishPlace::work,
             {"com.tinyspeck.slackmacgap", "com.microsoft.teams2", "com.microsoft.teams", "com.linkedin.linkedin"}},
            {PolishPlace::email,
             {"com.apple.mail", "com.microsoft.outlook", "com.readdle.smartemail-mac", "com.superhuman.electron",
              "com.google.gmail", "com.airmail.desktop"}},
        };
        std::map<std::string, PolishPlace> m;
        // emplace keeps the first place if an id appeared twice, so the earlier group would win.
        for (const auto& [place, ids] : groups)
            for (const char* id : ids) m.emplace(id, place);
        return m;
    }();
    return table;
}

const std::vector<std::pair<std::string, PolishPlace>>& PolishPlaces::hosts() {
    // Each web app's bare host as the browser shows it (registrable name or service subdomain, no "www.").
    static const std::vector<std::pair<std::string, PolishPlace>> table = {
        {"claude.ai", PolishPlace::ai},
        {"chatgpt.com", PolishPlace::ai},
        {"chat.openai.com", PolishPlace::ai},
        {"gemini.google.com", PolishPlace::ai},
        {"perplexity.ai", PolishPlace::ai},
        {"sorvela.ai", PolishPlace::ai},
        {"grok.com", PolishPlace::ai},
        {"copilot.microsoft.com", PolishPlace::ai},
        {"aistudio.google.com", PolishPlace::ai},
        {"web.whatsapp.com", PolishPlace::personal},
        {"messages.google.com", PolishPlace::personal},
        {"web.telegram.org", PolishPlace::personal},
        {"discord.com", PolishPlace::personal},
        {"messenger.com", PolishPlace::personal},
        {"slack.com", PolishPlace::work},
        {"teams.microsoft.com", PolishPlace::work},
        {"linkedin.com", PolishPlace::work},
        {"chat.google.com", PolishPlace::work},
        {"mail.google.com", PolishPlace::email},
        {"outlook.office.com", PolishPlace::email},
        {"outlook.live.com", PolishPlace::email},
        {"mail.superhuman.com", PolishPlace::email},
        {"mail.yahoo.com", PolishPlace::email},
        {"icloud.com", PolishPlace::email},
    };
    return table;
}

std::optional<PolishPlace> PolishPlaces::forApp(const std::optional<std::string>& bundleID) {
    if (!bundleID) return std::nullopt;
    const auto& table = apps();
    // The table keys are lower case, so the id is lowered before the find.
    auto it = table.find(lower(*bundleID));
    if (it == table.end()) return std::nullopt;
    return it->second;
}

std::optional<PolishPlace> PolishPlaces::forHost(const std::optional<std::string>& host) {
    // An empty host returns nothing at once instead of being compared against every entry.
    if (!host || host->empty()) return std::nullopt;
    // Lowered so a host shown in any letter case compares equal to the lower-case entries.
    const std::string h = lower(*host);
    for (const auto& [entry, place] : hosts())
        if (h == entry || endsWith(h, "." + entry)) return place;
    return std::nullopt;
}

}  // namespace murmelo
