#pragma once
// The cloud name check: a finished take goes through the maker's AI gateway to a speech service that
// is given the person's dictionary names, so names come back spelled right. It runs only when it is
// switched on, offered to this sign-in, healthy and under the month's allowance, and never for a take
// whose live text looks private.
//
// The maker's AI gateway as every caller reaches it: its base address, the product id and the
// person's account token. The token comes through a hook the application sets to the account area;
// until then there is none, as on a signed-out Mac.
#include <nlohmann/json.hpp>

#include "platform/Cancellation.h"
#include "platform/HttpMessage.h"
#include "speech/CloudSpeechFailure.h"
#include "speech/RefinerReply.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform {
class HttpSession;
class PathMonitor;
}  // namespace platform

namespace murmelo {

class NameCheck {
public:
    // Sent in the header "x-product".
    static constexpr const char* product = "brisol";
    // The gateway's base address (https, or http to loopback in tests) without a trailing slash;
    // nothing when none is configured or the configured one is refused.
    static std::optional<std::string> gateway();
    // The account token while signed in, else nothing. Sent only in the header "x-norvane-account".
    static std::optional<std::string> account();
    // Set by the application to the account area's token; nothing puts back "signed out".
    static void setAccountSource(std::function<std::optional<std::string>()> source);
    // 12 lower-case hex characters naming a token in records (the same as the own-key fingerprint).
    static std::string fingerprint(std::string_view token);

    // ---- constants ----
    static constexpr double perHourUSD = 0.40;
    static constexpr double offerTTL = 21600;
    static constexpr double coolDown = 180;
    static constexpr double pauseLength = 21600;
    static constexpr double defaultCapUSD = 20;
    static constexpr double offerTimeout = 6;
    static constexpr double grace = 0.35;
    static constexpr size_t leastSamples = 4000;
    static constexpr int keytermCount = 100;
    static constexpr size_t keytermMostCharacters = 50;
    static constexpr size_t keytermMostWords = 5;
    static constexpr double prewarmTimeout = 4;
    static constexpr const char* hearer = "ElevenLabs Scribe";
    static constexpr const char* offerKey = "murmelo.namecheck.offer";

    // ---- settings, "~/.murmelo/name-check.json" ----
    struct Config {
        double monthlyCapUSD = defaultCapUSD;
        bool enabled = true;
        bool operator==(const Config&) const = default;
    };
    static std::string configURL();
    // Both keys are required; anything less reads as the defaults. Reading never writes.
    static Config config();
    static void save(const Config& config);

    // ---- the offer of the check to a sign-in ----
    // Whether the remembered answer offers the check to `account` at `now`; an old answer starts a
    // new question and still answers.
    static bool offered(const std::string& account, double now);
    // Asks the gateway in the background (one question at a time); returns at once.
    static void refreshOffer();
    static void remember(bool offered, const std::string& account);
    // What the remembered record says for the token with fingerprint `who` at `now`.
    struct OfferReading {
        bool offered = false;
        bool stale = false;  // older than offerTTL: ask again
    };
    static OfferReading readOffer(const nlohmann::json& record, std::string_view who, double now);
    // What an answer to the offer question makes remembered, or nothing when it changes nothing.
    static std::optional<bool> offerAnswer(int status, std::string_view body);
    // A question is in flight (tests wait for its answer through this).
    static bool asking();

    // Whether a name check can run now; never waits on the network.
    static bool ready();

    // ---- health ----
    class Health {
    public:
        Health();
        ~Health();
        // Starts the path monitor on "murmelo.namecheck.path"; only the first call starts one.
        void start();
        bool good(double now, const std::string& keyFingerprint);
        void failed(CloudSpeech::Failure failure, const std::string& keyFingerprint, double now);
        void setPath(bool ok);
        // Healthy again; a started monitor stays.
        void reset();

    private:
        struct State;
        std::shared_ptr<State> state_;
    };
    static Health& health();

    // ---- the month's ledger, "~/.murmelo/name-check-usage.json" ----
    struct Usage {
        std::string month;
        double seconds = 0;
        double usd = 0;
        int64_t calls = 0;
        int64_t refusedForCap = 0;
        bool operator==(const Usage&) const = default;

        Usage();  // this month, every figure 0
        Usage(std::string month, double seconds, double usd, int64_t calls, int64_t refusedForCap);
        static std::string url();
        static std::string lockURL();
        // Missing: a fresh record. Present but unreadable or undecodable: nothing. Another month: fresh.
        static std::optional<Usage> read();
        // Decodes the file's text: nothing unless all five keys hold values of their kinds.
        static std::optional<Usage> decode(std::string_view text);
        bool save() const;  // true when the file was written
        static std::string thisMonth();
    };
    struct Reservation {
        double cost = 0;
        double seconds = 0;
        std::string month;
        bool operator==(const Reservation&) const = default;
    };
    static std::mutex& usageLock();
    // Runs `change` under the process lock and then the advisory lock on the ".lock" file (the
    // process lock alone when that file cannot be opened).
    static void withLedgerLock(const std::function<void()>& change);
    template <class F>
        requires(!std::is_void_v<std::invoke_result_t<F&>>)
    static auto withLedgerLock(F change) -> std::invoke_result_t<F&> {
        std::optional<decltype(change())> out;
        withLedgerLock(std::function<void()>([&] { out.emplace(change()); }));
        return std::move(*out);
    }
    static std::optional<Reservation> reserve(double seconds, double cap);
    static void release(const Reservation& reservation);
    static double price(double seconds);

    // ---- the privacy screen and the key terms ----
    // The six rules in order: name and ICU pattern, searched case-insensitively.
    static const std::vector<std::pair<std::string, std::string>>& held();
    // The rule names `text` trips, sorted without repeats; {"no_text"} for blank text.
    static std::vector<std::string> screen(std::string_view text);
    // The dictionary terms sent with a check, most relevant to `heard` first.
    static std::vector<std::string> keyterms(const std::vector<std::string>& vocabulary, std::string_view heard,
                                             int limit);

    // ---- one name check ----
    // 1 s + 0.04 s per audio second, at most 4 s.
    static double timeout(double audioSeconds);
    // One check of a take's 16 kHz samples; nothing on every failure. Blocks for the network: call off
    // the main thread. `cancel` calls it off (a check called off after sending keeps its charge).
    static std::optional<RefinerReply> transcribe(const std::vector<float>& samples, const std::string& heard,
                                                  const std::vector<std::string>& vocabulary, double timeout,
                                                  const platform::Cancellation& cancel = platform::Cancellation());
    // The gateway request; nothing when its URL cannot be formed.
    static std::optional<platform::HttpRequest> request(const std::vector<uint8_t>& audio, bool flac,
                                                        const std::vector<std::string>& terms,
                                                        const std::string& account, double timeout);
    // The same request to the gateway at `base` (the self-test builds one without touching the
    // configured addresses).
    static platform::HttpRequest requestTo(const std::string& base, const std::vector<uint8_t>& audio, bool flac,
                                           const std::vector<std::string>& terms, const std::string& account,
                                           double timeout);
    // The transcript of one upload, or its failure's class.
    struct Posted {
        std::optional<std::string> text;
        CloudSpeech::Failure failure = CloudSpeech::Failure::transport;
    };
    static Posted post(const std::vector<uint8_t>& audio, bool flac, const std::vector<std::string>& terms,
                       const std::string& account, double timeout,
                       const platform::Cancellation& cancel = platform::Cancellation());
    // The trimmed transcript of a 200 answer's body, or nothing when it holds none (unreadable).
    static std::optional<std::string> transcriptOf(std::string_view body);
    // The class of a gateway answer that was not a success (no status: transport).
    static CloudSpeech::Failure classify(std::optional<int> status, std::optional<std::string_view> body);
    // Whether an online transcript is long enough against what this Mac heard.
    static bool plausible(std::string_view online, std::string_view heard);
    // Opens the connection to the gateway when the check is ready; returns at once.
    static void prewarm();

    // ---- the race against this Mac's own second hearing ----
    // The online reply wins when it lands first, or within `grace` after this Mac's; this Mac's wins
    // when the online one is later than that or fails. At the limit, this Mac's reply stands if it came,
    // else none. A local none never ends the race by itself. Both readings are called off the moment
    // the race is decided, and the caller hears exactly once.
    static constexpr double raceFloor = 0.05;  // a race with a limit at or below it is not run
    using RaceReading = std::function<std::optional<RefinerReply>(const platform::Cancellation&)>;
    using RaceEnd = std::function<void(std::optional<RefinerReply>, bool online)>;
    // The shared state of one race; every field is read and written under `lock`.
    struct RaceBox {
        std::mutex lock;
        RaceEnd cont;                  // the waiting caller, taken once
        std::function<void()> cancel;  // calls off both readings
        bool done = false;
        bool onlineDone = false;
        std::optional<RefinerReply> localReply;
        bool localDone = false;
    };
    // How a race runs its work: each reading as a task of its own (`spawn`), and its grace and deadline
    // (`after`, on the clock). Empty: a detached task each, timers on the queue "murmelo.namecheck.race".
    struct RaceRunner {
        std::function<void(std::function<void()>)> spawn;
        std::function<void(double, std::function<void()>)> after;
        double grace = NameCheck::grace;
    };
    // Returns at once; `then` runs once, on the thread that decides (a reading's, or a timer's), with the
    // winning reply (or none) and whether it is the online one. With a limit at or below raceFloor it
    // runs at once with none and neither reading starts.
    static void race(double limit, RaceReading online, RaceReading local, RaceEnd then, RaceRunner runner);
    static void race(double limit, RaceReading online, RaceReading local, RaceEnd then);
    // Races run (past the floor) since the process started: how a test sees whose race a caller runs.
    static uint64_t racesRun();

    // The name check's own HTTP session: in memory only, 2 connections per host, fails at once offline.
    static platform::HttpSession& session();

    // Prints "FAIL namecheck: <case>" per failing case, else "namecheck: selftest ok". Sends nothing.
    static bool selftest();
};

}  // namespace murmelo
