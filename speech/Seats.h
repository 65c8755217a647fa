#pragma once
// The AI-plans server's requests, answers and failure classes, and the seams through which the rest
// of the system reaches the stored access and the server. The client behind the seams is replaceable:
// until it is put in place there is no stored access and every request ends signed out.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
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
};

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
};

// The requests this Mac builds for the AI plans.
class MacSeatsCall {
public:
    static constexpr double improveTimeout = 38;
    static constexpr size_t maxVocabulary = 1000;
    // Nothing for an empty list, else its first 1000 words in order.
    static std::optional<std::vector<std::string>> names(const std::vector<std::string>& vocabulary);
    static Seats::Request improve(const std::string& text, const std::string& style,
                                  const std::vector<std::string>& vocabulary,
                                  const std::optional<std::vector<Seats::ThreadTurn>>& thread,
                                  const std::optional<std::string>& instruction);
};

}  // namespace murmelo
