/*
 * Records login-item registrations in a JSON file keyed by service identifier, each entry holding
 * an integer "status" and optionally "afterRegister"; for the main app it also writes or removes a
 * desktop autostart entry. Every public call takes one mutex. Service calls read the whole file,
 * change it and write it back, and log themselves in an in-memory script. That script also holds
 * failures set by failNext, which register or unregister throw before touching the file.
 */
#include "platform/LoginItems.h"
#include "platform/JsonText.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <map>
#include <mutex>
#include <unistd.h>

#include "platform/Files.h"
#include "platform/Paths.h"

namespace platform::LoginItems {
namespace {

struct Failure {
    std::string message;
    int count = 0;
};

struct Script {
    // As "register mainApp".
    std::map<std::string, Failure> failures;  // key: op + " " + identifier
    std::vector<std::string> calls;
};

std::mutex& mu() {
    static std::mutex m;
    return m;
}
Script& script() {
    static Script s;
    return s;
}

nlohmann::json load() {
    auto text = Files::read(stateFile());
    // A missing file reads as an empty object.
    if (!text) return nlohmann::json::object();
    auto j = platform::JsonText::parse(*text);
    // Anything but an object reads as empty, and is replaced on the next save.
    return j.is_object() ? j : nlohmann::json::object();
}
void save(const nlohmann::json& j) {
    Files::makeDirs(Paths::parent(stateFile()));
    // The whole file is rewritten with two-space indentation, mode 0600.
    Files::atomicWrite(stateFile(), j.dump(2), 0600);
}

std::string executablePath() {
    char buf[4096];
    // readlink does not terminate the text, so the length it returns is used; one byte is left
    // spare. On failure the name "murmelo" stands in.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("murmelo");
}

// Desktop-entry Exec values quote arguments with double quotes; a path with a quote, backslash,
// dollar or backtick gets those escaped.
std::string quoteExec(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        // Each of these characters gets two backslashes before it: a$b becomes "a\\$b".
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += "\\\\";
        out += c;
    }
    return out + "\"";
}

void writeAutostart() {
    // env sets launchedMarker to 1 for the started process, which launchedAsLoginItem then reads.
    std::string entry = "[Desktop Entry]\nType=Application\nName=Murmelo\nExec=env " + std::string(launchedMarker) +
                        "=1 " + quoteExec(executablePath()) + "\nX-GNOME-Autostart-enabled=true\nNoDisplay=true\n";
    Files::makeDirs(Paths::parent(autostartEntry()));
    Files::atomicWrite(autostartEntry(), entry, 0644);
}

void record(const std::string& call) { script().calls.push_back(call); }

// Throws when a failure is scripted for this call.
void maybeFail(const std::string& op, const std::string& id) {
    auto it = script().failures.find(op + " " + id);
    if (it == script().failures.end() || it->second.count <= 0) return;
    std::string message = it->second.message;
    // The count drains per call: with count 2 two calls throw and the third proceeds. A count of 0
    // never throws and its entry stays.
    if (--it->second.count == 0) script().failures.erase(it);
    throw Error(message);
}

}  // namespace

std::string stateFile() { return Paths::system("/private/var/db/com.apple.backgroundtaskmanagement/login-items.json"); }
std::string autostartEntry() { return Paths::join(Paths::home(), ".config/autostart/murmelo.desktop"); }

int Service::status() const {
    std::lock_guard<std::mutex> g(mu());
    // Recorded first, so reads and failed calls all appear in calls().
    record("status " + id_);
    nlohmann::json j = load();
    // Only an integer status counts; otherwise the service reads as notRegistered.
    if (j.contains(id_) && j[id_].contains("status") && j[id_]["status"].is_number_integer())
        return j[id_]["status"].get<int>();
    return notRegistered;
}

void Service::registerService() {
    std::lock_guard<std::mutex> g(mu());
    record("register " + id_);
    // A thrown failure leaves the file and the autostart entry untouched.
    maybeFail("register", id_);
    nlohmann::json j = load();
    int after = enabled;
    // afterRegister is never cleared, so it applies to every later register of this identifier.
    if (j.contains(id_) && j[id_].contains("afterRegister")) after = j[id_]["afterRegister"].get<int>();
    j[id_]["status"] = after;
    save(j);
    // The other factories prefix their identifiers, so only mainAppService's Service writes the
    // autostart entry.
    if (id_ == "mainApp") writeAutostart();
}

void Service::unregisterService() {
    std::lock_guard<std::mutex> g(mu());
    record("unregister " + id_);
    maybeFail("unregister", id_);
    nlohmann::json j = load();
    j[id_]["status"] = notRegistered;
    save(j);
    if (id_ == "mainApp") Files::remove(autostartEntry());
}

std::unique_ptr<Service> mainAppService() { return std::make_unique<Service>("mainApp"); }
std::unique_ptr<Service> agentService(const std::string& plist) { return std::make_unique<Service>("agent " + plist); }
std::unique_ptr<Service> daemonService(const std::string& plist) { return std::make_unique<Service>("daemon " + plist); }
std::unique_ptr<Service> loginItemService(const std::string& id) { return std::make_unique<Service>("loginItem " + id); }

bool launchedAsLoginItem() {
    const char* v = std::getenv(launchedMarker);
    return v && std::string(v) == "1";
}

// These test setters record no call and meet no scripted failure.
void setStatus(const std::string& identifier, int status) {
    std::lock_guard<std::mutex> g(mu());
    nlohmann::json j = load();
    j[identifier]["status"] = status;
    save(j);
}

void setStatusAfterRegister(const std::string& identifier, int status) {
    std::lock_guard<std::mutex> g(mu());
    nlohmann::json j = load();
    j[identifier]["afterRegister"] = status;
    save(j);
}

void failNext(const std::string& identifier, const std::string& op, const std::string& message, int count) {
    std::lock_guard<std::mutex> g(mu());
    script().failures[op + " " + identifier] = Failure{message, count};
}

std::vector<std::string> calls() {
    std::lock_guard<std::mutex> g(mu());
    return script().calls;
}

void clearCalls() {
    std::lock_guard<std::mutex> g(mu());
    script().calls.clear();
}

void reset() {
    std::lock_guard<std::mutex> g(mu());
    script() = Script{};
    // The autostart entry is left in place.
    Files::remove(stateFile());
}

}  // namespace platform::LoginItems
