// The composer's state driven as the view drives it, against a feedback service on 127.0.0.1: what the
// form shows for each intent and message, what a send posts and how each outcome lands, and the
// success screen's sentence, copy button and closing.
#include <gtest/gtest.h>

#include "feedback/Feedback.h"
#include "feedback/FeedbackViewState.h"
#include "platform/Clock.h"
#include "platform/Http.h"
#include "platform/HttpConfig.h"
#include "platform/Pasteboard.h"
#include "platform/RunLoop.h"
#include "platform/Task.h"
#include "tests/support/LoopbackServer.h"

#include <nlohmann/json.hpp>

using namespace murmelo;
using murmelo::test::LoopbackServer;
using Answer = LoopbackServer::Answer;
using Kind = FeedbackIntent::Kind;

namespace {

// Each test gets a fresh loopback server. SetUp points the feedback service at it and resets the
// shared static settings. `remembered` collects every address the state hands to
// `rememberContact`.
class FeedbackViewStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The virtual clock lets the copy-timer test move time forward by hand with
        // `Clock::advance` instead of sleeping.
        platform::Clock::useVirtual();
        platform::Http::reset();
        platform::HttpConfig::reset();
        // `Feedback::reset()` runs before the keys and names below are assigned, so the values set
        // here are the ones each test sees.
        Feedback::reset();
        // An `ASSERT` failure here stops the test before any send can go to a default address
        // instead of the loopback server.
        ASSERT_TRUE(platform::HttpConfig::setBaseAddress(platform::HttpConfig::Service::feedback, server.url()));
        Feedback::appKey = "murmelo";
        Feedback::ingestKey = "0123456789abcdef0123456789abcdef01234567";
        Feedback::setProductName("Murmelo");
        Feedback::setContactEmail("");
        remembered.clear();
        // The hook captures `this`. `TearDown` sets it back to `nullptr` so it cannot outlive the
        // fixture.
        FeedbackViewState::rememberContact = [this](const std::string& a) { remembered.push_back(a); };
        platform::Pasteboard::resetAll();
    }
    void TearDown() override {
        // Releasing the server first lets any request held by `heldUntilReleased` finish, so
        // `Task::waitAll` below does not wait on it.
        server.release();
        platform::Task::waitAll();
        // Draining posted callbacks here keeps a late send completion from running inside the next
        // test.
        platform::RunLoop::main().drainPosted();
        FeedbackViewState::rememberContact = nullptr;
        Feedback::reset();
        platform::HttpConfig::reset();
    }
    // Sends and turns the main loop until the send has landed (bounded real-time wait).
    static bool sendAndSettle(FeedbackViewState& state) {
        // `waitAll` lets the background network work finish. Its outcome reaches the state through
        // the main loop, so the loop is turned until `sending` drops. The function returns false
        // if that does not happen within the bound, and callers `ASSERT` on it.
        state.submit();
        platform::Task::waitAll();
        return platform::RunLoop::main().runUntil([&] { return !state.sending; }, 20);
    }
    // Screenshot uploads are skipped, so `index` counts only `/report` posts. `at()` throws if
    // fewer reports arrived than `index + 1`.
    nlohmann::json report(size_t index = 0) const {
        std::vector<LoopbackServer::Request> reports;
        for (const auto& r : server.requests())
            if (r.path == "/report") reports.push_back(r);
        return nlohmann::json::parse(reports.at(index).body);
    }

    LoopbackServer server;
    std::vector<std::string> remembered;
};

TEST_F(FeedbackViewStateTest, EachIntentShowsItsOwnPlaceholderHintAndRewardLine) {
    struct Case { Kind kind; const char* contact; const char* hint; bool reward; };
    const Case cases[] = {
        {Kind::idea, "Email (for a reply, and your reward)", "Add a line about your idea, then Send.", true},
        {Kind::bug, "Email (for a reply, and your reward)", "Add a line about what went wrong, then Send.", true},
        {Kind::praise, "Email (optional, if you'd like a reply)", "Add a line, then Send.", false},
    };
    for (const auto& c : cases) {
        FeedbackViewState state(c.kind, std::nullopt);
        // `SCOPED_TRACE` tags any failure inside the loop with the intent's raw value.
        SCOPED_TRACE(FeedbackIntent(c.kind).rawValue());
        EXPECT_EQ(state.contactPlaceholder(), c.contact);
        EXPECT_EQ(state.hint(), c.hint);
        // The accessibility label is the hint with "Send is unavailable. " in front, for every
        // intent.
        EXPECT_EQ(state.hintAccessibilityLabel(), std::string("Send is unavailable. ") + c.hint);
        EXPECT_EQ(state.showsRewardLine(), c.reward);
    }
    FeedbackViewState state(Kind::idea, std::nullopt);
    // The title uses the product name set in `SetUp`.
    EXPECT_EQ(state.title(), "Make Murmelo better");
}

TEST_F(FeedbackViewStateTest, BlankMessagesHideThePlaceholderButKeepSendDisabled) {
    struct Case { const char* message; bool placeholder; bool send; };
    // The empty message is the only case that shows the placeholder. Whitespace-only text hides it
    // but still leaves Send disabled. " a " has one real character, so Send turns on and the hint
    // goes away.
    const Case cases[] = {{"", true, false}, {" ", false, false}, {" \n\t\n ", false, false}, {" a ", false, true}};
    for (const auto& c : cases) {
        FeedbackViewState state(Kind::bug, std::nullopt);
        state.message = c.message;
        SCOPED_TRACE(c.message);
        EXPECT_EQ(state.showsPlaceholder(), c.placeholder);
        EXPECT_EQ(state.sendEnabled(), c.send);
        EXPECT_EQ(state.showsHint(), !c.send);
    }
    FeedbackViewState blank(Kind::bug, std::nullopt);
    blank.message = "  \n";
    // Submitting a blank message does nothing. `sending` never turns on, and no request reaches
    // the server even after the task queue is drained.
    blank.submit();
    EXPECT_FALSE(blank.sending);
    platform::Task::waitAll();
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(FeedbackViewStateTest, ASendPostsTrimmedTextsKeepsTheFieldsAndRemembersTheAddressAfterwards) {
    server.on("/report", Answer::ok(R"({"code":"FB-42"})"));
    FeedbackViewState state(Kind::idea, std::nullopt);
    state.message = "  Dark menu bar icon \n";
    state.contact = " ada@example.test ";
    state.submit();
    // Right after `submit`, before any answer, the form is in its in-flight state: Send disabled,
    // hint hidden, "Sending…" title.
    EXPECT_TRUE(state.sending);
    EXPECT_FALSE(state.sendEnabled());
    EXPECT_FALSE(state.showsHint());
    EXPECT_EQ(state.sendTitle(), "Sending\u2026");
    state.intent = Kind::praise;  // switching while in flight changes nothing that is sent
    ASSERT_TRUE(sendAndSettle(state));
    EXPECT_EQ(state.code, "FB-42");
    EXPECT_FALSE(state.errorText);
    EXPECT_FALSE(state.screenshotNote);
    // The address is handed to the hook only after the report is delivered, and it is trimmed.
    EXPECT_EQ(remembered, std::vector<std::string>{"ada@example.test"});
    const auto sent = report();
    EXPECT_EQ(sent["message"], "Dark menu bar icon");
    EXPECT_EQ(sent["contact"], "ada@example.test");
    // With no snapshot, the report still carries the `screenshot_url` key, with an empty value.
    EXPECT_EQ(sent["screenshot_url"], "");
    // Only the posted copy is trimmed. The editable fields keep their whitespace.
    EXPECT_EQ(state.message, "  Dark menu bar icon \n");
    EXPECT_EQ(state.contact, " ada@example.test ");
    EXPECT_EQ(state.sendTitle(), "Send");
}

TEST_F(FeedbackViewStateTest, AnEmptyAddressIsStillHandedOverAfterADeliveredReport) {
    server.on("/report", Answer::ok(R"({"code":"FB-1"})"));
    FeedbackViewState state(Kind::praise, std::nullopt);
    state.message = "Love it";
    state.contact = "   ";
    ASSERT_TRUE(sendAndSettle(state));
    // A whitespace-only contact trims to the empty string, and the hook still receives it.
    EXPECT_EQ(remembered, std::vector<std::string>{""});
}

TEST_F(FeedbackViewStateTest, RefusedAndFailedSendsShowTheBannerAndForgetNothing) {
    // `then` queues answers in order. The first send gets the 403 refusal, whose "message" field
    // becomes the banner, and the second send gets the 500.
    server.then(Answer::withStatus(403, R"({"refusal":"spam","message":"Too many reports."})"));
    server.then(Answer::withStatus(500));
    FeedbackViewState state(Kind::bug, std::nullopt);
    state.message = "Crash";
    state.contact = "ada@example.test";
    ASSERT_TRUE(sendAndSettle(state));
    EXPECT_EQ(state.errorText, "Too many reports.");
    EXPECT_FALSE(state.code);
    // After a refusal, Send is available again with the same text.
    EXPECT_TRUE(state.sendEnabled());
    state.message = "Crash again";  // typing keeps the banner
    EXPECT_EQ(state.errorText, "Too many reports.");
    state.submit();
    EXPECT_FALSE(state.errorText);  // Send clears it first
    platform::Task::waitAll();
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !state.sending; }, 20));
    // A 500 with no body produces the fixed `failedText` rather than a server message.
    EXPECT_EQ(state.errorText, FeedbackViewState::failedText);
    EXPECT_EQ(state.errorText, "Couldn't send. Check your connection and try again.");
    EXPECT_FALSE(state.screenshotNote);
    // Neither failed send handed over the address.
    EXPECT_TRUE(remembered.empty());
    EXPECT_EQ(state.message, "Crash again");
}

TEST_F(FeedbackViewStateTest, TheSnapshotIsUploadedAsJpegOnlyWithTheToggleOn) {
    server.on("/screenshot", Answer::ok(R"({"id":"s1"})"));
    server.on("/report", Answer::ok(R"({"code":"FB-2"})"));
    // The toggle's starting value is taken from this default when the state is constructed, as the
    // two constructions below show.
    Feedback::snapshotAttachedByDefault = false;
    FeedbackViewState off(Kind::bug, std::string("not an image"));
    EXPECT_FALSE(off.attachScreenshot);
    off.message = "x";
    ASSERT_TRUE(sendAndSettle(off));
    // With the toggle off, only the report is posted and the snapshot bytes never leave.
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(report(0)["screenshot_url"], "");

    Feedback::snapshotAttachedByDefault = true;
    FeedbackViewState on(Kind::bug, std::string("not an image"));
    EXPECT_TRUE(on.attachScreenshot);
    on.message = "x";
    ASSERT_TRUE(sendAndSettle(on));
    // Index 1 is the upload, because request 0 is the first state's report.
    const auto upload = server.requests().at(1);
    EXPECT_EQ(upload.path, "/screenshot");
    EXPECT_EQ(upload.body, "not an image");  // bytes that do not decode still go unchanged
    EXPECT_EQ(platform::findHeader(upload.headers, "Content-Type"), "image/jpeg");
    // The report links the snapshot as the server's address plus "/screenshot/" plus the id
    // returned by the upload.
    EXPECT_EQ(report(1)["screenshot_url"], server.url("/screenshot/s1"));
    EXPECT_FALSE(on.screenshotNote);
}

TEST_F(FeedbackViewStateTest, AFailedSnapshotWithADeliveredReportLeavesTheNote) {
    server.on("/screenshot", Answer::withStatus(404));
    server.on("/report", Answer::ok(R"({"code":"FB-3"})"));
    FeedbackViewState state(Kind::bug, std::string("bytes"));
    state.message = "Broken";
    ASSERT_TRUE(sendAndSettle(state));
    EXPECT_EQ(state.code, "FB-3");
    // The note appears only because the report itself was delivered.
    EXPECT_EQ(state.screenshotNote, "Screenshot didn't upload; your words were sent.");
}

TEST_F(FeedbackViewStateTest, AFailedSnapshotAndAFailedReportShowOnlyTheBanner) {
    server.on("/screenshot", Answer::withStatus(404));
    server.on("/report", Answer::withStatus(500));
    FeedbackViewState state(Kind::bug, std::string("bytes"));
    state.message = "Broken";
    ASSERT_TRUE(sendAndSettle(state));
    EXPECT_EQ(state.errorText, FeedbackViewState::failedText);
    // When the report fails too, the banner alone is shown and the screenshot note is suppressed.
    EXPECT_FALSE(state.screenshotNote);
}

TEST_F(FeedbackViewStateTest, ClosingWhileASendIsInFlightStillDeliversAndShowsNothing) {
    // `heldUntilReleased` keeps the answer back until `server.release()`, so the state can be
    // destroyed while its send is in flight.
    server.on("/report", Answer::ok(R"({"code":"FB-9"})").heldUntilReleased());
    auto state = std::make_unique<FeedbackViewState>(Kind::idea, std::nullopt);
    int changes = 0;
    state->changed = [&] { ++changes; };
    state->message = "Later";
    state->submit();
    state.reset();
    // Any change callback after this point would have to come from the destroyed state.
    const int before = changes;
    server.release();
    platform::Task::waitAll();
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(changes, before);
    // The report still arrives and the address is still remembered once, even though the composer
    // is gone.
    EXPECT_EQ(report()["message"], "Later");
    EXPECT_EQ(remembered.size(), 1u);
}

TEST_F(FeedbackViewStateTest, WhatHappensNextFollowsTheIntentAndTheTrimmedContact) {
    struct Case { Kind kind; const char* contact; std::string expected; };
    // With a non-empty trimmed contact, ideas and bugs end with the reward confirmation, a space,
    // the trimmed address and a period. An empty or whitespace-only contact falls back to the
    // triage sentence. Praise ignores the contact.
    const auto copy = Feedback::rewards().copy;
    const Case cases[] = {
        {Kind::bug, "", "We triage every report. Hang onto the code above; it's your reference."},
        {Kind::bug, "   ", "We triage every report. Hang onto the code above; it's your reference."},
        {Kind::idea, "", "We read every idea. Hang onto the code above; it's your reference."},
        {Kind::idea, " a@b.co ", copy.confirmIdea + " a@b.co."},
        {Kind::bug, "\na@b.co\n", copy.confirmBug + " a@b.co."},
        {Kind::praise, "a@b.co", "It goes straight to the people who build Murmelo."},
    };
    for (const auto& c : cases) {
        FeedbackViewState state(c.kind, std::nullopt);
        state.contact = c.contact;
        EXPECT_EQ(state.whatHappensNext(), c.expected) << c.contact;
    }
    EXPECT_EQ(FeedbackViewState(Kind::idea, std::nullopt).thankYouLine(), "Your idea is in.");
    EXPECT_EQ(FeedbackViewState(Kind::bug, std::nullopt).thankYouLine(), "Your report is in.");
    EXPECT_EQ(FeedbackViewState(Kind::praise, std::nullopt).thankYouLine(), "Your feedback is in.");
}

TEST_F(FeedbackViewStateTest, CopyingPutsExactlyTheCodeAndEachCopyEndsOnItsOwnTimer) {
    auto board = platform::Pasteboard::general();
    // The board starts with a png item and a string item. Copying replaces all of them with a
    // single string item holding the code.
    board->personWrites({{{"public.png", "png"}, {platform::Pasteboard::typeString, "old"}}});
    FeedbackViewState state(Kind::bug, std::nullopt);
    auto& loop = platform::RunLoop::main();
    state.copyCode("FB-42");
    EXPECT_TRUE(state.copiedCode);
    EXPECT_EQ(board->snapshot(), (std::vector<platform::Pasteboard::Item>{{{platform::Pasteboard::typeString, "FB-42"}}}));
    // The first copy is at t=0 and the second at t=1.0. The flag is still set at 1.79 (0.79 s
    // after the second copy) and cleared by 1.81 (0.81 s after). So the flag's lifetime is
    // measured from the latest copy, and an earlier copy's timer does not clear it.
    platform::Clock::advance(1.0);
    // Advancing the virtual clock only makes timers due. `drainPosted` is what runs them.
    loop.drainPosted();
    state.copyCode("FB-42");
    platform::Clock::advance(0.79);
    loop.drainPosted();
    EXPECT_TRUE(state.copiedCode);
    platform::Clock::advance(0.02);  // 1.81 s after the first copy
    loop.drainPosted();
    EXPECT_FALSE(state.copiedCode);
}

TEST_F(FeedbackViewStateTest, CloseCallsTheHookInsteadOfTheDismissal) {
    int hook = 0, dismissed = 0;
    // The third constructor argument is the close hook. When it is present, `close()` calls it and
    // leaves `dismiss` alone.
    FeedbackViewState hooked(Kind::idea, std::nullopt, [&] { ++hook; });
    hooked.dismiss = [&] { ++dismissed; };
    hooked.close();
    EXPECT_EQ(hook, 1);
    EXPECT_EQ(dismissed, 0);
    FeedbackViewState plain(Kind::idea, std::nullopt);
    plain.dismiss = [&] { ++dismissed; };
    plain.close();
    EXPECT_EQ(dismissed, 1);
}

TEST_F(FeedbackViewStateTest, TheSealSpringsInOnce) {
    FeedbackViewState state(Kind::idea, std::nullopt);
    int changes = 0;
    state.changed = [&] { ++changes; };
    EXPECT_FALSE(state.sealShown);
    // A second `successAppeared` changes nothing: `sealShown` stays true and `changed` fires only
    // for the first call.
    state.successAppeared();
    state.successAppeared();
    EXPECT_TRUE(state.sealShown);
    EXPECT_EQ(changes, 1);
}

}  // namespace
