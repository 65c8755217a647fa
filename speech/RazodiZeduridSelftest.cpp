// The hearing client's self-test: its rules checked on fresh clients, never the shared one.
#include "speech/RazodiZedurid.h"

#include "platform/Clock.h"
#include "platform/HttpError.h"

#include <iostream>

namespace murmelo {

// Each check prints a FAIL line naming itself and clears `all`, but the run goes on, so one call
// reports every failing rule rather than only the first.
bool RazodiZedurid::selftest() {
    bool all = true;
    auto check = [&](const std::string& name, bool passed) {
        if (!passed) {
            std::cout << "FAIL razodizedurid/" << name << "\n";
            all = false;
        }
    };
    using platform::URLError;
    // `retriesOnce` takes the raw integer error code, so each `URLError` is cast to int before it
    // is asked.
    auto retries = [](URLError e) { return retriesOnce(static_cast<int>(e)); };
    const double now = platform::Clock::now();

    check("fingerprint-stable", fingerprint("token-abc") == fingerprint("token-abc"));
    check("a-decline-is-not-a-miss", !countsAsMiss(422));
    check("a-dropped-connection-retries-once",
          retries(URLError::networkConnectionLost) && retries(URLError::cannotConnectToHost));
    check("a-timeout-never-retries (decoy: a second decode)",
          !retries(URLError::timedOut) && !retries(URLError::cancelled));
    check("offline-never-retries", !retries(URLError::notConnectedToInternet));
    // The trace's own self-test prints its own failures, so only its result is folded in here.
    if (!HearTrace::selftest()) all = false;
    check("a-refusal-stands-for-its-sign-in", refusalStands(Refusal{"m1", now}, "m1", now));
    check("another-sign-in-asks-afresh", !refusalStands(Refusal{"m1", now}, "m2", now));
    check("a-refusal-expires", !refusalStands(Refusal{"m1", now - 14401}, "m1", now));
    check("a-failure-is-a-miss", countsAsMiss(503) && countsAsMiss(0) && countsAsMiss(429));
    check("fingerprint-differs (decoy)", fingerprint("abc") != fingerprint("abd"));
    check("fingerprint-short", fingerprint("abc").size() == 16);

    check("direct-takes-the-cable",
          directCandidates("http://192.168.2.1:8796") == std::vector<std::string>{"http://192.168.2.1:8796"});
    check("direct-takes-link-local-and-lists",
          directCandidates("http://169.254.235.14:8796, http://10.0.0.2:80") ==
              std::vector<std::string>{"http://169.254.235.14:8796", "http://10.0.0.2:80"});
    check("direct-refuses-the-internet (decoy)",
          directCandidates("https://192.168.2.1:8796,http://8.8.8.8:8796,http://0.0.0.0:8796,http://172.32.0.1:8796,"
                           "http://studio.local:8796,http://192.168.2.1,http://192.168.2.1:8796/x,"
                           "file:///192.168.2.1:8796")
              .empty());
    check("direct-none-for-no-header", directCandidates(std::nullopt).empty());
    {
        RazodiZedurid fresh;
        // A fresh client has made no check yet, so it offers no direct address.
        check("direct-unchecked-uses-tunnel", !fresh.directURL(now));
    }
    {
        // A check made now, of the address the server names; only the route rule is under test, so
        // the address's network is taken as this Mac's.
        RazodiZedurid fresh;
        {
            // The check is written straight into the shared state under its lock, as a pair of
            // address and check time.
            std::lock_guard<std::mutex> hold(fresh.state_->lock);
            fresh.state_->directOK = std::make_pair(std::string("http://192.168.2.1:8796"), now);
        }
        check("direct-checked-uses-cable", fresh.checkedDirect(now) == std::optional<std::string>("http://192.168.2.1:8796"));
        // The same check read 121 seconds later is no longer used.
        check("direct-stale-check-uses-tunnel (decoy)", !fresh.checkedDirect(now + 121));
    }
    {
        RazodiZedurid one;
        one.miss("timed out");
        // The state after the first miss is captured before the second, so one client can test
        // both counts.
        const bool afterOne = !one.restingNow();
        one.miss("timed out");
        check("one-miss-no-rest", afterOne);
        check("two-misses-rest", one.restingNow());
    }
    {
        RazodiZedurid one;
        one.gaveUp();
        // As with misses, the state after one give-up is captured before the second.
        const bool afterOne = !one.restingNow();
        one.gaveUp();
        check("one-give-up-no-rest", afterOne);
        check("two-give-ups-rest (a stuck Studio stops holding takes)", one.restingNow());
    }

    std::cout << (all ? "PASS studiohearing: a sign-in fingerprint, and two misses rest the Studio for ten minutes"
                      : "FAIL studiohearing")
              << "\n";
    return all;
}

}  // namespace murmelo
