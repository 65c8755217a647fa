// The session's re-hearing jobs reach the one queue of the application as automatic jobs.
#include "tests/app/launch/LaunchFixture.h"

#include "session/TakeHooks.h"
#include "speech/Rehear.h"

namespace murmelo::test {
namespace {

TEST_F(Launch, ATakesReHearingJobJoinsTheSharedQueueAsAnAutomaticJob) {
    launch();
    const auto before = Rehear::shared().queue().size();
    TakeHooks::rehearLater(TakeHooks::RehearJob{"2027-01-15T09-30-00-000.flac", std::string("2027-01-15T08:30:00Z"),
                                                "ship it thursday", std::string("com.apple.mail"), 2.5, true});
    const auto queue = Rehear::shared().queue();
    ASSERT_EQ(queue.size(), before + 1);
    EXPECT_EQ(queue.back(), (Rehear::Job{"2027-01-15T09-30-00-000.flac", std::string("2027-01-15T08:30:00Z"),
                                         "ship it thursday", std::string("com.apple.mail"), 2.5, true, false}));
}

}  // namespace
}  // namespace murmelo::test
