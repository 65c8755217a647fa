/*
 * Lock-guarded accessors and the metrics callback of WireTrace: each getter and setter takes the
 * trace's lock, and didFinishCollecting turns transaction timestamps into whole-millisecond
 * figures before storing them under that lock.
 */
#include "speech/WireTrace.h"

#include <cmath>

namespace murmelo {

double WireTrace::sentAt() const {
    std::lock_guard<std::mutex> hold(lock_);
    return sentAt_;
}

void WireTrace::setSentAt(double secondsSinceReferenceDate) {
    std::lock_guard<std::mutex> hold(lock_);
    sentAt_ = secondsSinceReferenceDate;
}

std::optional<bool> WireTrace::reused() const {
    std::lock_guard<std::mutex> hold(lock_);
    return reused_;
}

std::optional<int64_t> WireTrace::upMs() const {
    std::lock_guard<std::mutex> hold(lock_);
    return upMs_;
}

std::optional<int64_t> WireTrace::waitMs() const {
    std::lock_guard<std::mutex> hold(lock_);
    return waitMs_;
}

std::optional<int64_t> WireTrace::millis(std::optional<double> from, std::optional<double> to) {
    if (!from || !to || !std::isfinite(*from) || !std::isfinite(*to) || *to < *from) return std::nullopt;
    // Example: from 1.0 to 1.25 gives 250; equal moments give 0.
    const double ms = std::round((*to - *from) * 1000);
    if (ms > 9e15) return std::nullopt;  // no moment pair of a real request is this far apart
    return static_cast<int64_t>(ms);
}

void WireTrace::didFinishCollecting(const platform::HttpTaskMetrics& metrics) {
    // Walks from the last transaction back and stops at the first network load, skipping any later
    // transaction of another fetch type; with none found, the earlier figures stay as they were.
    for (auto it = metrics.transactions.rbegin(); it != metrics.transactions.rend(); ++it) {
        if (it->fetchType != platform::HttpTransactionMetrics::FetchType::networkLoad) continue;
        const auto up = millis(it->requestStart, it->requestEnd);
        const auto wait = millis(it->requestEnd, it->responseStart);
        std::lock_guard<std::mutex> hold(lock_);
        reused_ = it->reusedConnection;
        upMs_ = up;
        waitMs_ = wait;
        return;
    }
}

}  // namespace murmelo
