/*
 * Builds a sample meeting session from fixed data. fixtureStart turns a fixed local calendar time
 * into epoch seconds and stops the program if it cannot. fixture makes a session at that start
 * with three final lines offset from it, then hands them to loadFixture together with either an
 * unfinished line or an end time.
 */
#include "meetings/MeetingSession.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace murmelo {

double MeetingSession::fixtureStart() {
    std::tm parts{};
    parts.tm_year = 2026 - 1900;
    parts.tm_mon = 10 - 1;
    parts.tm_mday = 7;
    parts.tm_hour = 14;
    parts.tm_isdst = -1;  // the zone's own rule for that day
    // mktime returns -1 when the fields cannot be represented as a time; the fixture cannot go on
    // without a start.
    const std::time_t at = std::mktime(&parts);
    if (at == std::time_t(-1)) {
        std::fprintf(stderr, "Murmelo: the fixture meeting's start date cannot be built\n");
        std::abort();
    }
    return double(at);
}

std::shared_ptr<MeetingSession> MeetingSession::fixture(bool running, const std::string& in) {
    const double start = fixtureStart();
    auto session = make(start);
    using S = MeetingLine::Speaker;
    std::vector<MeetingLine> lines{
        {start + 4, S::them, "TEST: Welcome, everyone, this is a sample meeting."},
        {start + 12, S::me, "TEST: Thanks. Could you share the agenda slide?"},
        {start + 30, S::them, "TEST: Sharing now. Three sessions over two days in Testville."},
    };
    // A running fixture gets an unfinished line and no end; a finished one gets no unfinished text
    // and ends 1860 s (31 minutes) after the start.
    session->loadFixture(std::move(lines), running ? "TEST: and the second day starts with" : "",
                         running ? std::nullopt : std::optional<double>(start + 1860), in);
    return session;
}

}  // namespace murmelo
