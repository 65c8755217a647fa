/*
 * Reads a JSON desktop set-up and turns it into changes on the scripted desktop. apply first
 * parses and checks every key into local values, returning false with a one-line error at the
 * first bad one. Only after everything is read does it launch the apps, give them fields, bring
 * one to the front and set grants, system readings, installs and the speech backend. load reads a
 * file into memory and passes the file's folder on for relative paths. loadFromEnvironment calls
 * load only when the environment variable names a non-empty path.
 */
#include "platform/DesktopSetup.h"

#include "platform/AudioFile.h"
#include "platform/DesktopScenario.h"
#include "platform/DocumentApps.h"
#include "platform/FieldEffects.h"
#include "platform/FocusedField.h"
#include "platform/InstalledApps.h"
#include "platform/JsonText.h"
#include "platform/Privacy.h"
#include "platform/RunningApps.h"
#include "platform/SpeechScripted.h"
#include "platform/System.h"
#include "platform/SystemLoad.h"
#include "platform/Workspace.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

namespace platform::DesktopSetup {

namespace {
using nlohmann::json;

// A scenario file is a few hundred bytes; anything far larger is not one.
constexpr size_t maxBytes = 1 << 20;

// An absent key and a key of the wrong type both give nullopt, so a mistyped value is treated as
// if it were missing.
std::optional<std::string> text(const json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}
// flag and number fall back to `otherwise` in the same way; number accepts integers as well as
// floating values.
bool flag(const json& o, const char* key, bool otherwise) {
    auto it = o.find(key);
    return it != o.end() && it->is_boolean() ? it->get<bool>() : otherwise;
}
double number(const json& o, const char* key, double otherwise) {
    auto it = o.find(key);
    return it != o.end() && it->is_number() ? it->get<double>() : otherwise;
}

// One entry of "apps". Keys missing from the file stay empty, and typing and writes keep their own
// types' defaults unless the file gives an object for them.
struct App {
    std::string bundle;
    std::optional<std::string> name, path;
    std::optional<std::string> fieldText, subrole;
    std::optional<AX::Range> selection;
    FieldEffects::Policy typing;
    AX::WritePolicy writes;
};

// Text from the file inside an error, in quotes with its line feeds and other controls escaped, so
// the refusal stays one line.
std::string inQuotes(const std::string& text) { return json(text).dump(-1, ' ', false, json::error_handler_t::replace); }

// Fills `out` from one app object. On false, `error` holds the reason and `out` may be partly
// filled, which does no harm because apply stops at once.
bool parseApp(const json& a, App& out, std::string& error) {
    if (!a.is_object()) return error = "each app must be an object", false;
    const auto bundle = text(a, "bundle");
    if (!bundle || bundle->empty()) return error = "an app without a \"bundle\"", false;
    out.bundle = *bundle;
    out.name = text(a, "name");
    out.path = text(a, "path");
    if (auto f = a.find("field"); f != a.end()) {
        if (!f->is_object()) return error = "\"field\" of " + inQuotes(out.bundle) + " must be an object", false;
        // A "field" object without "text" still yields a field, with empty text, because whether
        // apply makes a field depends only on fieldText being present.
        out.fieldText = text(*f, "text").value_or("");
        out.subrole = text(*f, "subrole");
        if (auto s = f->find("selection"); s != f->end()) {
            // Both entries are checked as non-negative integers before they are read, so [6, 0]
            // passes while [6], [-1, 0] or [1.5, 0] are refused.
            if (!s->is_array() || s->size() != 2 || !(*s)[0].is_number_integer() || !(*s)[1].is_number_integer() ||
                (*s)[0].get<int64_t>() < 0 || (*s)[1].get<int64_t>() < 0)
                return error = "\"selection\" of " + inQuotes(out.bundle) + " must be two whole numbers", false;
            out.selection = AX::Range{(*s)[0].get<int64_t>(), (*s)[1].get<int64_t>()};
        }
    }
    // A "typing" or "writes" value that is not an object is skipped without an error, leaving the
    // defaults; inside, a negative delay is raised to 0.
    if (auto t = a.find("typing"); t != a.end() && t->is_object()) {
        out.typing.typingDelay = std::max(0.0, number(*t, "delay", 0));
        out.typing.autocapitalize = flag(*t, "autocapitalize", false);
        out.typing.smartQuotes = flag(*t, "smartQuotes", false);
        out.typing.crlf = flag(*t, "crlf", false);
        out.typing.trailingNewline = flag(*t, "trailingNewline", false);
    }
    if (auto w = a.find("writes"); w != a.end() && w->is_object()) {
        // A missing or non-string "mode" means "applies", and only the three names in the map are
        // accepted. selectedTextSettable defaults to true, the other flags to false, and a
        // negative "late" becomes 0.
        const std::string mode = text(*w, "mode").value_or("applies");
        static const std::map<std::string, AX::WritePolicy::Mode> modes = {
            {"applies", AX::WritePolicy::Mode::applies},
            {"refuses", AX::WritePolicy::Mode::refuses},
            {"partly", AX::WritePolicy::Mode::partly}};
        auto m = modes.find(mode);
        if (m == modes.end()) return error = "unknown write mode " + inQuotes(mode) + " of " + inQuotes(out.bundle), false;
        out.writes.mode = m->second;
        out.writes.selectedTextSettable = flag(*w, "selectedTextSettable", true);
        out.writes.reportsFailure = flag(*w, "reportsFailure", false);
        out.writes.ignoresCursorMove = flag(*w, "ignoresCursorMove", false);
        out.writes.lateSeconds = std::max(0.0, number(*w, "late", 0));
    }
    return true;
}

// "26.0", "15.4.1": one to three whole numbers joined by dots.
bool osVersion(const std::string& textValue, System::Version& out) {
    // Missing parts stay 0, so "26" gives 26.0.0 and "15.4.1" gives 15.4.1. A run of more than
    // four digits is refused before std::stoi, which keeps each part far inside int's range.
    int parts[3] = {0, 0, 0};
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        size_t end = at;
        while (end < textValue.size() && textValue[end] >= '0' && textValue[end] <= '9') ++end;
        if (end == at || end - at > 4) return false;
        parts[i] = std::stoi(textValue.substr(at, end - at));
        if (end == textValue.size()) {
            out = {parts[0], parts[1], parts[2]};
            return true;
        }
        if (textValue[end] != '.') return false;
        at = end + 1;
    }
    return false;
}

}  // namespace

// Nothing on the desktop changes until every key has passed its check, so a refused file leaves
// the desktop as it was. Keys not read here are ignored.
bool apply(const std::string& raw, std::string& error, const std::string& baseFolder) {
    // The size test comes before parsing. load reads one byte more than maxBytes, so a larger file
    // reaches this test instead of being cut to a shorter text.
    if (raw.size() > maxBytes) return error = "the scenario file is too large", false;
    const json doc = JsonText::parse(raw);
    if (doc.is_discarded() || !doc.is_object()) return error = "the scenario is not a JSON object", false;
    std::vector<App> apps;
    if (auto a = doc.find("apps"); a != doc.end()) {
        if (!a->is_array()) return error = "\"apps\" must be a list", false;
        for (const auto& one : *a) {
            App app;
            if (!parseApp(one, app, error)) return false;
            apps.push_back(std::move(app));
        }
    }
    std::vector<std::string> grants;
    if (auto g = doc.find("grants"); g != doc.end()) {
        if (!g->is_array()) return error = "\"grants\" must be a list", false;
        for (const auto& s : *g) {
            if (!s.is_string()) return error = "each grant must be a service name", false;
            grants.push_back(s.get<std::string>());
        }
    }
    // Starts at 0 rather than empty, so setHypervisorPresent below is always called. Without the
    // key it gets 0, null makes the reading fail, and true or false map to 1 or 0.
    std::optional<int> hypervisor = 0;
    if (auto h = doc.find("hypervisor"); h != doc.end()) {
        if (h->is_null()) hypervisor = std::nullopt;  // the reading fails
        else if (h->is_number_integer()) hypervisor = h->get<int>();
        else if (h->is_boolean()) hypervisor = h->get<bool>() ? 1 : 0;
        else return error = "\"hypervisor\" must be 0, 1 or null", false;
    }
    const auto front = text(doc, "front");
    std::vector<std::string> denied;
    if (auto d = doc.find("denied"); d != doc.end()) {
        if (!d->is_array()) return error = "\"denied\" must be a list", false;
        for (const auto& one : *d) {
            if (!one.is_string()) return error = "each denied service must be a service name", false;
            denied.push_back(one.get<std::string>());
        }
    }
    std::optional<System::Version> version;
    if (auto v = doc.find("osVersion"); v != doc.end()) {
        System::Version read;
        if (!v->is_string() || !osVersion(v->get<std::string>(), read))
            return error = "\"osVersion\" must be a dotted version such as \"26.0\"", false;
        version = read;
    }
    // The machine's load: the load averages (null: the system gives none) and the active cores.
    std::optional<std::optional<std::vector<double>>> load;
    if (auto l = doc.find("load"); l != doc.end()) {
        // Only one value can be given: null becomes an empty list and a number becomes a
        // one-element list. An absent key leaves the load untouched.
        if (l->is_null()) load = std::optional<std::vector<double>>(std::vector<double>{});
        else if (l->is_number()) load = std::optional<std::vector<double>>(std::vector<double>{l->get<double>()});
        else return error = "\"load\" must be a number or null", false;
    }
    std::optional<int> cores;
    if (auto c = doc.find("cores"); c != doc.end()) {
        // The range is checked on a long long first, so only values from 1 to 4096 are converted
        // to int.
        if (!c->is_number_integer() || c->get<long long>() < 1 || c->get<long long>() > 4096)
            return error = "\"cores\" must be a whole number from 1 to 4096", false;
        cores = c->get<int>();
    }
    // Apps installed for the run, and stand-in apps that stay behind when opened.
    std::vector<std::pair<std::string, std::string>> installs;
    if (auto i = doc.find("install"); i != doc.end()) {
        if (!i->is_array()) return error = "\"install\" must be a list", false;
        for (const auto& one : *i) {
            const auto bundle = one.is_object() ? text(one, "bundle") : std::nullopt;
            const auto name = one.is_object() ? text(one, "name") : std::nullopt;
            // An entry is refused when it is not an object, lacks either string, or has a name
            // containing a slash or "..".
            if (!bundle || !name || bundle->empty() || name->empty() || name->find('/') != std::string::npos ||
                name->find("..") != std::string::npos)
                return error = "each installed app needs a \"bundle\" and a plain \"name\"", false;
            installs.emplace_back(*bundle, *name);
        }
    }
    std::vector<std::string> behind;
    if (auto b = doc.find("staysBehind"); b != doc.end()) {
        if (!b->is_array()) return error = "\"staysBehind\" must be a list", false;
        for (const auto& one : *b) {
            if (!one.is_string()) return error = "each app that stays behind must be a bundle identifier", false;
            behind.push_back(one.get<std::string>());
        }
    }
    bool loseBox = false;
    if (auto lb = doc.find("loseBoxOnReread"); lb != doc.end()) {
        if (!lb->is_boolean()) return error = "\"loseBoxOnReread\" must be true or false", false;
        loseBox = lb->get<bool>();
    }
    // The microphone and the speech backend are read exactly as a desktop scenario reads them.
    std::optional<DesktopScenario> sound;
    // Only these two keys lead to reading the sound part. parseSound reads the whole raw text
    // again, and its error becomes the one-line refusal here. The microphone's file is probed as
    // audio now, so a bad file is refused before anything changes.
    if (doc.contains("microphone") || doc.contains("speech")) {
        try {
            sound = DesktopScenario::parseSound(raw, baseFolder);
        } catch (const DesktopScenario::Error& e) {
            return error = e.what(), false;
        }
        if (sound->microphone && !AudioFileReader::info(sound->microphone->file))
            return error = "the microphone's file cannot be read as audio", false;
    }

    // Everything read: now the desktop changes.
    std::map<std::string, pid_t> pids;
    // If two apps share a bundle, both are launched but the map keeps the later pid, and that is
    // the one "front" picks. An app's field is created and focused in the background only when the
    // file gave a "field".
    for (const auto& app : apps) {
        RunningApps::Launch how;
        how.bundleIdentifier = app.bundle;
        how.localizedName = app.name;
        const pid_t pid = RunningApps::launch(how);
        pids[app.bundle] = pid;
        Workspace::Script::describe({pid, app.bundle, app.path, app.name, false});
        FieldEffects::set(pid, app.typing);
        AX::Script::setWritePolicy(pid, app.writes);
        if (app.fieldText) {
            const auto el = AX::Script::makeField(pid, *app.fieldText);
            AX::Script::focusInBackground(el);
            if (app.selection) AX::Script::setSelection(el, *app.selection);
            if (app.subrole) AX::Script::setSubrole(el, *app.subrole);
        }
    }
    // A "front" that names none of the listed apps is ignored without an error.
    if (front) {
        auto it = pids.find(*front);
        if (it != pids.end()) Workspace::Script::setFront(it->second);
    }
    // Denials are set after grants, so a service named in both lists ends up denied.
    for (const auto& g : grants) Privacy::Script::set(g, Privacy::State::granted);
    for (const auto& d : denied) Privacy::Script::set(d, Privacy::State::denied);
    System::setHypervisorPresent(hypervisor);
    if (version) System::setOSVersion(*version);
    if (load) System::setLoadAverages(*load);
    if (cores) System::setActiveCores(*cores);
    for (const auto& [bundle, name] : installs) InstalledApps::install(bundle, name);
    for (const auto& b : behind) DocumentApps::Script::keepBehind(b, true);
    if (loseBox) DocumentApps::Script::loseNextBoxOnReread();
    // The microphone starts playing its file now, from the start, not at some later event.
    if (sound && sound->microphone) DesktopScenario::defaultMicrophonePlaying(sound->microphone->file, true);
    if (sound && sound->speech.scripted) {
        // Every engine the run starts hears the scripted words.
        Speech::Scripted::install();
        Speech::Scripted::setEveryTake(sound->speech.take);
    }
    return true;
}

// Reads at most maxBytes + 1 bytes and shrinks the buffer to what was read, so an empty or short
// file is passed on as it is and apply decides.
bool load(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return error = "cannot read the desktop set-up " + inQuotes(path), false;
    std::string raw;
    raw.resize(maxBytes + 1);
    in.read(raw.data(), static_cast<std::streamsize>(raw.size()));
    raw.resize(static_cast<size_t>(in.gcount()));
    const auto slash = path.rfind('/');
    // The base folder is the file's directory: "dir/set.json" gives "dir", "/set.json" gives "/",
    // and a bare "set.json" gives ".".
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    // An error from apply is prefixed with the quoted path, so the message names the file.
    if (!DesktopSetup::apply(raw, error, folder)) return error = inQuotes(path) + ": " + error, false;
    return true;
}

bool loadFromEnvironment(std::string& error) {
    const char* path = std::getenv(environmentKey);
    // An unset or empty variable is not an error: nothing is applied and the run goes on.
    if (!path || !*path) return true;
    return load(path, error);
}

}  // namespace platform::DesktopSetup
