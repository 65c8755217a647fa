#pragma once
// The system's login-item service. The state of every item is machine state kept in a file under
// $HOME (so a second process sees it and a test with its own HOME is isolated); registering the main
// app also writes an XDG autostart entry, so on a Linux desktop the app really opens at login.
// Tests script each status, make register or unregister fail with a message, and read the call log.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::LoginItems {

// Status values as the Mac service gives them; any other integer is possible.
constexpr int notRegistered = 0, enabled = 1, requiresApproval = 2, notFound = 3;

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Service {
public:
    explicit Service(std::string identifier) : id_(std::move(identifier)) {}
    const std::string& identifier() const { return id_; }
    int status() const;
    void registerService();    // throws Error
    void unregisterService();  // throws Error

private:
    std::string id_;
};

std::unique_ptr<Service> mainAppService();                       // identifier "mainApp"
std::unique_ptr<Service> agentService(const std::string& plist);  // "agent <plist>"
std::unique_ptr<Service> daemonService(const std::string& plist); // "daemon <plist>"
std::unique_ptr<Service> loginItemService(const std::string& id); // "loginItem <id>"

// Whether this process was started by the login-item entry (its environment carries the marker).
bool launchedAsLoginItem();
constexpr const char* launchedMarker = "MURMELO_LAUNCHED_AS_LOGIN_ITEM";

// The file the state lives in, and the autostart entry of the main app.
std::string stateFile();
std::string autostartEntry();

// ---- script (tests) ----
// Set the status an item reports (also what a later register leaves it in when `onRegister`).
void setStatus(const std::string& identifier, int status);
// What a successful register leaves the item in (default enabled; requiresApproval models an item
// that waits for the person).
void setStatusAfterRegister(const std::string& identifier, int status);
// The next `count` register (or unregister) calls of the item fail with `message`.
void failNext(const std::string& identifier, const std::string& op, const std::string& message, int count = 1);
// ---- observe ----
// Every call in order: "status mainApp", "register mainApp", "unregister agent x.plist".
std::vector<std::string> calls();
void clearCalls();
void reset();  // forgets scripted failures, the call log and the state file

}  // namespace platform::LoginItems
