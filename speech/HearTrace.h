#pragma once
// The record that travels with one hearing request: the request's own clocks (from the HTTP client's
// metrics), the route it took, the server's own timings and load, and whether the server refused the
// take and why. The per-take timing log reads its figures and tags; the race at key-up reads its
// refusal to tell a server that declined a take from one that missed it.
//
// The HTTP client's metrics arrive on its own thread while the request's task records the answer and
// other tasks read: every field is kept under the trace's lock, and nothing waits while holding it.
#include "platform/HttpMessage.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace murmelo {

class HearTrace {
public:
    using Numbers = std::vector<std::pair<std::string, double>>;
    using Tags = std::vector<std::pair<std::string, std::string>>;

    HearTrace();  // a fresh take identifier, nothing else known
    HearTrace(const HearTrace&) = delete;
    HearTrace& operator=(const HearTrace&) = delete;

    // The take's identifier: an upper-case UUID made with the trace, sent with the request.
    const std::string& take() const { return take_; }
    // The HTTP status of the latest answer, 0 until one came.
    int code() const { return code_.load(); }
    void setCode(int code) { code_.store(code); }

    void retried();
    // Records an answer: its status, its body (read as a JSON object; anything else as an empty one),
    // the route it came by ("cable", "tunnel") and the moment it was handled (seconds since 1970).
    void answered(int code, std::string_view data, const std::string& route, double at);
    // The refusal code of the latest answer, nothing when it did not refuse.
    std::optional<std::string> refusal() const;
    // Seconds from `since` (the take's key-up) to the answer, nothing while none came.
    std::optional<double> answerAt(double since) const;
    // Named seconds in their fixed order: "sent", "upload", "wait", "studio_at", then the server's
    // "svc", "recv", "slot", "queue", "decode"; each only when what it needs is known.
    Numbers numbers(double since) const;
    // Named texts in their fixed order: route, reused, proto, retries, hearer, refused, then the load.
    Tags tags() const;
    // The HTTP client's metrics callback: the moments of the last transaction.
    void didFinishCollecting(const platform::HttpTaskMetrics& metrics);

    // The refusal code of a status and the server's reason: only 400, 409, 422 and 503 refuse; the
    // reason's ASCII letters, digits, "_" and "-", at most 40, else "http-" and the status.
    static std::optional<std::string> refusalCode(int status, const std::optional<std::string>& reason);

    static constexpr double freshLoadSeconds = 5;
    static constexpr std::size_t refusalLimit = 40;

    // Prints a "FAIL heartrace/<check>" line per failed check, then the PASS or FAIL line.
    static bool selftest();

    // The rules the decoy checks guard, replaceable so a test can put an old rule back and see the
    // self-test catch it.
    struct Rules {
        std::function<bool(char)> keepsInRefusal;           // a reason's character kept in its code
        std::function<bool(double ageSeconds)> loadIsFresh;  // a load figure of this age is stated
    };
    static Rules& rules();
    static Rules standardRules();

private:
    const std::string take_;
    std::atomic<int> code_{0};
    mutable std::mutex lock_;
    std::optional<double> sent_;
    std::optional<double> uploaded_;
    std::optional<double> firstByte_;
    std::optional<double> answer_;
    std::optional<bool> reused_;
    std::optional<std::string> proto_;
    std::optional<std::string> route_;
    int retries_ = 0;
    std::map<std::string, double> nums_;
    std::optional<std::string> refusedCode_;
    std::optional<std::string> hearer_;
};

}  // namespace murmelo
