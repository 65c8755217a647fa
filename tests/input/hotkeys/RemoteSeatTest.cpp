/*
 * Checks how remoteDriven sorts a flags-changed key event by its source pid and user-data field.
 * The scripted process table names four fake pids first. In these cases a pid of 0 is never
 * remote, three user-data values mark a named process's event as remote, and otherwise only an
 * exact process-name match counts.
 */
#include "input/RemoteSeat.h"
#include "platform/Events.h"

#include <gtest/gtest.h>

using murmelo::RemoteSeat::remoteDriven;

TEST(RemoteSeat, MarkersAndScreenSharingProcesses) {
    // reset clears names from earlier tests, so only these four pids resolve and 4'999'999 stays
    // nameless.
    platform::EventsScript::reset();
    platform::EventsScript::setProcessName(4'000'001, "screensharingd");
    platform::EventsScript::setProcessName(4'000'002, "ScreensharingAgent");
    platform::EventsScript::setProcessName(4'000'003, "Terminal");
    platform::EventsScript::setProcessName(4'000'004, "screensharingd-helper");
    struct Case {
        int64_t pid;
        int64_t userData;
        bool remote;
    };
    const std::vector<Case> cases{
        {0, 0x544E574B, false},  // no source process: a real key press, whatever the field says
        {4'000'003, 0x544E574B, true},
        {4'000'003, 0x434F4845, true},
        {4'000'003, 0x41474E54, true},
        {4'000'003, 0x544E574C, false},
        {4'000'003, 0, false},
        {4'000'001, 0, true},
        {4'000'002, 0, true},
        {4'000'004, 0, false},  // the name must match exactly
        {4'999'999, 0, false},  // a process whose name cannot be found
    };
    for (const auto& c : cases) {
        platform::KeyEvent e;
        e.type = platform::EventType::flagsChanged;
        e.sourcePid = c.pid;
        e.sourceUserData = c.userData;
        EXPECT_EQ(remoteDriven(e), c.remote) << c.pid << " " << std::hex << c.userData;
    }
}
