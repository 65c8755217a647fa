// The probes' readings that the meeting side relies on: the screen-capture settle time after a boot or
// a login, the login age from the login records, and the screen-recording reading from the
// window-server list with the preflight behind it.
#include "permissions/QMPermissionProbes.h"

#include <gtest/gtest.h>

#include "platform/AppWindow.h"
#include "platform/Clock.h"
#include "platform/LoginRecords.h"
#include "platform/Privacy.h"
#include "platform/ProcessInfo.h"
#include "platform/UserAccount.h"
#include "platform/WindowList.h"

namespace murmelo {
namespace {

namespace P = QMPermissionProbes;
namespace LR = platform::LoginRecords;
namespace WL = platform::WindowList;

TEST(PermissionProbes, SettleTimeCountsFromTheLaterOfBootAndLogin) {
    struct Case {
        double uptime;
        std::optional<double> sinceLogin;
        double remaining;
    } cases[] = {
        {100000, 46, 134}, {100000, 145, 35}, {100, std::nullopt, 80}, {600, 600, 0},
        {3600, 3600, 0},   {100, 3600, 80},   {100000, 180, 0},        {std::nan(""), std::nullopt, 180},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(P::screenCaptureSettleRemaining(c.uptime, c.sinceLogin), c.remaining) << c.uptime;
        EXPECT_EQ(P::screenCaptureSettled(c.uptime, c.sinceLogin), c.remaining == 0) << c.uptime;
    }
}

TEST(PermissionProbes, LoginAgeIsTheLatestConsoleLoginNeverNegative) {
    const std::string me = platform::UserAccount::loginName();
    struct Case {
        const char* what;
        std::vector<LR::Record> records;
        std::optional<double> age;
    } cases[] = {
        {"none", {}, std::nullopt},
        {"latest console wins", {LR::make(7, me, "console", 4000), LR::make(7, me, "console", 5000)}, 46},
        {"other lines and types ignored",
         {LR::make(7, me, "ttys000", 5040), LR::make(8, me, "console", 5045), LR::make(7, me, "console", 4046)}, 1000},
        {"only a terminal", {LR::make(7, me, "ttys001", 5000)}, std::nullopt},
        {"in the future", {LR::make(7, me, "console", 9000)}, 0},
    };
    for (const auto& c : cases) {
        LR::Script::reset();
        LR::Script::setRecords(c.records);
        // No console-device fallback: a device owned by us changes nothing.
        LR::Script::setConsoleDevice(LR::DeviceStatus{uid_t(platform::UserAccount::userID()), 1000});
        EXPECT_EQ(P::secondsSinceLogin(5046), c.age) << c.what;
    }
    const int closes = LR::Script::closes();
    P::secondsSinceLogin(5046);
    EXPECT_EQ(LR::Script::closes(), closes + 1) << "the walk is closed";
    LR::Script::reset();
}

class ScreenRecordingReading : public testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        platform::Privacy::Script::reset();
        WL::Script::reset();
    }
    void TearDown() override {
        platform::Privacy::Script::reset();
        WL::Script::reset();
    }
    static WL::Entry window(std::string title, int layer = 0, pid_t pid = 777) {
        WL::Entry e;
        e.ownerPID = pid;
        e.ownerName = "Other";
        e.bundleIdentifier = "com.example.other";
        e.title = std::move(title);
        e.layer = layer;
        e.frame = {0, 0, 400, 300};
        return e;
    }
};

TEST_F(ScreenRecordingReading, AnotherAppsTitledNormalWindowProvesItElseThePreflightAnswers) {
    using platform::Privacy::State;
    struct Case {
        const char* what;
        std::vector<WL::Entry> windows;
        State grant;
        std::optional<bool> preflight;  // a stale answer
        bool listFails;
        bool want;
    } cases[] = {
        {"title seen, preflight stale no", {window("Inbox")}, State::granted, false, false, true},
        {"no windows, preflight yes", {}, State::granted, std::nullopt, false, true},
        {"no grant: titles hidden", {window("Inbox")}, State::denied, std::nullopt, false, false},
        {"empty title", {window("")}, State::granted, false, false, false},
        {"layer 25 titled", {window("Menu extra", 25)}, State::granted, false, false, false},
        {"our own pid", {window("Ours", 0, platform::ProcessInfo::processIdentifier())}, State::granted, false, false, false},
        {"list unreadable: preflight", {window("Inbox")}, State::granted, false, true, false},
        {"list unreadable, preflight yes", {}, State::denied, true, true, true},
    };
    for (const auto& c : cases) {
        WL::Script::reset();
        platform::Privacy::Script::reset();
        platform::Privacy::Script::set(platform::Privacy::screenCapture, c.grant);
        platform::Privacy::Script::setScreenCapturePreflight(c.preflight);
        for (const auto& w : c.windows) WL::Script::add(w);
        if (c.listFails) WL::Script::failServerList();
        EXPECT_EQ(P::screenRecording(), c.want) << c.what;
    }
}

TEST_F(ScreenRecordingReading, AStalePreflightCanLastForSomeReads) {
    platform::Privacy::Script::set(platform::Privacy::screenCapture, platform::Privacy::State::denied);
    platform::Privacy::Script::setScreenCapturePreflight(true, 2);
    EXPECT_TRUE(P::screenRecording());
    EXPECT_TRUE(P::screenRecording());
    EXPECT_FALSE(P::screenRecording()) << "back to the grant";
}

TEST_F(ScreenRecordingReading, OurOwnTitledWindowsProveNothing) {
    platform::Privacy::Script::set(platform::Privacy::screenCapture, platform::Privacy::State::granted);
    platform::Privacy::Script::setScreenCapturePreflight(false);
    platform::AppWindow ours({0, 0, 300, 200}, platform::WindowStyle::titled);
    ours.setTitle("Murmelo");
    ours.orderFront();
    EXPECT_FALSE(P::screenRecording());
}

}  // namespace
}  // namespace murmelo
