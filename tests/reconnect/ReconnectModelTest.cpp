// The reconnect window's model with scripted items whose checks and fixes answer when the test says:
// what each row reads, when observers hear of a change, fixes and refreshes crossing, and the events.
#include "reconnect/QMReconnectModel.h"
#include "reconnect/QMReconnectWizard.h"
#include "platform/RunLoop.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using murmelo::QMReconnectItem;
using murmelo::QMReconnectModel;
using murmelo::QMReconnectStatus;
using S = QMReconnectStatus;

namespace {

// An item whose checks wait until the test answers them; every check is logged by id.
struct Scripted {
    // Used both as the row's id and in failure messages.
    std::string id;
    bool optional = false;
    // Completion callbacks handed over by the model, kept first in first out until answer() pops
    // them.
    std::deque<std::function<void(S)>> pendingChecks = {};
    std::deque<std::function<void()>> pendingActions = {};
    std::optional<S> autoAnswer = std::nullopt;  // when set, checks answer at once with it
    // Counts every check call, whether it was answered at once or queued.
    int checks = 0;

    // The item's check and action capture this, so the Scripted must outlive every call the model
    // makes on them. When autoAnswer is set, a check answers inside the call; otherwise its
    // callback waits in pendingChecks. When log is given, it records the id on each check.
    QMReconnectItem item(std::vector<std::string>* log = nullptr) {
        QMReconnectItem it{.id = id, .title = id + " title", .isOptional = optional};
        it.check = [this, log](std::function<void(S)> done) {
            ++checks;
            if (log) log->push_back(id);
            if (autoAnswer)
                done(*autoAnswer);
            else
                pendingChecks.push_back(std::move(done));
        };
        // Actions never complete on their own; finishAction() completes the oldest one.
        it.action = [this](std::function<void()> done) { pendingActions.push_back(std::move(done)); };
        return it;
    }
    // Resolves the oldest queued check. The ASSERT returns early and fails the test if nothing is
    // pending, such as when the model never asked.
    void answer(S status) {
        ASSERT_FALSE(pendingChecks.empty()) << id;
        auto next = std::move(pendingChecks.front());
        pendingChecks.pop_front();
        next(status);
    }
    void finishAction() {
        ASSERT_FALSE(pendingActions.empty()) << id;
        auto next = std::move(pendingActions.front());
        pendingActions.pop_front();
        next();
    }
};

// The fixture collects every event name passed to the wizard's onEvent hook, then clears the hook
// so later tests start with none.
class ReconnectModel : public testing::Test {
protected:
    void SetUp() override {
        events.clear();
        murmelo::QMReconnectWizard::onEvent = [this](const std::string& e) { events.push_back(e); };
    }
    void TearDown() override { murmelo::QMReconnectWizard::onEvent.reset(); }
    std::vector<std::string> events;
};

// Before any refresh, every held id reads checking, no row is acting, subtitles read "Checking…"
// and allConnected is false.
TEST_F(ReconnectModel, EveryRowIsCheckingUntilTheFirstRefresh) {
    Scripted a{"a"}, b{"b", true};
    QMReconnectModel model({"Murmelo", "murmelo"}, {a.item(), b.item()}, std::nullopt);
    EXPECT_EQ(model.statuses().at("a"), S::checking());
    EXPECT_EQ(model.statuses().at("b"), S::checking());
    EXPECT_TRUE(model.acting().empty());
    EXPECT_EQ(model.subtitle(model.items()[0]), "Checking\u2026");
    EXPECT_EQ(model.subtitle(model.items()[1]), "Checking\u2026");
    EXPECT_FALSE(model.allConnected());
    // An item the model does not hold has no status: checking too.
    EXPECT_EQ(model.subtitle(QMReconnectItem{.id = "stranger"}), "Checking\u2026");
}

// refresh starts the next item's check only after the previous one answers, and calls its
// completion after the last item answers.
TEST_F(ReconnectModel, ChecksRunOneAtATimeInOrder) {
    std::vector<std::string> log;
    Scripted a{"a"}, b{"b"}, c{"c"};
    QMReconnectModel model({"Murmelo", "murmelo"}, {a.item(&log), b.item(&log), c.item(&log)}, std::nullopt);
    bool finished = false;
    model.refresh([&] { finished = true; });
    EXPECT_EQ(log, std::vector<std::string>{"a"});  // b waits for a's answer
    a.answer(S::connected("Allowed"));
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
    b.answer(S::needsAction());
    c.answer(S::needsAction("Signed out"));
    EXPECT_TRUE(finished);
    EXPECT_EQ(model.statuses().at("b"), S::needsAction());
    EXPECT_EQ(model.statuses().at("c"), S::needsAction("Signed out"));
    // An answer given twice counts once.
    Scripted twice{"t"};
    QMReconnectItem item = twice.item();
    // This check calls done twice in one go. Only the first answer is kept.
    item.check = [](std::function<void(S)> done) {
        done(S::connected("one"));
        done(S::connected("two"));
    };
    QMReconnectModel other({"Murmelo", "murmelo"}, {item}, std::nullopt);
    other.refresh();
    EXPECT_EQ(other.statuses().at("t"), S::connected("one"));
}

// Observers are called only when a row's status differs from the one stored. lastConnected takes
// the label of every connected answer and keeps it while the row needs action. needsAction("")
// differs from needsAction(), so it publishes as well.
TEST_F(ReconnectModel, OnlyAChangedStatusPublishesWhileEveryConnectedLabelIsRemembered) {
    Scripted a{"a"};
    QMReconnectModel model({"Murmelo", "murmelo"}, {a.item()}, std::nullopt);
    int published = 0;
    model.observe([&] { ++published; });
    struct Step {
        S answer;
        int published;
        std::optional<std::string> remembered;
    };
    const Step steps[] = {
        {S::connected("Allowed"), 1, "Allowed"},
        {S::connected("Allowed"), 1, "Allowed"},                  // same: nothing published
        {S::connected("Signed in as kim"), 2, "Signed in as kim"},  // new label: both
        {S::needsAction(), 3, "Signed in as kim"},                  // kept while not connected
        {S::needsAction(), 3, "Signed in as kim"},
        {S::needsAction(""), 4, "Signed in as kim"},
    };
    for (const auto& s : steps) {
        model.refresh();
        a.answer(s.answer);
        EXPECT_EQ(published, s.published);
        EXPECT_EQ(model.statuses().at("a"), s.answer);
        const auto it = model.lastConnected().find("a");
        EXPECT_EQ(it == model.lastConnected().end() ? std::nullopt : std::optional<std::string>(it->second), s.remembered);
    }
}

// run marks the row as acting. A refresh while the row is acting skips that row's check but still
// checks the others. When the fix completes, the model rechecks the row, clears acting, and
// reports "reconnect_item_fixed" because the row came back connected.
TEST_F(ReconnectModel, ARefreshDuringAFixLeavesThatRowAlone) {
    Scripted a{"a"}, b{"b"};
    a.autoAnswer = S::needsAction();
    QMReconnectModel model({"Murmelo", "murmelo"}, {a.item(), b.item()}, std::nullopt);
    b.autoAnswer = S::needsAction();
    model.refresh();
    bool ran = false;
    model.run(model.items()[0], [&] { ran = true; });
    EXPECT_EQ(model.acting(), std::set<std::string>{"a"});
    // Records a's check count so the next refresh can be shown not to have called it.
    const int aChecks = a.checks;
    b.autoAnswer = S::connected("Allowed");
    model.refresh();  // the timer's refresh while a's fix runs
    EXPECT_EQ(a.checks, aChecks);
    EXPECT_EQ(model.statuses().at("a"), S::needsAction());
    EXPECT_EQ(model.statuses().at("b"), S::connected("Allowed"));
    a.autoAnswer = S::connected("Allowed");
    a.finishAction();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(model.acting().empty());
    EXPECT_EQ(model.statuses().at("a"), S::connected("Allowed"));
    EXPECT_EQ(events, (std::vector<std::string>{"reconnect_item_tapped", "reconnect_item_fixed"}));
}

// A fix whose recheck still needs action raises only "reconnect_item_tapped". Observers see acting
// hold the row first, then empty.
TEST_F(ReconnectModel, AFixThatConnectsNothingReportsOnlyTheTap) {
    Scripted a{"a"};
    a.autoAnswer = S::needsAction();
    QMReconnectModel model({"Murmelo", "murmelo"}, {a.item()}, std::nullopt);
    std::vector<std::set<std::string>> actingSeen;
    model.observe([&] { actingSeen.push_back(model.acting()); });
    model.run(model.items()[0]);
    a.finishAction();
    EXPECT_EQ(events, std::vector<std::string>{"reconnect_item_tapped"});
    EXPECT_EQ(model.statuses().at("a"), S::needsAction());
    // Into acting, out of acting, then the refresh's changed status.
    ASSERT_GE(actingSeen.size(), 2u);
    EXPECT_EQ(actingSeen[0], std::set<std::string>{"a"});
    EXPECT_TRUE(actingSeen[1].empty());
    // Without a hook nothing is reported and nothing breaks.
    murmelo::QMReconnectWizard::onEvent.reset();
    model.run(model.items()[0]);
    a.finishAction();
    EXPECT_EQ(events.size(), 1u);
}

// Each refresh queues its own check of a. Answers are applied in the order they arrive, so the
// later-arriving needsAction sets the status, while "late", being connected, stays in
// lastConnected.
TEST_F(ReconnectModel, TwoRefreshesAndAFixInterleaveOnlyAtTheirWaits) {
    Scripted a{"a"}, b{"b"};
    QMReconnectModel model({"Murmelo", "murmelo"}, {a.item(), b.item()}, std::nullopt);
    int finished = 0;
    model.refresh([&] { ++finished; });
    model.refresh([&] { ++finished; });
    ASSERT_EQ(a.pendingChecks.size(), 2u);
    // The later check answers first; the earlier answer, arriving last, is the latest to finish.
    auto first = std::move(a.pendingChecks.front());
    a.pendingChecks.pop_front();
    a.answer(S::connected("late"));
    first(S::needsAction());
    EXPECT_EQ(model.statuses().at("a"), S::needsAction());
    EXPECT_EQ(model.lastConnected().at("a"), "late");
    // b's first check belongs to one refresh and its second to the other; each refresh finishes
    // only after its own b answer.
    b.answer(S::connected("Allowed"));
    b.answer(S::connected("Allowed"));
    EXPECT_EQ(finished, 2);
}

// The pending callback outlives the model. Answering it after the model is destroyed calls no
// observer and must not touch the freed model.
TEST_F(ReconnectModel, AnAnswerAfterTheModelIsGoneChangesNothingElse) {
    Scripted a{"a"};
    int published = 0;
    {
        QMReconnectModel model({"Murmelo", "murmelo"}, {a.item()}, std::nullopt);
        model.observe([&] { ++published; });
        model.refresh();
    }
    a.answer(S::connected("Allowed"));
    EXPECT_EQ(published, 0);
}

// An answer given on another thread is posted to the main run loop rather than applied on that
// thread.
TEST_F(ReconnectModel, AnAnswerFromAnotherThreadLandsOnTheMainLoop) {
    Scripted a{"a"};
    QMReconnectModel model({"Murmelo", "murmelo"}, {a.item()}, std::nullopt);
    bool finished = false;
    model.refresh([&] { finished = true; });
    auto answer = std::move(a.pendingChecks.front());
    a.pendingChecks.clear();
    // The thread has joined, yet the status still reads checking. The answer applies, and the
    // refresh completes, only when drainPosted() runs the posted work.
    std::thread([&] { answer(S::connected("Allowed")); }).join();
    EXPECT_EQ(model.statuses().at("a"), S::checking());
    platform::RunLoop::main().drainPosted();
    EXPECT_TRUE(finished);
    EXPECT_EQ(model.statuses().at("a"), S::connected("Allowed"));
}

// Subtitle rules: a connected row shows its own label, and a needs-action row shows its label if
// it has one. Otherwise a stored non-empty label, first letter lowered, follows "Previously", even
// for optional rows. With no stored label, an optional row shows "Optional" and a required row
// shows "Ready to set up on this Mac".
TEST_F(ReconnectModel, SubtitlesWordEachRow) {
    struct Case {
        const char* name;
        S status;
        std::optional<std::string> stored;
        bool optional;
        std::string expected;
    };
    const Case cases[] = {
        {"connected", S::connected("Allowed"), std::nullopt, false, "Allowed"},
        {"needs action, own label", S::needsAction("Opened on this Mac"), "Allowed", false, "Opened on this Mac"},
        {"previously", S::needsAction(), "Allowed", false, "Previously allowed"},
        {"previously, only the first letter", S::needsAction(), "ALLOWED", false, "Previously aLLOWED"},
        {"previously, even when optional", S::needsAction(), "Signed in", true, "Previously signed in"},
        {"empty stored label", S::needsAction(), "", false, "Ready to set up on this Mac"},
        {"never connected, required", S::needsAction(), std::nullopt, false, "Ready to set up on this Mac"},
        {"never connected, optional", S::needsAction(), std::nullopt, true, "Optional"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scripted a{"a", c.optional};
        a.autoAnswer = c.status;
        std::map<std::string, std::string> stored;
        if (c.stored) stored["a"] = *c.stored;
        // The fourth argument seeds lastConnected, as a label from an earlier connection would.
        QMReconnectModel model({"Murmelo", "murmelo"}, {a.item()}, "Studio", stored);
        model.refresh();
        EXPECT_EQ(model.subtitle(model.items()[0]), c.expected);
    }
}

// An empty list counts as all connected. Optional rows are ignored, but a required row that is
// still checking counts as not connected.
TEST_F(ReconnectModel, AllConnectedCountsOnlyRequiredItems) {
    EXPECT_TRUE(QMReconnectModel({"Murmelo", "murmelo"}, {}, std::nullopt).allConnected());
    Scripted req{"req"}, opt{"opt", true};
    req.autoAnswer = S::connected("Allowed");
    opt.autoAnswer = S::needsAction();
    QMReconnectModel model({"Murmelo", "murmelo"}, {req.item(), opt.item()}, std::nullopt);
    EXPECT_FALSE(model.allConnected());  // still checking
    model.refresh();
    EXPECT_TRUE(model.allConnected());
    req.autoAnswer = S::needsAction("Signed out");
    model.refresh();
    EXPECT_FALSE(model.allConnected());
}

// Items with the same id share one map entry. Checks run in list order, so b's answer overwrites
// a's.
TEST_F(ReconnectModel, DuplicateIdsShareOneStatus) {
    Scripted a{"same"}, b{"same"};
    a.autoAnswer = S::connected("first");
    b.autoAnswer = S::connected("second");
    QMReconnectModel model({"Murmelo", "murmelo"}, {a.item(), b.item()}, std::nullopt);
    model.refresh();
    EXPECT_EQ(model.statuses().size(), 1u);
    EXPECT_EQ(model.statuses().at("same"), S::connected("second"));
}

}  // namespace
