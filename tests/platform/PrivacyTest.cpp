/*
 * Checks that an input-monitoring grant counts only for the bundle identifier it was set for, that
 * the grant table is kept at mode 0600, and that a later denial replaces the grant.
 */
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/Privacy.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Privacy, GrantsBelongToAnIdentityAndPersistOwnerOnly) {
    EXPECT_EQ(Privacy::state(Privacy::inputMonitoring), Privacy::State::notDetermined);
    Privacy::Script::set(Privacy::inputMonitoring, Privacy::State::granted, "com.example.other");
    // A grant set under a different bundle identifier leaves this process without listen-event
    // access.
    EXPECT_FALSE(Privacy::listenEventAccess()) << "another app's grant is not ours";
    Privacy::Script::set(Privacy::inputMonitoring, Privacy::State::granted);
    EXPECT_TRUE(Privacy::listenEventAccess());
    EXPECT_EQ(Files::mode(Privacy::tablePath()), 0600u);
    Privacy::Script::set(Privacy::inputMonitoring, Privacy::State::denied);
    EXPECT_EQ(Privacy::state(Privacy::inputMonitoring), Privacy::State::denied);
    ASSERT_FALSE(Privacy::Script::reads().empty());
    // The last entry in the script's reads reflects the denial set just before.
    EXPECT_EQ(Privacy::Script::reads().back(), "ListenEvent=denied");
}
