#pragma once
// Links of the app's scheme reaching the running copy, as the Mac's launch services hand them over:
// the running copy listens on a local socket of its own user (in a folder only that user may enter,
// each caller checked to be that same user), and whoever opens links sends the whole list there, or
// starts the app first and sends them once it listens.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::LinkHandOff {

// The folder (0700, this user's) and the socket of this user's running copy for this home folder.
std::string folder();
std::string socketPath();

// The longest list one hand-over carries, in bytes; a longer one is dropped whole.
inline constexpr size_t maxBytes = 256 * 1024;

class Listener {
public:
    using OnLinks = std::function<void(std::vector<std::string> urls)>;
    // Listens until destroyed; each list of links goes to `onLinks` on the main loop, in arrival order.
    // A copy that listened before is replaced. None when the folder is not this user's alone or the
    // socket cannot be made.
    static std::unique_ptr<Listener> start(OnLinks onLinks);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    struct Impl;

private:
    explicit Listener(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// One hand-over's text as links: one per line, blank lines dropped.
std::vector<std::string> splitLinks(const std::string& text);

// Hands the links to the running copy; false when none listens or it did not take them.
bool send(const std::vector<std::string>& urls);
// send(); when no copy runs and an app is named, starts it and sends once it listens (within
// `waitSeconds` on the Clock). False when the links reached nobody.
bool open(const std::vector<std::string>& urls, const std::optional<std::string>& appExecutable,
          double waitSeconds = 30);
// The app the opener starts when none runs: MURMELO_APP_EXECUTABLE, else none.
std::optional<std::string> appExecutable();

}  // namespace platform::LinkHandOff
