/*
 * Checks how WireTrace turns HTTP transaction timings into millisecond figures. millis turns two
 * optional timestamps into a rounded, non-negative count, or nothing. didFinishCollecting takes
 * reused, upload time and wait from the last network-load transaction in a report and ignores
 * reports that have none.
 */
#include "speech/WireTrace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace murmelo;
using platform::HttpTransactionMetrics;
using Fetch = HttpTransactionMetrics::FetchType;

namespace {

// start and end are when the request was sent, from its start to its end; first is when the
// response began.
HttpTransactionMetrics transaction(std::optional<double> start, std::optional<double> end, std::optional<double> first,
                                   bool reused, Fetch fetch = Fetch::networkLoad) {
    HttpTransactionMetrics m;
    m.requestStart = start;
    m.requestEnd = end;
    m.responseStart = first;
    m.reusedConnection = reused;
    m.fetchType = fetch;
    return m;
}

}  // namespace

TEST(WireTrace, MillisecondsAreRoundedAndNeverNegative) {
    // A large absolute time, so that rounding is also checked where a double holds fewer
    // fractional digits.
    const double t = 800'000'000.0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        std::optional<double> from;
        std::optional<double> to;
        std::optional<int64_t> ms;
    } cases[] = {
        {t, t + 0.1234, 123},  {1, 1.0625, 63}, {t, t, 0},           {t, t - 0.001, std::nullopt},
        {std::nullopt, t, std::nullopt}, {t, std::nullopt, std::nullopt}, {t, nan, std::nullopt},
        {0, 2.5, 2500},
    };
    for (const auto& c : cases) EXPECT_EQ(WireTrace::millis(c.from, c.to), c.ms);
}

TEST(WireTrace, TheLastNetworkLoadGivesTheFigures) {
    WireTrace trace;
    EXPECT_EQ(trace.sentAt(), 0);
    EXPECT_FALSE(trace.reused());
    trace.setSentAt(787'000'000.5);
    EXPECT_EQ(trace.sentAt(), 787'000'000.5);

    platform::HttpTaskMetrics metrics;
    // The third transaction comes from the local cache, so the second gives the figures: reused,
    // 20.1234 − 20 = 123 ms up, and no wait because it has no response start.
    metrics.transactions = {transaction(10, 10.5, 11, false), transaction(20, 20.1234, std::nullopt, true),
                            transaction(30, 31, 32, false, Fetch::localCache)};
    trace.didFinishCollecting(metrics);
    EXPECT_EQ(trace.reused(), true);
    EXPECT_EQ(trace.upMs(), 123);
    EXPECT_FALSE(trace.waitMs());  // no response start

    // A report with no network load changes nothing; a later one overwrites every figure.
    trace.didFinishCollecting({{transaction(1, 2, 3, false, Fetch::localCache), transaction(1, 2, 3, false, Fetch::unknown)}});
    trace.didFinishCollecting({});
    EXPECT_EQ(trace.upMs(), 123);
    // The end (4) is before the start (5), so there is no upload figure; the wait runs from the
    // request's end to the response's start: (6 − 4) s = 2000 ms.
    trace.didFinishCollecting({{transaction(5, 4, 6, false)}});
    EXPECT_EQ(trace.reused(), false);
    EXPECT_FALSE(trace.upMs());  // the request "ended" before it started
    EXPECT_EQ(trace.waitMs(), 2000);
}
