// "formatting.json": the one file of the formatting configuration, read whole and replaced whole.
#include <ctime>
#include <mutex>

#include "format/Formatter.h"
#include "platform/Clock.h"
#include "platform/FileLock.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Paths.h"

namespace murmelo {

namespace Files = platform::Files;
namespace Paths = platform::Paths;

// Every load, save and lock path is derived from this one location; the lock file is this path
// plus ".lock".
std::string Formatter::configURL() { return Paths::join(Paths::ensureMurmeloDir(), "formatting.json"); }

// A missing file and an undecodable one both give the default configuration. Only bytes that fail
// to decode are copied aside first, so a later save cannot destroy them. The copy's result is not
// checked here.
FormatterConfig Formatter::load() {
    const std::string path = configURL();
    std::optional<std::string> bytes = Files::read(path);
    if (!bytes) return FormatterConfig();
    if (auto config = FormatterConfig::decode(*bytes)) return *config;
    preserveUnreadable(*bytes, path);
    return FormatterConfig();
}

// Works like load but also reports why defaults came back. When reading fails, whether the file
// exists tells unreadable from missing.
Formatter::Loaded Formatter::loadTelling() {
    const std::string path = configURL();
    std::optional<std::string> bytes = Files::read(path);
    if (!bytes) return {FormatterConfig(), Files::exists(path) ? FileState::unreadable : FileState::missing};
    if (auto config = FormatterConfig::decode(*bytes)) return {*config, FileState::readable};
    preserveUnreadable(*bytes, path);
    return {FormatterConfig(), FileState::unreadable};
}

// Callers hold both the in-process mutex and the lock file. An existing file is overwritten only
// after it was read and either decodes or has been copied aside. Otherwise, or when encoding
// fails, nothing is written and false comes back.
bool Formatter::saveUnlocked(const FormatterConfig& config) {
    const std::string path = configURL();
    if (Files::exists(path)) {
        std::optional<std::string> bytes = Files::read(path);
        if (!bytes) {
            platform::Log::line("Murmelo: formatting.json exists but could not be read; not saving over it");
            return false;
        }
        if (!FormatterConfig::decode(*bytes) && !preserveUnreadable(*bytes, path)) {
            platform::Log::line("Murmelo: formatting.json is unreadable and could not be copied aside; not saving over it");
            return false;
        }
    }
    std::optional<std::string> encoded = config.encoded();
    if (!encoded) return false;
    return Files::atomicWrite(path, *encoded);
}

namespace {

// Writers in this process queue on the mutex; writers in other processes (the MCP server, the
// command line) on the lock file beside the configuration.
std::mutex& writerMutex() {
    // A function-local static is built once, on first use, even when several threads arrive
    // together; every writer in the process shares it.
    static std::mutex m;
    return m;
}

}  // namespace

// Takes the mutex first and then the lock file, in the same order as updateIf and updateTelling.
// The save's result is dropped.
void Formatter::save(const FormatterConfig& config) {
    std::lock_guard<std::mutex> inProcess(writerMutex());
    auto lock = platform::FileLock::acquire(configURL() + ".lock");
    saveUnlocked(config);
}

// The wrapped change always returns true, so updateIf always returns a value and the dereference
// holds. The changed configuration comes back whether or not it reached disk.
FormatterConfig Formatter::update(const std::function<void(FormatterConfig&)>& change) {
    return *updateIf([&](FormatterConfig& config) {
        change(config);
        return true;
    });
}

std::optional<FormatterConfig> Formatter::updateIf(const std::function<bool(FormatterConfig&)>& change) {
    std::lock_guard<std::mutex> inProcess(writerMutex());
    // Without the lock file (it cannot be opened) the in-process mutex still orders this process.
    auto lock = platform::FileLock::acquire(configURL() + ".lock");
    // Reading inside both locks makes read, change and write one step for every writer that takes
    // them. If the file does not decode, the change is applied to defaults. saveUnlocked then
    // finds, by equal bytes, the copy load already made and overwrites the file.
    FormatterConfig config = load();
    if (!change(config)) return std::nullopt;
    saveUnlocked(config);
    return config;
}

Formatter::Outcome Formatter::updateTelling(const std::function<bool(FormatterConfig&)>& change) {
    std::lock_guard<std::mutex> inProcess(writerMutex());
    auto lock = platform::FileLock::acquire(configURL() + ".lock");
    Loaded loaded = loadTelling();
    // An unreadable file stops here before the change runs, so the caller's change is never
    // applied to defaults. This covers both a failed read and bytes that fail to decode; the first
    // value false reports it.
    if (loaded.state == FileState::unreadable) return {false, false, std::nullopt};
    if (!change(loaded.config)) return {true, false, std::nullopt};
    const bool saved = saveUnlocked(loaded.config);
    // The configuration is handed back only when it was saved.
    return {true, saved, saved ? std::optional(loaded.config) : std::nullopt};
}

// Copies the bytes next to the file as "<name>.unreadable-<stamp>" with owner-only mode 0600 and
// returns the copy's path, or nothing when writing fails. An existing copy holding the same bytes
// is returned instead, so repeated loads of one broken file leave one copy.
std::optional<std::string> Formatter::preserveUnreadable(std::string_view bytes, const std::string& file) {
    const std::string folder = Paths::parent(file);
    const std::string name = Paths::lastComponent(file);
    const std::string prefix = name + ".unreadable-";
    for (const std::string& entry : Files::list(folder)) {
        if (entry.rfind(prefix, 0) != 0) continue;
        const std::string candidate = Paths::join(folder, entry);
        std::optional<std::string> existing = Files::read(candidate);
        if (existing && *existing == bytes) return candidate;
    }
    const std::time_t now = static_cast<std::time_t>(platform::Clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string candidate = Paths::join(folder, prefix + stamp);
    // The stamp has one-second resolution, so two copies in the same second collide; "-2", "-3"
    // and so on are appended until the name is free.
    for (int n = 2; Files::exists(candidate); ++n) candidate = Paths::join(folder, prefix + stamp + "-" + std::to_string(n));
    if (!Files::atomicWrite(candidate, bytes, 0600)) return std::nullopt;
    Files::setMode(candidate, 0600);
    platform::Log::line("Murmelo: " + name + " could not be read; kept a copy at " + candidate);
    return candidate;
}

}  // namespace murmelo
