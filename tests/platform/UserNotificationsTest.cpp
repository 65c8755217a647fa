// The user-notification centre stand-in: answers on its own thread, replacement by id, removal,
// the authorization asked once, a delegate kept until replaced, clicks with their completion.
#include "platform/UserNotifications.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using platform::UserNotifications;
using Status = UserNotifications::AuthorizationStatus;

namespace {

// Clears the scripted centre when the case starts and again when it ends. That way no status, held
// answer, delivered request, delegate, log or completion count carries over into the next case.
struct Reset {
    Reset() { UserNotifications::Script::reset(); }
    ~Reset() { UserNotifications::Script::reset(); }
};

TEST(UserNotifications, SettingsAreAnsweredOnTheCentresThread) {
    Reset r;
    UserNotifications::Script::setStatus(Status::denied);
    std::optional<Status> seen;
    std::thread::id where;
    // The handler runs later, on the centre's thread, not inside this call. That is why seen and
    // where are read only after drain.
    UserNotifications::current().getNotificationSettings([&](UserNotifications::Settings s) {
        seen = s.authorizationStatus;
        where = std::this_thread::get_id();
    });
    UserNotifications::Script::drain();
    EXPECT_EQ(seen, Status::denied);
    EXPECT_NE(where, std::this_thread::get_id());

    // While answers are held, drain does not run the settings callback. The case checks that the
    // answer stays undelivered, not that it arrives late.
    UserNotifications::Script::holdSettingsAnswers(true);
    bool answered = false;
    UserNotifications::current().getNotificationSettings([&](UserNotifications::Settings) { answered = true; });
    UserNotifications::Script::drain();
    EXPECT_FALSE(answered);
}

// Each case gives the scripted person's answer, the options asked for, and the status the settings
// must show afterwards. A grant with provisional gives provisional, a plain grant gives
// authorized, and a refusal gives denied.
TEST(UserNotifications, ThePersonIsAskedOnce) {
    struct Case {
        bool answer;
        unsigned options;
        Status after;
    };
    for (const Case& c : {Case{true, UserNotifications::alert | UserNotifications::provisional, Status::provisional},
                          Case{true, UserNotifications::alert, Status::authorized},
                          Case{false, UserNotifications::alert, Status::denied}}) {
        // A fresh Reset in each pass makes the first request below the first one the centre has
        // ever seen.
        Reset r;
        UserNotifications::Script::setAuthorizationAnswer(c.answer);
        std::vector<bool> granted;
        // keep may be called from the centre's thread, so each push is done under the lock.
        std::mutex m;
        auto keep = [&](bool g) {
            std::lock_guard<std::mutex> lock(m);
            granted.push_back(g);
        };
        UserNotifications::current().requestAuthorization(c.options, keep);
        // Flipping the scripted answer before the second request shows the second caller gets the
        // stored decision. Both entries in granted must equal c.answer.
        UserNotifications::Script::setAuthorizationAnswer(!c.answer);  // decided already
        UserNotifications::current().requestAuthorization(c.options, keep);
        UserNotifications::Script::drain();
        EXPECT_EQ(granted, (std::vector<bool>{c.answer, c.answer}));
        std::optional<Status> status;
        UserNotifications::current().getNotificationSettings([&](UserNotifications::Settings s) { status = s.authorizationStatus; });
        UserNotifications::Script::drain();
        EXPECT_EQ(status, c.after);
    }
}

TEST(UserNotifications, ARequestWithTheSameIdReplacesTheDeliveredOne) {
    Reset r;
    auto& centre = UserNotifications::current();
    // Two requests with id "a" and one with id "b". The second "a" must replace the first rather
    // than sit beside it.
    centre.add({"a", "first", "", {{"k", 1}}});
    centre.add({"b", "other", "", nlohmann::json::object()});
    centre.add({"a", "second", "", {{"k", 2}}});
    auto shown = centre.deliveredNotifications();
    // The replacement takes the last place: the order is b, then the new a, carrying its own title
    // and userInfo.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].identifier, "b");
    EXPECT_EQ(shown[1].title, "second");
    EXPECT_EQ(shown[1].userInfo, nlohmann::json({{"k", 2}}));
    // An id that was never delivered, "missing", is passed over and only "a" goes. The log still
    // records the whole list, comma-joined.
    centre.removeDeliveredNotifications({"a", "missing"});
    shown = centre.deliveredNotifications();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].identifier, "b");
    EXPECT_EQ(UserNotifications::Script::log(),
              (std::vector<std::string>{"add a", "add b", "add a", "remove a,missing"}));
}

TEST(UserNotifications, ClicksReachTheDelegateWithTheDeliveredRequest) {
    Reset r;
    // With no delegate set, click reports false and nothing is recorded.
    EXPECT_FALSE(UserNotifications::Script::click("a"));  // no delegate: nowhere to go
    struct Recorder : UserNotifications::Delegate {
        std::vector<UserNotifications::Request> clicked;
        std::thread::id thread;
        // Completes only for "a". The response for "x" is kept but never finished, so
        // completionsCalled must count exactly one.
        void didReceive(const UserNotifications::Response& response, std::function<void()> done) override {
            clicked.push_back(response.request);
            thread = std::this_thread::get_id();
            if (response.request.identifier == "a") done();  // "x" never completes
        }
        void willPresent(const UserNotifications::Request&, std::function<void(unsigned)> done) override {
            done(UserNotifications::list);
        }
    } recorder;
    UserNotifications::current().setDelegate(&recorder);
    UserNotifications::current().add({"a", "title", "body", {{"ids", {"x"}}}});
    ASSERT_TRUE(UserNotifications::Script::click("a"));
    // "x" was never added, yet the click still reaches the delegate, as a request carrying that
    // identifier.
    ASSERT_TRUE(UserNotifications::Script::click("x"));
    UserNotifications::Script::drain();
    ASSERT_EQ(recorder.clicked.size(), 2u);
    EXPECT_EQ(recorder.clicked[0].title, "title");
    EXPECT_EQ(recorder.clicked[0].userInfo, nlohmann::json({{"ids", {"x"}}}));
    EXPECT_EQ(recorder.clicked[1].identifier, "x");
    // didReceive ran on the centre's thread, not on the test's.
    EXPECT_NE(recorder.thread, std::this_thread::get_id());
    EXPECT_EQ(UserNotifications::Script::completionsCalled(), 1);
    // present runs willPresent for the delivered request and returns the options the delegate
    // passed to done.
    EXPECT_EQ(UserNotifications::Script::present("a"), UserNotifications::list);
}

}  // namespace
