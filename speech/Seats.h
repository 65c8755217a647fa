#pragma once
// The AI-plans server's requests, answers and failure classes, the client that talks to the server
// (shared with the maker's phone app), and the seams through which the rest of the system reaches the
// stored access and the server. The launch puts the client behind the seams; until then there is no
// stored access and every request ends signed out.
#include "platform/Http.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace murmelo {

struct SeatsAccess {
    std::string url;
    std::string token;
    std::string email;
    double at = 0;  // seconds since 1970
    std::optional<std::string> account;
    bool operator==(const SeatsAccess&) const = default;

    // The "seats.json" object: "url", "token", "email", "at" and "account" only when set.
    nlohmann::json json() const;
    // Nothing when a required key is missing or any key has the wrong JSON type.
    static std::optional<SeatsAccess> decode(const nlohmann::json& object);
};

class WireTrace;

class Seats {
public:
    // "mac": the client label of this system.
    static constexpr const char* client = "mac";

    struct ThreadTurn {
        std::string who;  // "me" or "them"
        std::string text;
        bool operator==(const ThreadTurn&) const = default;
    };

    // One request. "task" and "text" are always sent; every other key only when set, never as null.
    // The typing-fix fields are carried as already-encoded JSON: nothing on this Mac sets them.
    struct Request {
        std::string task;
        std::string text;
        std::optional<std::string> style, channel, instruction;
        std::optional<std::vector<std::string>> vocabulary;
        std::optional<std::string> seat, audio, audioType, hearing;
        std::optional<bool> polish, keep;
        std::optional<std::string> platform, device;
        std::optional<int64_t> epoch;
        std::optional<std::string> client;
        std::optional<std::vector<ThreadTurn>> thread;
        std::optional<std::string> level, before;
        std::optional<nlohmann::json> fixes, prefer, counters;
        std::optional<bool> early, again;
        bool operator==(const Request&) const = default;

        nlohmann::json json() const;
    };

    struct Answer {
        std::string text;
        std::string seat;
        std::optional<std::string> model;
        std::optional<int64_t> ms;
        std::optional<bool> heard;
        std::optional<int64_t> hearMs;
        bool operator==(const Answer&) const = default;

        // Nothing when a required key is missing or a value has the wrong JSON type.
        static std::optional<Answer> decode(const nlohmann::json& object);
    };

    struct Failure {
        enum class Kind { server, signedOut, notOnList, refused, limit, busy, slow, offline };
        Kind kind = Kind::server;
        int status = 0;  // meaningful for `server` only
        bool operator==(const Failure& o) const {
            return kind == o.kind && (kind != Kind::server || status == o.status);
        }
        // The words the person sees, without a full stop.
        std::string message() const;
    };

    // Either an answer or why there is none.
    struct Result {
        std::optional<Answer> answer;
        Failure failure;
        bool ok() const { return answer.has_value(); }
    };

    // A copy whose client is "mac" when it had none.
    static Request labeled(Request request);
    static Failure failure(int status);
    // Display label of a seat key; "AI" for any other.
    static std::string seatName(const std::string& seat);

    // What answers behind the seams.
    struct Backend {
        std::function<std::optional<SeatsAccess>()> access;
        // (labelled request, timeout seconds, access) -> answer or failure
        std::function<Result(const Request&, double, const SeatsAccess&)> polish;
    };
    // The stored access, or nothing.
    static std::optional<SeatsAccess> access();
    // Sends the labelled request with the time limit; without an access, or with one whose address is
    // neither https nor this Mac's loopback, it ends signed out and sends nothing.
    static Result polish(const Request& request, double timeout, std::optional<SeatsAccess> access = std::nullopt);
    // Replaces what answers; nothing puts back "no access".
    static void setBackend(std::optional<Backend> backend);
    static bool hasBackend();

    // ---- The client ----
    // Every access token the server issues begins with these three characters.
    static constexpr const char* tokenPrefix = "st_";
    static constexpr double warmEvery = 15;
    static constexpr double whoamiTimeout = 12;
    static constexpr double linkTimeout = 12;
    static constexpr double proofreadTimeout = 6;
    static constexpr double warmTimeout = 5;
    // How long a proofreading answer is trusted: after a yes or no, and after anything else.
    static constexpr double proofreadAnswered = 300;
    static constexpr double proofreadFailed = 60;

    // What the launch puts behind the seams: the access in "seats.json" and `polish` below on the
    // shared HTTP client.
    static Backend clientBackend();

    // "seats.json" in the shared folder.
    static std::string accessURL();
    // The server to link against when no access is stored; nothing when none is configured.
    static std::optional<std::string> defaultURL();
    // The access in the file at `path`: nothing when it is missing, unreadable, not the access object,
    // its token is empty or its address is no usable base (https, or this Mac's loopback in tests).
    static std::optional<SeatsAccess> readAccess(const std::string& path);
    // None deletes the file; an access replaces it, is kept out of backups and gets the data
    // protection class the Mac unlocks at the first log-in (failures of either ignored).
    static void save(const std::optional<SeatsAccess>& access);
    static void save(const std::optional<SeatsAccess>& access, const std::string& path);
    // Whether an access address may carry a token: it parses, and is https or this Mac's loopback.
    static bool usable(const std::string& url);

    // The address joined to `path` by one "/", the time limit, the bearer token and the JSON type;
    // nothing when the address is no usable base. Method and body are the caller's.
    static std::optional<platform::HttpRequest> request(const std::string& path, const SeatsAccess& access, double timeout);
    // The client's polish: "v1/polish" with the labelled request's JSON. Without an access (`access()`
    // when none is given) or with an unusable one: signed out, nothing sent.
    static Result polish(const Request& request, double timeout, const std::optional<SeatsAccess>& access,
                         platform::HttpSession& session, WireTrace* trace = nullptr);
    // Sends a prepared request and classifies how it ended.
    static Result answer(platform::HttpRequest request, platform::HttpSession& session, WireTrace* trace = nullptr);
    // The account's email as the server knows it ("" when it gives none), or why not.
    static std::variant<std::string, Failure> whoami(const SeatsAccess& access,
                                                     platform::HttpSession& session = platform::HttpSession::shared());
    // Whether proofreading through the person's plans is open for the stored access, asked at most once
    // per token every 300 s after an answer and every 60 s after a failure.
    static bool proofreadOpen(platform::HttpSession& session = platform::HttpSession::shared());
    // A new access for the account token from the server at `url` (its `account` left for the caller).
    static std::variant<SeatsAccess, Failure> link(const std::string& url, const std::string& accountToken,
                                                   platform::HttpSession& session = platform::HttpSession::shared());
    // Starts a "health" request, unless one started less than 15 s before `now` (reference-clock
    // seconds); true when it started one. Its outcome is never read.
    static bool warm(const std::optional<SeatsAccess>& access, platform::HttpSession& session, double now);
    static bool shouldWarm(double last, double now);
    // Seconds since the last warm-up started, or -1 when none did.
    static double secondsSinceWarm();
    static double secondsSinceWarm(double now);
    // Seconds since the first instant of 2001 (UTC) on platform::Clock.
    static double referenceNow();

    struct Split {
        std::string lead, core, trail;
        bool operator==(const Split&) const = default;
    };
    // The white space before and after a text's core, and the core.
    static Split split(const std::string& text);

    // ---- Forget and the keep epoch ----
    static constexpr const char* keepEpochKey = "murmelo.keepEpoch";
    static constexpr const char* deviceKey = "murmelo.deviceID";
    static constexpr double forgetTimeout = 15;
    // Grows by one at every switch-off; 0 when never stored.
    static int64_t keepEpoch();
    static void setKeepEpoch(int64_t epoch);
    // The forgets not yet confirmed, source to upto: the map the hearing client keeps too, read and
    // written through its one helper so neither client drops the other's entries.
    static std::map<std::string, int64_t> pending();
    static void setPending(const std::map<std::string, int64_t>& map);
    // 8 to 64 ASCII letters, digits and "-" (the hearing client's rule).
    static bool validDevice(std::string_view id);
    // The valid id under "murmelo.deviceID", else the hearing client's device id when it already has
    // one (never made here); nothing when neither is valid. A throw-away or newly made id would let
    // the server confirm a forget of nothing of this Mac.
    static std::optional<std::string> deviceID();
    // Closes the keep epoch for `source`, then retries every pending forget in a task.
    static void switchedOff(const std::string& source);
    // Sends one forget per upto, sources sorted, one at a time; a confirmation removes the group's
    // sources whose stored upto is not newer. Without a device id nothing is sent and one console line
    // says so. Blocks: call it off the main loop.
    static void retryPendingForget(platform::HttpSession& session = platform::HttpSession::shared());
    // POST "v1/forget"; true only for status 200 with "ok" true. An invalid device or no usable
    // access sends nothing. Defaults: `deviceID()` and `access()`.
    static bool forget(const std::vector<std::string>& sources, int64_t upto,
                       const std::optional<std::string>& device = std::nullopt,
                       const std::optional<SeatsAccess>& access = std::nullopt,
                       platform::HttpSession& session = platform::HttpSession::shared());

    // The names of the failed checks ("seats/..." and the take stream's "take-stream/..."); empty when
    // everything passes.
    static std::vector<std::string> selftest();

    // The process's memories, passed in so the self-test keeps its own.
    struct WarmTime {
        std::mutex lock;
        double at = 0;  // reference-clock seconds; 0: never
    };
    struct ProofCache {
        std::mutex lock;
        std::optional<std::string> token;
        bool open = false;
        double until = 0;  // reference-clock seconds
    };
    static bool warm(WarmTime& memory, const std::optional<SeatsAccess>& access, platform::HttpSession& session, double now);
    static bool proofreadOpen(ProofCache& memory, const std::optional<SeatsAccess>& access,
                              platform::HttpSession& session, double now);
};

// The requests this Mac builds for the AI plans.
class MacSeatsCall {
public:
    static constexpr double improveTimeout = 38;
    static constexpr size_t maxVocabulary = 1000;
    // Most characters (grapheme clusters) of the sentence before that go along.
    static constexpr size_t maxBefore = 400;
    // The typing-assistance identifiers of the apps where the sentence before goes along: Mail, Gmail
    // in the browser and Messages.
    static const std::vector<std::string>& contextApps();
    // The sentence ends of a text as character positions (after each end's last character), the
    // typing brains' rule; the launch sets it. Unset: no sentence ends, so no context is ever sent.
    static std::function<std::vector<int>(const std::string& text, bool atEnd)> sentenceEnds;
    // Nothing for an empty list, else its first 1000 words in order.
    static std::optional<std::vector<std::string>> names(const std::vector<std::string>& vocabulary);
    static Seats::Request improve(const std::string& text, const std::string& style,
                                  const std::vector<std::string>& vocabulary,
                                  const std::optional<std::vector<Seats::ThreadTurn>>& thread,
                                  const std::optional<std::string>& instruction);
    static Seats::Request proofread(const std::string& sentence, const std::vector<std::string>& vocabulary,
                                    const std::optional<std::string>& before);
    // The sentence right before the last occurrence of `sentence` in `field`, trimmed and cut to its
    // last 400 characters; nothing outside the context apps, when the sentence is not found, is the
    // field's first, or does not start right after a sentence end.
    static std::optional<std::string> before(const std::string& sentence, const std::string& field,
                                             const std::string& appID);
    // The checks' names that failed; prints one "PASS mac-seats-call: ..." or "FAIL mac-seats-call: ..."
    // line. True when none failed.
    static bool selftest();
    static std::vector<std::string> failedChecks();
};

}  // namespace murmelo
