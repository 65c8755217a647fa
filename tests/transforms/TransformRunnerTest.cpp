// The transform runner against a provider and a gateway the test runs on 127.0.0.1 and a scripted
// desktop: the order of its tests, every outcome, the second reading before any write, the remembered
// run, and the lines for a failure of the AI plans.
#include "transforms/TransformRunner.h"

#include "delivery/Selection.h"
#include "platform/Clock.h"
#include "platform/Http.h"
#include "platform/HttpConfig.h"
#include "platform/NetworkPath.h"
#include "polish/Polish.h"
#include "polish/ServedPolish.h"
#include "speech/NameCheck.h"
#include "speech/Seats.h"
#include "tests/support/LoopbackServer.h"
#include "typing/TypeAssistBrain.h"

#include <gtest/gtest.h>

#include <mutex>

#include <nlohmann/json.hpp>

using namespace murmelo;
using murmelo::test::LoopbackServer;
using Answer = LoopbackServer::Answer;
using Kind = TransformRunner::Outcome::Kind;
using platform::HttpConfig;

namespace {

const std::string kSaid = "so the thing is we should move the launch to thursday because the memo is late";

// Builds a provider reply body holding one content block of type "text" with `text` in it. The
// success cases read their answer from this shape, and the "reply without text" case sends an
// empty content array instead.
std::string anthropicText(const std::string& text) {
    return nlohmann::json{{"content", {{{"type", "text"}, {"text", text}}}}}.dump();
}

// One app in front whose focused field shows `selected`; a write lands in `written`.
struct Desk {
    // Guards selected, front and written, because a provider handler can call select() while a run
    // is reading through the lambdas below.
    std::mutex lock;
    // SetUp overwrites this before every test.
    std::optional<std::u16string> selected = u"placeholder";
    std::optional<int32_t> front = 501;
    std::vector<std::string> written;
    // Counts selectedText calls, so a test can show that a run stopped before it read the
    // selection.
    int reads = 0;

    void select(const std::u16string& text) {
        std::lock_guard<std::mutex> g(lock);
        selected = text;
    }
    // The lambdas capture this, so the Desk must outlive the ScopedDesk built from them. The
    // fixture declares scoped after desk, and TearDown resets it first.
    Selection::Desk desk() {
        Selection::Desk d;
        // Permission, focus, tree and waiting all succeed at once, so no run here stops on access
        // or on time.
        d.trusted = [] { return true; };
        d.frontPid = [this] {
            std::lock_guard<std::mutex> g(lock);
            return front;
        };
        d.focused = [](int32_t pid, double) { return std::optional<platform::AX::Element>({9, pid}); };
        d.askForTree = [](int32_t) {};
        d.wait = [](double) {};
        d.selectedText = [this](const platform::AX::Element&, double) {
            std::lock_guard<std::mutex> g(lock);
            ++reads;
            return selected;
        };
        // Every write succeeds and is recorded. NothingReachedTheFieldIsRefusedAndTheMemoryStays
        // swaps in a writer that returns false.
        d.writeSelected = [this](const platform::AX::Element&, const std::string& text, double) {
            std::lock_guard<std::mutex> g(lock);
            written.push_back(text);
            return true;
        };
        // deliver always reports failure, and the assertions read only written.
        d.deliver = [](const std::string&) { return false; };
        return d;
    }
};

class TransformRunnerTest : public ::testing::Test {
protected:
    // Every shared setting is reset so each test starts alike. The clock is virtual, both services
    // point at their loopback servers, no Polish key is saved until withKey, and the last-run
    // memory is empty.
    void SetUp() override {
        platform::Clock::useVirtual();
        platform::Http::reset();
        platform::NetworkPath::reset();
        HttpConfig::reset();
        ASSERT_TRUE(HttpConfig::setBaseAddress(HttpConfig::Service::anthropic, provider.url()));
        ASSERT_TRUE(HttpConfig::setBaseAddress(HttpConfig::Service::gateway, gateway.url()));
        Polish::clearConfig();
        TransformRunner::forgetLastRun();
        desk.select(u"so the thing is we should move the launch to thursday because the memo is late");
        // The desk is installed only after the selection is set, so the first read sees kSaid.
        scoped.emplace(desk.desk());
    }
    // The scripted desk goes first, then the servers. Also undone here are the account source and
    // seats backend that ImproveThroughServedPolish sets.
    void TearDown() override {
        scoped.reset();
        provider.release();
        gateway.release();
        NameCheck::setAccountSource(nullptr);
        Seats::setBackend(std::nullopt);
        Polish::clearConfig();
        HttpConfig::reset();
    }
    // A saved provider, key and model is what turns the non-Polish transforms from notConfigured
    // into runnable ones.
    static void withKey() { ASSERT_TRUE(Polish::save({"anthropic", "sk-test-key", "model-x"})); }

    // provider answers /v1/messages for the own-key path, and gateway answers /v1/polish for
    // served polish.
    LoopbackServer provider, gateway;
    Desk desk;
    // Optional, so a test can reset it and install a different desk.
    std::optional<Selection::ScopedDesk> scoped;
};

}  // namespace

TEST_F(TransformRunnerTest, TheTestsBeforeTheSelectionIsRead) {
    Transform blocked = Transform::polish();
    // A new id is what makes the rules count: TransformModel shows that Polish itself stays
    // runnable with every rule off.
    blocked.id = "rules-off";
    blocked.rules = {{"concise", false}, {"clarity", false}, {"reorder", false}, {"structure", false}};
    EXPECT_EQ(TransformRunner::run(blocked),
              TransformRunner::Outcome::of(Kind::notRunnable, *blocked.blockedReason()));
    EXPECT_EQ(TransformRunner::run(Transform::bullets()).kind, Kind::notConfigured);
    // Both runs ended on their tests, before any selectedText call.
    EXPECT_EQ(desk.reads, 0) << "neither read the selection";
    // A selection of only whitespace and a line feed.
    desk.select(u" \n ");
    // A missing key still wins over an empty selection.
    EXPECT_EQ(TransformRunner::run(Transform::bullets()).kind, Kind::notConfigured) << "even with nothing selected";
    // Polish skips both tests and needs a selection, with or without the own key.
    EXPECT_EQ(TransformRunner::run(Transform::polish()).kind, Kind::nothingSelected);
    withKey();
    // Polish needs no key from this fixture, so the key changes nothing and the blank selection
    // decides.
    EXPECT_EQ(TransformRunner::run(Transform::polish()).kind, Kind::nothingSelected);
    // No run reached the provider.
    EXPECT_TRUE(provider.requests().empty());
}

TEST_F(TransformRunnerTest, OwnKeyAnswersThatNeverReachTheField) {
    withKey();
    struct Case {
        const char* name;
        Answer answer;
    };
    // A 500 status even with a usable body, an empty content array, a body that is not JSON, a
    // chatty reply the output guard rejects, and text that is only blanks.
    const Case cases[] = {
        {"a server error", Answer::withStatus(500, anthropicText("- Move the launch to Thursday"))},
        {"a reply without text", Answer::ok(R"({"content":[]})")},
        {"not JSON", Answer::ok("<html>")},
        {"a reply to the person", Answer::ok(anthropicText("Certainly! Here is your text, rewritten. Let me know if you "
                                                           "would like any further changes."))},
        {"blanks", Answer::ok(anthropicText("   \n "))},
    };
    for (const auto& c : cases) {
        // Each case sets the route's answer before its run.
        provider.on("/v1/messages", c.answer);
        EXPECT_EQ(TransformRunner::run(Transform::bullets()).kind, Kind::refused) << c.name;
    }
    EXPECT_TRUE(desk.written.empty());
    // A refused run leaves no result in memory.
    EXPECT_EQ(TransformRunner::lastRun().second, std::nullopt);
}

TEST_F(TransformRunnerTest, AppliedWritesOverTheSelectionAndTheNextRunStartsFromTheSource) {
    withKey();
    // The answer is padded and holds a spaced em dash. The expected write is "- Move the launch to
    // Thursday, the memo is late": trimmed, with " — " turned into ", ".
    provider.on("/v1/messages", Answer::ok(anthropicText("  - Move the launch to Thursday — the memo is late\n")));
    EXPECT_EQ(TransformRunner::run(Transform::bullets()).kind, Kind::applied);
    ASSERT_EQ(desk.written.size(), 1u);
    EXPECT_EQ(desk.written[0], "- Move the launch to Thursday, the memo is late") << "trimmed, the dash taken out";
    // The request's system field is the bullets instruction, and the first message is the selected
    // text.
    const auto sent = nlohmann::json::parse(provider.requests().at(0).body);
    EXPECT_EQ(sent["system"], *Transform::bullets().instruction());
    EXPECT_EQ(sent["messages"][0]["content"], kSaid);
    // The field now shows the result: a second transform works from the source.
    desk.select(u"- Move the launch to Thursday, the memo is late\n");
    provider.on("/v1/messages", Answer::ok(anthropicText("Hi team, the launch moves to Thursday as the memo is late.")));
    EXPECT_EQ(TransformRunner::run(Transform::slack()).kind, Kind::applied);
    // The second request carries kSaid, not the bullet text in the field.
    EXPECT_EQ(nlohmann::json::parse(provider.requests().at(1).body)["messages"][0]["content"], kSaid);
}

TEST_F(TransformRunnerTest, ASelectionThatChangesWhileTheAnswerIsOnItsWayIsLeftAlone) {
    withKey();
    provider.respond("/v1/messages", [this](const LoopbackServer::Request&) {
        desk.select(u"so the thing is we should move the launch to thursday because the memo is late ");
        return Answer::ok(anthropicText("- Move the launch to Thursday"));
    });
    // Seeds the memory, so a field showing "TEST-after" sends "TEST-before" as its source.
    TransformRunner::_setLastRun("TEST-before", "TEST-after");
    desk.select(u"TEST-after");
    provider.respond("/v1/messages", [this](const LoopbackServer::Request&) {
        // Runs while the request is in flight, so the second reading differs from the first by one
        // trailing space.
        desk.select(u"TEST-after ");
        return Answer::ok(anthropicText("- TEST before"));
    });
    // A difference of only a trailing space is enough to stop the write.
    EXPECT_EQ(TransformRunner::run(Transform::bullets()), TransformRunner::Outcome::of(Kind::textChanged));
    EXPECT_TRUE(desk.written.empty());
    // A run that stopped keeps the remembered pair.
    EXPECT_EQ(TransformRunner::lastRun(), std::make_pair(std::optional<std::string>("TEST-before"),
                                                         std::optional<std::string>("TEST-after")));
}

TEST_F(TransformRunnerTest, NothingReachedTheFieldIsRefusedAndTheMemoryStays) {
    withKey();
    provider.on("/v1/messages", Answer::ok(anthropicText("- Move the launch to Thursday")));
    // The remembered result "TEST-r" does not match the kSaid selection.
    TransformRunner::_setLastRun("TEST-s", "TEST-r");
    // A copy of the scripted desk whose write always fails. Its other lambdas still read desk.
    Selection::Desk refusing = desk.desk();
    refusing.writeSelected = [](const platform::AX::Element&, const std::string&, double) { return false; };
    // The old ScopedDesk is destroyed before the refusing one is installed.
    scoped.reset();
    scoped.emplace(refusing);
    // sourceFor misses on kSaid and the write then fails, so the outcome is refused.
    EXPECT_EQ(TransformRunner::run(Transform::bullets()).kind, Kind::refused);
    EXPECT_EQ(TransformRunner::lastRun().first, std::nullopt) << "the new selection ended the old memory";
    TransformRunner::_setLastRun("TEST-s", "TEST-r");
    // Now the selection matches the remembered result, so the run sends "TEST-s", the write fails,
    // and the pair stays.
    desk.select(u"TEST-r");
    EXPECT_EQ(TransformRunner::run(Transform::bullets()).kind, Kind::refused);
    EXPECT_EQ(TransformRunner::lastRun().first, "TEST-s") << "a run that wrote nothing keeps the pair";
}

TEST_F(TransformRunnerTest, ImproveThroughServedPolish) {
    // Signed out: served polish's refusal line is the outcome's line, unchanged.
    NameCheck::setAccountSource(nullptr);
    // No withKey here: Polish goes through the gateway and needs an account.
    const auto signedOut = TransformRunner::run(Transform::polish());
    EXPECT_EQ(signedOut, TransformRunner::Outcome::of(Kind::seatsUnavailable, ServedPolish::signInLine));
    // A token source lets the run reach the gateway.
    NameCheck::setAccountSource([] { return std::optional<std::string>("TEST-token"); });
    struct Case {
        const char* name;
        std::string answer;
        Kind kind;
    };
    // These match the bounds the offerable table at the end of this file checks. kSaid has 78
    // characters, so a third rounded up is 26 and "Move it." (8) falls short. 78 + 401 is one past
    // 78 + 400. The padded source trims to kSaid itself.
    const Case cases[] = {
        {"a real improvement", "We should move the launch to Thursday, because the memo is late.", Kind::applied},
        {"the source again", "  " + kSaid + "\n", Kind::refused},
        {"far too long", std::string(kSaid.size() + 401, 'x'), Kind::refused},
        {"under a third", "Move it.", Kind::refused},
    };
    for (const auto& c : cases) {
        // The gateway's reply shape is an ok flag and the text.
        gateway.on("/v1/polish", Answer::ok(nlohmann::json{{"ok", true}, {"text", c.answer}}.dump()));
        // Each case starts from an empty memory and the same field.
        TransformRunner::forgetLastRun();
        desk.select(u"so the thing is we should move the launch to thursday because the memo is late");
        EXPECT_EQ(TransformRunner::run(Transform::polish()).kind, c.kind) << c.name;
    }
    // Only the real improvement wrote anything.
    ASSERT_EQ(desk.written.size(), 1u);
    EXPECT_EQ(desk.written[0], "We should move the launch to Thursday, because the memo is late.");
}

TEST(TransformRunnerPure, SourceForRemembersOnlyAnExactRerun) {
    const std::string S = "so the third slide is kind of long and we should cut it";
    const std::string R = "- The third slide is long\n- Cut it";
    TransformRunner::forgetLastRun();
    // With no memory the selection is its own source.
    EXPECT_EQ(TransformRunner::sourceFor(S), S);
    TransformRunner::_setLastRun(S, R);
    // A selection equal to the remembered result gives back the remembered source, and trailing
    // whitespace is ignored.
    EXPECT_EQ(TransformRunner::sourceFor(R), S);
    EXPECT_EQ(TransformRunner::sourceFor(R + "\n "), S);
    EXPECT_EQ(TransformRunner::sourceFor("Lunch at noon."), "Lunch at noon.");
    // The miss on "Lunch at noon." cleared the memory, so R is now returned as it is.
    EXPECT_EQ(TransformRunner::sourceFor(R), R) << "the miss ended the memory";
    TransformRunner::_setLastRun(S, R);
    // Text that only starts with R is a miss.
    EXPECT_EQ(TransformRunner::sourceFor(R + "\n- More"), R + "\n- More");
    TransformRunner::_setLastRun(S, "");
    // A blank selection does not map back to an empty remembered result.
    EXPECT_EQ(TransformRunner::sourceFor("   "), "   ");
    using F = Seats::Failure::Kind;
    // Every failure kind's line tells the person their text was left as it was.
    for (auto k : {F::server, F::signedOut, F::notOnList, F::refused, F::limit, F::busy, F::slow, F::offline}) {
        const auto line = TransformRunner::seatsLine({k, 500});
        EXPECT_TRUE(line.find("unchanged") != std::string::npos || line.find("as you wrote it") != std::string::npos)
            << line;
    }
    // For a signed-out failure the line points to Settings, Account.
    EXPECT_NE(TransformRunner::seatsLine({F::signedOut, 0}).find("Settings, Account"), std::string::npos);
}

TEST(TypeAssistBrainOffer, OfferableTable) {
    const std::string forty(40, 'a');
    struct Case {
        std::string answer, message;
        bool offerable;
    };
    // Empty text is not offerable, and neither is text equal to the message after tidying. The
    // length must lie between a third of the message, rounded up (40 gives 14), and the message
    // plus 400 (5 + 400 = 405).
    const Case cases[] = {
        {"Better text.", "worse text", true},
        {"", "worse text", false},
        {" worse text \n", "worse text", false},
        {std::string(30, 'b'), "short", true},       // a short message takes any length under the cap
        {std::string(405, 'b'), "short", true},      // message plus 400
        {std::string(406, 'b'), "short", false},
        {std::string(14, 'b'), forty, true},         // a third of 40, rounded up
        {std::string(13, 'b'), forty, false},
        {"😀😀😀😀😀😀😀😀😀😀😀😀😀😀", forty, true},  // counted as the person sees them
    };
    // The streamed size is in bytes: each emoji is 4 bytes in UTF-8, so the last case prints 56.
    for (const auto& c : cases)
        EXPECT_EQ(TypeAssistBrain::offerable(c.answer, c.message), c.offerable) << c.answer.size() << " for " << c.message;
    // Spaces, line feeds and tabs go from both ends, and the inner space stays.
    EXPECT_EQ(TypeAssistBrain::tidy(" \n a b \t"), "a b");
}
