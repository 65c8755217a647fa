#pragma once
// Local messages between processes of this user, as the Mac's distributed notification centre carries
// them: a process posts a name, every process observing that name hears it on its main loop. Each
// observer is a datagram socket in a folder only this user may enter, and each message is taken only
// when the kernel says its sender runs as this user.
#include <functional>
#include <memory>
#include <string>

namespace platform::LocalMessages {

// The folder of the observers' sockets (0700, this user's), under the temporary folder.
std::string folder();

// The longest name carried; a longer one is neither posted nor taken.
inline constexpr size_t maxNameBytes = 1024;

class Observation {
public:
    ~Observation();  // stops hearing; a message already on its way to the main loop is dropped
    Observation(const Observation&) = delete;
    Observation& operator=(const Observation&) = delete;
    struct Impl;
    explicit Observation(std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> impl_;
};

// Hears `name` until the observation ends; `onMessage` runs on the main loop once per message. None
// when the folder is not this user's alone or the socket cannot be made.
std::unique_ptr<Observation> observe(const std::string& name, std::function<void()> onMessage);

// Sends `name` to every observer of it; how many took it. Sockets of observers that ended are removed.
size_t post(const std::string& name);

}  // namespace platform::LocalMessages
