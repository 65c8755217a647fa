/*
 * Writes the helper's output to file descriptor 1 under one process-wide mutex, retrying on EINTR
 * and on short writes, so each call's bytes go out whole and unmixed.
 */
#include "refiner/Output.h"

#include <cerrno>
#include <mutex>
#include <unistd.h>

namespace refiner {

void writeRaw(const std::string& bytes) {
    static std::mutex m;
    std::lock_guard<std::mutex> g(m);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(1, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the app has gone; its end of input ends us soon
        done += static_cast<size_t>(n);
    }
}

void writeMessage(const nlohmann::json& message) {
    // Compact JSON; invalid UTF-8 is replaced rather than thrown.
    writeRaw("@@KQ " + message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

void stateEvent(const std::string& state, nlohmann::json extra) {
    // "event" and "state" are set last, overriding the same keys in `extra`.
    extra["event"] = "state";
    extra["state"] = state;
    writeMessage(extra);
}

}  // namespace refiner
