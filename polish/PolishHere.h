#pragma once
// The place of one dictation: the app in front when the dictation key went down and, when that app is
// a browser, the host of the page in front, read in the background within a fixed time. From it: the
// polish level under a plan (never more than the app the text lands in allows), the key under which the
// place's own level and undo history are kept, and a display name.
#include "format/PolishPlan.h"
#include "polish/PolishLevel.h"

#include <sys/types.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace murmelo {

class PolishHere : public std::enable_shared_from_this<PolishHere> {
public:
    // The page-host reader: (process id, monotonic deadline) -> host or nothing.
    using Reader = std::function<std::optional<std::string>(pid_t pid, double deadline)>;

    static constexpr double readFor = 0.6;   // a background read may take this long from its start
    static constexpr double waitFor = 0.3;   // the pipeline waits this long for it (halved with a known host)
    static constexpr double tryEvery = 0.06;      // between attempts of a page-host read
    static constexpr double pollEvery = 0.01;     // settle's look at the read
    static constexpr double axTimeout = 0.2;      // every accessibility request of the read
    static constexpr const char* queueLabel = "murmelo.polish.host";

    // The 13 browsers whose page host is read: typing assistance's browsers without the maker's WhatsApp
    // wrapper (an app of its own), and eight more.
    static const std::set<std::string>& browsers();

    // Notes a place and starts its page-host read when one is needed (a process id and a browser);
    // otherwise the place is done at once and `known` is dropped. The read holds the place weakly.
    static std::shared_ptr<PolishHere> make(std::optional<pid_t> pid, std::optional<std::string> bundle,
                                            std::optional<std::string> known = std::nullopt, Reader read = nullptr);
    // The app in front now, with no known host; no front app gives a place with nothing, done at once.
    static std::shared_ptr<PolishHere> begin(Reader read = nullptr);
    // A fresh place for the app in front now; the host read so far carries over only when it is the
    // same process. Reads with this place's reader.
    std::shared_ptr<PolishHere> again() const;

    std::optional<std::string> host() const;
    bool done() const;
    // Returns once the read is done or `seconds` have passed (half that when a host is already known).
    void settle(double seconds) const;
    PolishLevel level(const PolishPlan& plan) const;
    // Never more polish than either this place or the app the text lands in allows.
    PolishLevel level(const PolishPlan& plan, const std::optional<std::string>& landingIn) const;
    // The host when one was read, else the lower-cased bundle id, else nothing.
    std::optional<std::string> key() const;
    // The host, else the app's display name, else "this app".
    std::string name() const;

    static bool readsHost(const std::optional<std::string>& bundle);
    // The accessibility read of the page host: the focused element's web area, else the focused
    // window's document, tried every 60 ms until the deadline.
    static std::optional<std::string> readHost(pid_t pid, double deadline);

    // Prints "PASS polish-here: ..." or one "FAIL polish-here/<check>" per failure.
    static bool selftest();
    // Removes the self-test's scratch preference suite (set by the application; the default removes
    // the suite's domain and its file).
    static std::function<void(const std::string& suite)> discardScratch;

    const std::optional<pid_t> pid;
    const std::optional<std::string> bundle;

    PolishHere(std::optional<pid_t> pid, std::optional<std::string> bundle);  // use make()

private:
    void startRead(std::optional<std::string> known);

    Reader read_;
    mutable std::mutex lock_;
    std::optional<std::string> host_;
    bool done_ = true;
};

}  // namespace murmelo
