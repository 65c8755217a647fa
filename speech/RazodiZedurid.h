#pragma once
// The client of the maker's hearing server (the Mac Studio that serves the account, "the Studio").
//
// Two faces. The seam face (`signedIn`, `resting`, `refusedForThisSignIn`, `transcribe`, `hear`) is
// what cloud transcription and re-hearing call: it answers through a replaceable backend, signed out
// with no answer until the launch puts the server client behind it (tests script their own). The
// server face is the client itself: the server's own access linked from the account sign-in, the
// device id, the keep-dictations switch and its forget requests, the direct route, the rest after
// misses, and the hearing request.
//
// One lock guards the client's in-memory state; it is never held across a transfer. Transfers are
// made on the caller's thread and waited for: callers are background tasks, never the main loop.
#include "speech/HearTrace.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {
class PathMonitor;
}

namespace murmelo {

class RazodiZedurid {
public:
    struct Heard {
        std::string text;
        std::optional<std::string> hearer;
    };
    struct Backend {
        std::function<bool()> signedIn;
        std::function<bool()> resting;
        std::function<bool()> refusedForThisSignIn;
        // (flac, heard, vocabulary, timeout, audioSeconds) -> text
        std::function<std::optional<std::string>(const std::vector<uint8_t>&, const std::string&,
                                                 const std::vector<std::string>&, double, double)>
            transcribe;
        // (flac, heard, vocabulary, timeout, hearing, background, part) -> text and hearer
        std::function<std::optional<Heard>(const std::vector<uint8_t>&, const std::string&,
                                           const std::vector<std::string>&, double, const std::string&, bool, bool)>
            hear;
        // The same with the request's trace (the race at key-up); unset: `hear` answers without one.
        std::function<std::optional<Heard>(const std::vector<uint8_t>&, const std::string&,
                                           const std::vector<std::string>&, double, const std::string&, bool, bool,
                                           HearTrace*)>
            hearTraced;
    };

    // The hearing server's own access, linked from one sign-in.
    struct Access {
        std::string url;      // the server base address it belongs to
        std::string token;    // the server's access token (bearer of hearing and forget requests)
        double at = 0;        // when the link was made, seconds since 1970
        std::string account;  // the fingerprint of the account token it was linked with
        bool operator==(const Access&) const = default;
    };
    struct Refusal {
        std::string mark;
        double at = 0;
    };

    RazodiZedurid();  // a fresh client in its initial state (tests); the app uses `shared()`
    ~RazodiZedurid();
    RazodiZedurid(const RazodiZedurid&) = delete;
    RazodiZedurid& operator=(const RazodiZedurid&) = delete;

    static RazodiZedurid& shared();

    // ---- seam face ----
    static bool signedIn();
    bool resting() const;
    bool refusedForThisSignIn() const;
    std::optional<std::string> transcribe(const std::vector<uint8_t>& flac, const std::string& heard,
                                          const std::vector<std::string>& vocabulary, double timeout,
                                          double audioSeconds);
    std::optional<Heard> hear(const std::vector<uint8_t>& flac, const std::string& heard,
                              const std::vector<std::string>& vocabulary, double timeout, const std::string& hearing,
                              bool background, bool part);
    std::optional<Heard> hear(const std::vector<uint8_t>& flac, const std::string& heard,
                              const std::vector<std::string>& vocabulary, double timeout, const std::string& hearing,
                              bool background, bool part, HearTrace* trace);
    // Replaces what answers; nothing puts back "signed out, no answer".
    static void setBackend(std::optional<Backend> backend);
    // The server client `client` behind the seam.
    static Backend serverBackend(RazodiZedurid& client);

    // ---- access and device identity ----
    static constexpr double renewAfter = 604800;   // 7 days
    static constexpr double refusalLasts = 14400;  // 4 hours
    static constexpr double linkTimeout = 10;
    // Every access token the server hands out begins with this.
    static constexpr std::string_view accessTokenPrefix = "rz_";

    // The server's tunnel address (the hearing service of the HTTP configuration), "" when none is set.
    static std::string defaultURL();
    static std::string accessPath();  // ~/.murmelo/studio-hearing.json
    static std::string folder();      // ~/.murmelo
    static std::string fingerprint(std::string_view accountToken);
    static std::optional<Access> load();
    // Writes the access owner-only from the first byte, or deletes the file for nothing. When the
    // access goes, or another sign-in's replaces it, the remembered direct addresses go with it.
    static void save(const std::optional<Access>& access);
    // True with a bench access, or while the account is signed in with a usable token.
    static bool accountSignedIn();
    static bool refusalStands(const std::optional<Refusal>& refusal, const std::string& mark, double now);
    static std::optional<Access> bench();
    static void setBench(std::optional<Access> access);
    // The access to use for a request now, linking when needed; nothing sends nothing.
    std::optional<Access> access();
    bool refusedNow(const std::string& mark) const;
    bool refusedThisSignIn() const;

    // 8 to 64 ASCII letters, digits and "-".
    static bool validDevice(std::string_view id);
    // This Mac's device id, made once and kept in ~/.murmelo/device-id.
    static std::string deviceID();
    // The id `deviceID` made before, read without making one: nothing when the file is missing, empty,
    // not a file or holds no valid id.
    static std::optional<std::string> existingDeviceID();
    // The making of the id in `folder` (what `deviceID` runs once): read, else make under the lock file.
    static std::string readOrMakeDeviceID(const std::string& folder);

    // ---- keep-dictations switch and forget ----
    static constexpr double forgetTimeout = 15;
    static constexpr const char* pendingKey = "murmelo.pendingForgetUpTo";
    static bool keepDictations();
    // False closes the keep epoch and asks the servers to forget (in a task of its own); true only
    // removes the marker.
    static void setKeepDictations(bool keep);
    static int64_t keepEpoch();
    static void setKeepEpoch(int64_t epoch);
    static std::string keepOffFile();
    static std::string epochFile();
    static std::string pendingFile();
    static std::map<std::string, int64_t> pendingMap();
    static void storePendingMap(const std::map<std::string, int64_t>& map);
    void switchedOff(int64_t epoch);
    void retryPendingForget();
    bool forget(const std::vector<std::string>& sources, int64_t upto);

    // ---- direct route, warm-up and rest ----
    static constexpr const char* directKey = "studioDirectURLs";
    static constexpr double directFresh = 120;
    static constexpr double restSeconds = 600;
    static constexpr double prewarmTimeout = 4;
    static constexpr double checkTimeout = 0.25;
    static constexpr const char* gaveUpReason = "too slow, this Mac read it";
    // The announced addresses kept, in order; each piece left out is added to `refused` when given.
    static std::vector<std::string> directCandidates(const std::optional<std::string>& header,
                                                     std::vector<std::string>* refused = nullptr);
    void prewarm();
    void checkDirect();
    std::optional<std::string> directURL(double now) const;
    void miss(const std::string& reason);
    void gaveUp();
    bool restingNow() const;
    std::string lastNote() const;
    void setLastNote(const std::string& note);
    // Waits until the direct checks sent so far have ended (tests).
    void settleChecks() const;
    // Back to a fresh client's misses, rest, refusal, note and direct check (test cases that share
    // a process: a rest begun on one case's virtual clock would outlast it on the next one's).
    void resetState();

    // ---- hearing requests ----
    static constexpr double backgroundTimeout = 150;
    static bool countsAsMiss(int code);
    static bool retriesOnce(int urlErrorCode);
    std::optional<Heard> hearNow(const std::vector<uint8_t>& flac, const std::string& heard,
                                 const std::vector<std::string>& vocabulary, double timeout,
                                 const std::optional<std::string>& hearing, bool background, bool part,
                                 HearTrace* trace);
    std::optional<std::string> transcribeNow(const std::vector<uint8_t>& flac, const std::string& heard,
                                             const std::vector<std::string>& vocabulary, double timeout,
                                             double audioSeconds);

    // Prints "FAIL razodizedurid/<check>" per failure and the studiohearing line; runs the trace's
    // checks too.
    static bool selftest();

    // The rules the decoy checks guard, replaceable so a test can put an old rule back and see the
    // self-test catch it.
    struct Rules {
        std::function<std::string(std::string_view token)> digested;  // what of a token its fingerprint digests
        std::function<bool(int a, int b)> privateNetwork;              // the first two numbers of an address
        std::function<bool(double age)> checkIsFresh;                  // a direct check of this age still holds
    };
    static Rules& rules();
    static Rules standardRules();

    struct State;

private:
    static Backend backend();
    // The checked direct address while its check is fresh, before the test of this Mac's networks.
    std::optional<std::string> checkedDirect(double now) const;
    std::shared_ptr<State> state_;
    // Forgets the direct check at every change of the network path (made after the state, ended first).
    std::unique_ptr<platform::PathMonitor> pathWatch_;
};

// The client's in-memory state, kept apart from the object so that transfers and checks still
// finishing can hold it weakly: a check whose client is gone does nothing.
struct RazodiZedurid::State {
    mutable std::mutex lock;
    int misses = 0;
    double restsUntil = -std::numeric_limits<double>::infinity();
    std::string lastNote = "not asked yet";
    std::optional<Refusal> refusal;
    std::optional<std::pair<std::string, double>> directOK;  // the checked address and when
    std::atomic<int> checksInFlight{0};

    void forgetDirect() {
        std::lock_guard<std::mutex> hold(lock);
        directOK.reset();
    }
};

}  // namespace murmelo
