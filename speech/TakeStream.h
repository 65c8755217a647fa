#pragma once
// A take's audio sent to the AI-plans server while the take is still being recorded: a take opened on
// the server, numbered chunks posted one at a time as audio gathers, the rest sent at finish, and one
// small finishing request whose answer is read like every other AI-plans answer. When the take routes
// cannot be used, `finish` answers nothing and the caller sends one whole request with the audio. A
// server without take routes is remembered for ten minutes, and no stream opens meanwhile.
#include "platform/Http.h"
#include "speech/Seats.h"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmelo {

class WireTrace;

class TakeStream : public std::enable_shared_from_this<TakeStream> {
public:
    // The smallest chunk while recording: one second of 16-bit mono audio at 16 kHz.
    static constexpr size_t chunkBytes = 32000;
    static constexpr size_t maxChunk = 262144;
    static constexpr double stepTimeout = 4;
    static constexpr double unsupportedFor = 600;

    // A stream on the stored access and the shared HTTP client, or nothing (no access, or a server
    // remembered as lacking the take routes).
    static std::shared_ptr<TakeStream> open();
    // `now` is reference-clock seconds. An access whose address cannot carry a token opens nothing.
    static std::shared_ptr<TakeStream> open(const std::optional<SeatsAccess>& access, platform::HttpSession& session,
                                            double now);

    // Adds audio; ignored when empty or once the stream failed, was dropped or is finishing.
    void append(std::string_view data);
    // Sends the rest, then the finishing request (blocking the calling thread). Nothing means: send
    // one whole request instead; otherwise the take's answer or failure.
    std::optional<Seats::Result> finish(const Seats::Request& request, double timeout, WireTrace* trace = nullptr);
    // Abandons the take; safe to call more than once.
    void drop();

    size_t sentBytes() const;
    size_t afterBytes() const;
    bool hasFailed() const;

    // Bytes of the next chunk: 0 below the threshold (32000 while recording, 2 once finishing), else
    // the pending bytes up to 262144, rounded down to an even number.
    static size_t nextChunk(size_t pending, bool finishing);
    // Whether a failure of the finishing request means sending the whole request instead.
    static bool fallsBack(const Seats::Failure& failure);
    // "tk_" and at most 64 ASCII letters, digits, "_" and "-" in all.
    static bool validID(std::string_view id);

    // The names of the failed checks, each behind "take-stream/"; empty when all pass.
    static std::vector<std::string> selftest();

    // The process's memory of a server without take routes (reference-clock seconds; 0: none).
    static double unsupportedUntil();
    static void setUnsupportedUntil(double until);

    TakeStream(SeatsAccess access, platform::HttpSession& session);

private:
    enum class Posted { accepted, refused, noAnswer };

    void start();
    void kick();
    void sendLoop();
    Posted post(const std::string& id, int seq, const std::string& bytes);
    void sendDrop(const std::string& id);
    bool idleLocked() const;
    std::optional<platform::HttpRequest> takeRequest(const std::string& path, double timeout,
                                                     const std::string& contentType) const;

    mutable std::mutex lock_;
    std::condition_variable idle_;  // the waiting finish
    const SeatsAccess access_;
    platform::HttpSession& session_;
    std::optional<std::string> id_;
    bool opened_ = false;
    bool failed_ = false;
    bool dropped_ = false;
    bool finishing_ = false;
    bool sending_ = false;
    std::string pending_;
    size_t inFlight_ = 0;
    int seq_ = 0;
    size_t sentBytes_ = 0;
    size_t afterBytes_ = 0;
};

}  // namespace murmelo
