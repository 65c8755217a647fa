/*
 * Reads a desktop scenario's JSON into a DesktopScenario and checks every value, throwing
 * DesktopScenario::Error with a one-line message at the first fault. parse takes the top-level
 * keys in a fixed order through one reader per section. Each reader refuses unknown keys and wrong
 * kinds, and an absent key keeps the struct's default. nlohmann exceptions raised along the way
 * are turned into Error as well. parseSound runs only the microphone and speech readers, and load
 * adds the file read, the folder that relative paths are resolved against, an audio check and the
 * path in front of every message.
 */
#include "platform/DesktopScenario.h"

#include "platform/AudioFile.h"
#include "platform/Events.h"
#include "platform/Files.h"
#include "platform/JsonText.h"
#include "platform/Privacy.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <set>

namespace platform {
namespace {

using nlohmann::json;

// Each refusal leaves through here as Error. That type is not a json::exception, so the catch
// blocks in parse and parseSound let it pass untouched.
[[noreturn]] void fail(const std::string& what) { throw DesktopScenario::Error(what); }

// Text from the file inside an error, in quotes with its line feeds and other controls escaped, so
// the refusal stays one line.
std::string inQuotes(const std::string& text) { return json(text).dump(-1, ' ', false, json::error_handler_t::replace); }

// A path as given, unless it holds a control character: then quoted like file text.
std::string shown(const std::string& path) {
    // Only bytes below 0x20 and DEL count as controls. UTF-8 bytes of 0x80 and above keep a path
    // plain, so "a\nb" is shown quoted as "a\\nb", but an accented name is shown as it is.
    const bool plain = std::none_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
    return plain ? path : inQuotes(path);
}

// Keys outside this list are refused, so a misspelt key never silently falls back to a default.
void onlyKeys(const json& j, const std::string& where, std::initializer_list<const char*> allowed) {
    // A linear scan over the allowed names for each key of j; the first key not in the list fails.
    for (auto it = j.begin(); it != j.end(); ++it) {
        bool known = false;
        for (const char* a : allowed) known = known || it.key() == a;
        if (!known) fail("unknown key " + inQuotes(it.key()) + " in " + where);
    }
}

// The pointer points into j and lives as long as j. A key present with a null value is returned
// rather than nullptr, so null then fails the kind checks of the callers.
const json* member(const json& j, const char* key) {
    auto it = j.find(key);
    return it == j.end() ? nullptr : &*it;
}

// An absent key gives the fallback. A present key must be a string, so "" counts as given and
// empty.
std::string text(const json& j, const char* key, const std::string& where, std::string fallback) {
    const json* v = member(j, key);
    if (!v) return fallback;
    if (!v->is_string()) fail(where + "." + key + " must be text");
    return v->get<std::string>();
}

// A finite number of seconds in [0, limit].
double seconds(const json& j, const char* key, const std::string& where, double fallback, double limit = 3600) {
    const json* v = member(j, key);
    if (!v) return fallback;
    if (!v->is_number()) fail(where + "." + key + " must be a number of seconds");
    const double s = v->get<double>();
    // The limit is 3600 unless the caller passes 60 or 600. With the default, "press": -1 and
    // 3600.5 fail and 3600 passes. The message prints int(limit), so limits are whole seconds.
    if (!std::isfinite(s) || s < 0 || s > limit)
        fail(where + "." + key + " must be between 0 and " + std::to_string(int(limit)) + " seconds");
    return s;
}

// Only JSON true or false is accepted; 1 or "true" is refused.
bool flag(const json& j, const char* key, const std::string& where, bool fallback) {
    const json* v = member(j, key);
    if (!v) return fallback;
    if (!v->is_boolean()) fail(where + "." + key + " must be true or false");
    return v->get<bool>();
}

// j.at throws json::out_of_range for an absent key, which parse reports as an unreadable value.
// Callers test member first so that they can give a clearer message.
const json& object(const json& j, const char* key) {
    const json& v = j.at(key);
    if (!v.is_object()) fail(std::string(key) + " must be an object");
    return v;
}

// No normalising is done. "../speech/a.wav" with base "/s/cases" becomes
// "/s/cases/../speech/a.wav". An empty path, an absolute path or an empty base is returned
// unchanged.
std::string resolved(const std::string& path, const std::string& base) {
    if (path.empty() || path.front() == '/' || base.empty()) return path;
    return base.back() == '/' ? base + path : base + "/" + path;
}

// The flags-changed movements of each hold key the product offers, with the Mac's key codes and flags.
bool holdKeyMoves(const std::string& name, DesktopScenario& s) {
    namespace F = EventFlag;
    // Each mask combines the generic flag bit with the right-side bit. Each pair below is a key
    // code and the flags that hold after that key moved.
    const uint64_t opt = F::option | F::rightOption, cmd = F::command | F::rightCommand;
    if (name == "rightOption") {
        s.pressMoves = {{61, opt}};
        s.releaseMoves = {{61, 0}};
    } else if (name == "rightCommand") {
        s.pressMoves = {{54, cmd}};
        s.releaseMoves = {{54, 0}};
    } else if (name == "fn") {
        s.pressMoves = {{63, F::secondaryFn}};
        s.releaseMoves = {{63, 0}};
    } else if (name == "rightCommandOption") {
        // Command goes down first, then option, with both flags set. Release lifts option first,
        // leaving the command flags, and then command, so the movements mirror the press.
        s.pressMoves = {{54, cmd}, {61, cmd | opt}};
        s.releaseMoves = {{61, cmd}, {54, 0}};
    } else {
        // An unknown name leaves holdKey and both move lists as they were.
        return false;
    }
    s.holdKey = name;
    return true;
}

// Each absent field keeps the struct's default, so {"name": "Notes"} still carries TextEdit's
// bundle id and path. The key "field" fills fieldText.
void readApp(const json& j, DesktopScenario::App& app) {
    onlyKeys(j, "app", {"name", "bundleId", "bundlePath", "field"});
    app.name = text(j, "name", "app", app.name);
    app.bundleId = text(j, "bundleId", "app", app.bundleId);
    app.bundlePath = text(j, "bundlePath", "app", app.bundlePath);
    app.fieldText = text(j, "field", "app", app.fieldText);
    if (app.name.empty()) fail("app.name must not be empty");
}

void readGrants(const json& j, std::vector<std::string>& grants) {
    if (!j.is_array()) fail("grants must be a list of service names");
    // The list of names in the message below is literal text, kept apart from this set.
    static const std::set<std::string> known{Privacy::inputMonitoring, Privacy::accessibility, Privacy::microphone,
                                             Privacy::speechRecognition};
    for (const auto& g : j) {
        if (!g.is_string() || !known.count(g.get<std::string>()))
            fail("grants: unknown service " + g.dump(-1, ' ', false, json::error_handler_t::replace) +
                 " (known: ListenEvent, Accessibility, Microphone, SpeechRecognition)");
        // Grants are appended in file order and repeats are kept.
        grants.push_back(g.get<std::string>());
    }
}

void readDefaults(const json& j, std::vector<std::pair<std::string, bool>>& defaults) {
    if (!j.is_object()) fail("defaults must be an object of switches");
    // The default nlohmann object keeps its keys sorted, so the switches are listed in key order
    // and not in file order.
    for (const auto& [key, value] : j.items()) {
        if (key.empty() || !value.is_boolean()) fail("defaults: " + inQuotes(key) + " must be true or false");
        defaults.emplace_back(key, value.get<bool>());
    }
}

void readMicrophone(const json& j, const std::string& base, std::optional<DesktopScenario::Microphone>& mic) {
    onlyKeys(j, "microphone", {"file", "startsAt"});
    // A fresh Microphone is filled and assigned only after every check has passed.
    DesktopScenario::Microphone m;
    m.file = text(j, "file", "microphone", "");
    if (m.file.empty()) fail("microphone.file must name an audio file");
    m.file = resolved(m.file, base);
    const std::string starts = text(j, "startsAt", "microphone", "keyDown");
    if (starts != "keyDown" && starts != "launch") fail("microphone.startsAt must be \"keyDown\" or \"launch\"");
    m.startsAtKeyDown = starts == "keyDown";
    mic = m;
}

void readSpeech(const json& j, DesktopScenario::Speech& speech) {
    onlyKeys(j, "speech", {"backend", "results", "startSeconds", "finalizeSeconds"});
    // The backend defaults to pocketsphinx. For that backend only "results" is refused here, and
    // the take's timings keep their defaults.
    const std::string backend = text(j, "backend", "speech", "pocketsphinx");
    if (backend != "pocketsphinx" && backend != "scripted")
        fail("speech.backend must be \"pocketsphinx\" or \"scripted\"");
    speech.scripted = backend == "scripted";
    if (!speech.scripted) {
        if (member(j, "results")) fail("speech.results belong to the scripted backend only");
        return;
    }
    // The take's start and finalize delays may be at most 60 s each.
    speech.take.startSeconds = seconds(j, "startSeconds", "speech", 0, 60);
    speech.take.finalizeSeconds = seconds(j, "finalizeSeconds", "speech", 0, 60);
    const json* results = member(j, "results");
    if (!results || !results->is_array() || results->empty())
        fail("speech.results must list the scripted engine's results");
    for (size_t i = 0; i < results->size(); ++i) {
        const json& r = (*results)[i];
        const std::string where = "speech.results[" + std::to_string(i) + "]";
        if (!r.is_object()) fail(where + " must be an object");
        onlyKeys(r, where, {"text", "start", "end", "after", "final", "atFinalize"});
        const json* t = member(r, "text");
        if (!t || !t->is_string()) fail(where + ".text must be text");
        const double start = seconds(r, "start", where, 0);
        // When end is absent it defaults to start, which gives a result of zero length. start 2
        // with end 1.5 is refused.
        const double end = seconds(r, "end", where, start);
        if (end < start) fail(where + ".end comes before its start");
        const double after = seconds(r, "after", where, 0, 60);
        // "final" defaults to true. Steps are appended in file order.
        auto step = flag(r, "final", where, true) ? Speech::Scripted::Step::final(t->get<std::string>(), start, end, after)
                                                  : Speech::Scripted::Step::partial(t->get<std::string>(), start, end, after);
        if (flag(r, "atFinalize", where, false)) step.onFinalize();
        speech.take.steps.push_back(std::move(step));
    }
}

void readSchedule(const json& j, const std::string& base, DesktopScenario::Schedule& s) {
    onlyKeys(j, "schedule", {"press", "release", "waitForField", "settle", "from", "readyWithin", "releaseWhen"});
    // press and release must be written out even though the struct has defaults for them.
    if (!member(j, "press") || !member(j, "release")) fail("schedule needs press and release times");
    s.press = seconds(j, "press", "schedule", s.press);
    s.release = seconds(j, "release", "schedule", s.release);
    s.waitForField = seconds(j, "waitForField", "schedule", s.waitForField);
    s.settle = seconds(j, "settle", "schedule", s.settle, 60);
    // The order is strict: press 0.5 with release 0.5 is refused.
    if (s.release <= s.press) fail("schedule.release must come after schedule.press");
    const std::string from = text(j, "from", "schedule", "launch");
    if (from != "launch" && from != "ready") fail("schedule.from must be launch or ready");
    s.fromReady = from == "ready";
    s.readyWithin = seconds(j, "readyWithin", "schedule", s.readyWithin, 600);
    if (member(j, "releaseWhen")) {
        const std::string file = text(j, "releaseWhen", "schedule", "");
        if (file.empty()) fail("schedule.releaseWhen must name a file");
        s.releaseWhen = resolved(file, base);
    }
}

}  // namespace

// A discarded value from JsonText::parse is taken to mean the text is not JSON.
DesktopScenario DesktopScenario::parse(std::string_view source, const std::string& baseFolder) {
    const json j = JsonText::parse(source);
    if (j.is_discarded()) fail("not JSON");
    if (!j.is_object()) fail("the scenario must be a JSON object");
    onlyKeys(j, "the scenario", {"app", "grants", "defaults", "microphone", "speech", "holdKey", "schedule", "expectField"});
    DesktopScenario s;
    try {
        if (!member(j, "app")) fail("app is missing: the scenario needs an app in front");
        readApp(object(j, "app"), s.app);
        if (const json* g = member(j, "grants")) readGrants(*g, s.grants);
        if (const json* d = member(j, "defaults")) readDefaults(*d, s.defaults);
        if (member(j, "microphone")) readMicrophone(object(j, "microphone"), baseFolder, s.microphone);
        if (member(j, "speech")) readSpeech(object(j, "speech"), s.speech);
        // This runs even when "holdKey" is absent. The default "rightOption" then fills pressMoves
        // and releaseMoves, which an absent key would otherwise leave empty.
        if (!holdKeyMoves(text(j, "holdKey", "scenario", s.holdKey), s))
            fail("holdKey must be rightOption, rightCommand, fn or rightCommandOption");
        if (!member(j, "schedule")) fail("schedule is missing: the scenario needs press and release times");
        readSchedule(object(j, "schedule"), baseFolder, s.schedule);
        if (const json* e = member(j, "expectField")) {
            if (!e->is_string()) fail("expectField must be text");
            s.expectField = e->get<std::string>();
        }
    } catch (const json::exception& e) {
        fail(std::string("unreadable value: ") + e.what());
    }
    return s;
}

// There is no top-level key check, so the caller's other keys pass. holdKeyMoves is not called, so
// the move lists stay empty.
DesktopScenario DesktopScenario::parseSound(std::string_view source, const std::string& baseFolder) {
    const json j = JsonText::parse(source);
    if (j.is_discarded() || !j.is_object()) fail("the set-up must be a JSON object");
    DesktopScenario s;
    try {
        if (member(j, "microphone")) readMicrophone(object(j, "microphone"), baseFolder, s.microphone);
        if (member(j, "speech")) readSpeech(object(j, "speech"), s.speech);
    } catch (const json::exception& e) {
        fail(std::string("unreadable value: ") + e.what());
    }
    return s;
}

DesktopScenario DesktopScenario::load(const std::string& path) {
    const auto body = Files::read(path);
    if (!body) throw Error("desktop scenario " + shown(path) + ": cannot be read");
    const auto slash = path.rfind('/');
    // "/a/b.json" gives "/a", "/b.json" gives "/", and "b.json" gives ".".
    const std::string base = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    try {
        DesktopScenario s = parse(*body, base);
        if (s.microphone) {
            const auto info = AudioFileReader::info(s.microphone->file);
            // info's first divided by its second is the length in seconds, and second is the rate
            // in Hz, as setUp uses them. The form !(x >= 1) also refuses a NaN rate.
            if (!info || info->first <= 0 || !(info->second >= 1))
                fail("microphone.file " + inQuotes(s.microphone->file) + " is not readable audio");
        }
        return s;
    } catch (const Error& e) {
        throw Error("desktop scenario " + shown(path) + ": " + e.what());
    }
}

}  // namespace platform
