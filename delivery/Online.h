#pragma once
// Whether the network is usable now, as the system's path monitor last said. The monitor starts on
// the first question, reports on its own queue "murmelo.online" and runs for the life of the process;
// until its first report the Mac counts as online.
namespace murmelo {

class Online {
public:
    static constexpr const char* queueLabel = "murmelo.online";

    // Any thread.
    static bool now();

    // ---- tests ----
    // Back to the state at launch: no monitor, online, nothing heard yet.
    static void restartForTests();
    // Wait until the monitor's queued reports have been heard.
    static void settleForTests();
};

}  // namespace murmelo
