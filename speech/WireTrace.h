#pragma once
// The small record of one AI-plans request: when it was sent, whether its connection was reused, and
// how long its upload and its wait for the first byte took, from the HTTP client's metrics. Every
// field is kept under the trace's lock (the metrics arrive on the client's own thread).
#include "platform/HttpMessage.h"

#include <cstdint>
#include <mutex>
#include <optional>

namespace murmelo {

class WireTrace {
public:
    WireTrace() = default;
    WireTrace(const WireTrace&) = delete;
    WireTrace& operator=(const WireTrace&) = delete;

    // Seconds since the reference date (the first instant of 2001, UTC), set just before the send.
    double sentAt() const;
    void setSentAt(double secondsSinceReferenceDate);
    std::optional<bool> reused() const;
    std::optional<int64_t> upMs() const;    // request start to request end
    std::optional<int64_t> waitMs() const;  // request end to response start

    // The HTTP client's metrics callback: the last transaction that was a network load overwrites all
    // three figures; a figure whose moments are missing or run backwards is emptied.
    void didFinishCollecting(const platform::HttpTaskMetrics& metrics);

    // Whole milliseconds from `from` to `to`, rounded; nothing when either is missing or `to` is earlier.
    static std::optional<int64_t> millis(std::optional<double> from, std::optional<double> to);

private:
    mutable std::mutex lock_;
    double sentAt_ = 0;
    std::optional<bool> reused_;
    std::optional<int64_t> upMs_;
    std::optional<int64_t> waitMs_;
};

}  // namespace murmelo
