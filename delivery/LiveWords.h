#pragma once
// Whether the unfinished words of the coming take are shown (and may be typed). When finished words
// come back fast from a finished-text path (the maker's hearing server, cloud transcription or the
// cloud name check) and the Mac is online, only finished words are shown; on this Mac, offline, or with
// no such path ready, live words are.
#include <functional>
#include <optional>

namespace murmelo {

class LiveWords {
public:
    // When set, it is the answer of now() and nothing else is asked. The command line sets it before
    // its self-test battery; nothing in the running application does.
    static std::optional<bool> forced();
    static void setForced(std::optional<bool> value);

    // The rule: live words are wanted unless recognition is off this Mac, a finished-text path is up
    // and the Mac is online.
    static bool wanted(bool onDevice, bool finishedPathUp, bool online);

    // The decision for the coming take, made afresh on each read: forced, else the rule over the engine
    // choice, the finished-text paths and Online::now(). The paths and the network are asked even on
    // this Mac, so the first read starts the network watch.
    static bool now();

    // The finished-text paths, asked in this order and stopping at the first that is up. The
    // application sets them when cloud transcription is present; until then no path is up.
    struct FinishedPaths {
        std::function<bool()> studioAvailable;  // the hearing server serves this sign-in
        std::function<bool()> available;        // cloud transcription is usable now
        std::function<bool()> nameCheckReady;   // the cloud name check can run now
    };
    static void setFinishedPaths(FinishedPaths paths);
    static bool finishedPathUp();

    // Checks the rule on four combinations; "PASS live-words: 4 checks (...)" or one
    // "FAIL live-words: <case>" line per mismatch.
    static bool selftest();

    // Old rules the self-test's decoys swap in (tests only).
    struct Faults {
        bool ignoreOnline = false;  // finished words only whenever a path is up, online or not
    };
    static Faults& faults();
};

}  // namespace murmelo
