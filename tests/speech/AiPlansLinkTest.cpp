// The AI-plans link state against a server on 127.0.0.1 on the virtual clock: each outcome of the
// confirmation and of the link to its state, line and stored access; who-am-I versus link by the
// access's age; the change notice only when the state changes; answers that arrive after the account
// changed or signed out are dropped; the fingerprint every client shares.
#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/Http.h"
#include "platform/HttpConfig.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/Task.h"
#include "speech/DirUvoreVovi.h"
#include "speech/RazodiZedurid.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/MainLoopWait.h"

using namespace murmelo;
using murmelo::test::LoopbackServer;
using Answer = LoopbackServer::Answer;
using Kind = DirUvoreVovi::State::Kind;

namespace {

// Two account tokens, so an access linked for one can be tested while the other is signed in.
const std::string kAccount = "acct-token-one";
const std::string kOther = "acct-token-two";
// The cases show the renewal rule: an access one second younger than this is confirmed with
// whoami, while one exactly this old is linked afresh.
constexpr double kWeek = DirUvoreVovi::renewAfter;

// Stands in for the sign-in state and stored access. No token means signed out. saves counts every
// write, including removals.
struct Where {
    std::optional<std::string> token = kAccount;
    std::optional<SeatsAccess> stored;
    int saves = 0;
};

class AiPlansLink : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        platform::Http::reset();
        platform::HttpConfig::reset();
        // Every change notice the link posts raises this count.
        observer = platform::NotificationCenter::defaultCenter().addObserver(DirUvoreVovi::changed,
                                                                            [this](const platform::Notification&) { ++notices; });
    }
    void TearDown() override {
        platform::NotificationCenter::defaultCenter().removeObserver(observer);
        // Held answers are released and the link destroyed before waiting on tasks and draining
        // the main loop.
        server->release();
        link.reset();
        platform::Task::waitAll();
        platform::RunLoop::main().drainPosted();
    }

    // Keeps the real link and replaces only sign-in, token, stored access, saving and the default
    // URL. The closures hold a pointer to where, and defaultURL reads server when called, so a
    // test can replace server or where between cases.
    DirUvoreVovi::Link scripted() {
        auto l = DirUvoreVovi::Link::real();
        l.signedIn = [w = &where] { return w->token.has_value(); };
        l.token = [w = &where] { return w->token; };
        l.access = [w = &where] { return w->stored; };
        l.save = [w = &where](const std::optional<SeatsAccess>& a) {
            w->stored = a;
            ++w->saves;
        };
        l.defaultURL = [this] { return std::optional(server->url()); };
        return l;
    }
    void make() {
        link = std::make_unique<DirUvoreVovi>(scripted());
        // Zeroed after construction, so only notices from the test's own calls are counted.
        notices = 0;
    }
    // An access linked for `token`, obtained `age` seconds ago.
    SeatsAccess access(const std::string& token, double age, std::string url = {}) const {
        // The age is subtracted from the virtual clock's now. The account field is the fingerprint
        // of the given token, which is how an access is tied to one account.
        return {url.empty() ? server->url() : url, "st_old", "old@example.com", platform::Clock::now() - age,
                DirUvoreVovi::fingerprint(token)};
    }
    void settle() {
        // Fails the test if the main loop still has work pending after the wait.
        ASSERT_TRUE(test::drainUntil([] { return test::nothingPending(); }, 10));
    }
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& r : server->requests()) out.push_back(r.path);
        return out;
    }

    std::unique_ptr<LoopbackServer> server = std::make_unique<LoopbackServer>();
    Where where;
    std::unique_ptr<DirUvoreVovi> link;
    int notices = 0;
    platform::NotificationCenter::Token observer = 0;
};

// A token starting with st_ is accepted. The case with xx_new shows that another prefix counts as
// unreachable.
const std::string kLinked = R"({"ok":true,"token":"st_new","email":"ada@example.com"})";
const std::string kWho = R"({"ok":true,"email":"old@example.com"})";

struct Case {
    std::string name;
    std::optional<double> storedAge;  // none: nothing stored
    std::optional<Answer> whoami, linkAnswer;
    std::vector<std::string> asked;
    DirUvoreVovi::State want;
    bool connected;
    std::optional<std::string> storedToken;  // none: the access is removed
};

TEST_F(AiPlansLink, EveryOutcomeGivesItsStateLineAndStoredAccess) {
    const auto connected = [](std::string e) { return DirUvoreVovi::State::connected(std::move(e)); };
    const auto of = [](Kind k) { return DirUvoreVovi::State::of(k); };
    // With nothing stored, only link is asked: 401 and 403 give notSetUp, and 503 or a bad token
    // gives unreachable. A fresh access is confirmed through whoami. A whoami 403 removes it, a
    // 500 keeps it, and a 401 falls through to link.
    const std::vector<Case> cases = {
        {"nothing stored, linked", {}, {}, Answer::ok(kLinked), {"/v1/link"}, connected("ada@example.com"), true, "st_new"},
        {"nothing stored, link 401", {}, {}, Answer::withStatus(401), {"/v1/link"}, of(Kind::notSetUp), false, {}},
        {"nothing stored, link 403", {}, {}, Answer::withStatus(403), {"/v1/link"}, of(Kind::notSetUp), false, {}},
        {"nothing stored, link 503", {}, {}, Answer::withStatus(503), {"/v1/link"}, of(Kind::unreachable), false, {}},
        {"nothing stored, token without prefix", {}, {}, Answer::ok(R"({"ok":true,"token":"xx_new"})"), {"/v1/link"},
         of(Kind::unreachable), false, {}},
        {"fresh, confirmed", 60.0, Answer::ok(kWho), {}, {"/v1/whoami"}, connected("old@example.com"), true, "st_old"},
        {"fresh, whoami 403", 60.0, Answer::withStatus(403), {}, {"/v1/whoami"}, of(Kind::notSetUp), false, {}},
        {"fresh, whoami 500", 60.0, Answer::withStatus(500), {}, {"/v1/whoami"}, of(Kind::unreachable), false, "st_old"},
        {"fresh, whoami 401 then linked", 60.0, Answer::withStatus(401), Answer::ok(kLinked), {"/v1/whoami", "/v1/link"},
         connected("ada@example.com"), true, "st_new"},
        {"just under a week, confirmed", kWeek - 1, Answer::ok(kWho), {}, {"/v1/whoami"}, connected("old@example.com"), true,
         "st_old"},
        {"exactly a week, linked afresh", kWeek, {}, Answer::ok(kLinked), {"/v1/link"}, connected("ada@example.com"), true,
         "st_new"},
        // Never confirmed in this process: a failed re-link must not claim a connection nothing would use.
        {"old, link fails on a fresh launch", kWeek + 5, {}, Answer::withStatus(502), {"/v1/link"}, of(Kind::unreachable),
         false, "st_old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server and empty state for each case, so the request list and stored access start
        // from nothing.
        server = std::make_unique<LoopbackServer>();
        where = Where{};
        if (c.storedAge) where.stored = access(kAccount, *c.storedAge);
        if (c.whoami) server->on("/v1/whoami", *c.whoami);
        if (c.linkAnswer) server->on("/v1/link", *c.linkAnswer);
        make();
        link->refreshLink();
        settle();
        EXPECT_EQ(paths(), c.asked);
        EXPECT_EQ(link->state(), c.want) << link->line();
        EXPECT_EQ(link->line(), c.want.line());
        EXPECT_EQ(link->linked(), c.connected);
        // Checks whether an access is stored at all. When one is, its token and its account
        // fingerprint are checked below.
        ASSERT_EQ(where.stored.has_value(), c.storedToken.has_value());
        if (c.storedToken) {
            EXPECT_EQ(where.stored->token, *c.storedToken);
            EXPECT_EQ(where.stored->account, DirUvoreVovi::fingerprint(kAccount));
        }
    }
}

TEST_F(AiPlansLink, TransportFailureKeepsTheAccessAndSaysItTriesAgain) {
    where.stored = access(kAccount, 60, "http://127.0.0.1:" + std::to_string(LoopbackServer::closedPort()));
    make();
    link->refreshLink();
    settle();
    EXPECT_EQ(link->state().kind, Kind::unreachable);
    EXPECT_EQ(link->line(), "Your AI plans did not answer just now. Murmelo tries again by itself.");
    EXPECT_TRUE(where.stored.has_value());
    EXPECT_EQ(where.saves, 0);
}

TEST_F(AiPlansLink, AnAccessOfAnotherAccountIsRemovedAndLinkedAfresh) {
    where.stored = access(kOther, 60);
    server->on("/v1/link", Answer::ok(kLinked));
    make();
    EXPECT_EQ(link->state(), DirUvoreVovi::State::connected("old@example.com")) << "created from the stored access";
    EXPECT_FALSE(link->linked()) << "nothing confirmed before the first refresh";
    link->refreshLink();
    // The mismatched access is removed at once, and the state is checking before any answer
    // arrives.
    EXPECT_FALSE(where.stored.has_value());
    EXPECT_EQ(link->state().kind, Kind::checking);
    settle();
    EXPECT_EQ(paths(), std::vector<std::string>{"/v1/link"});
    EXPECT_TRUE(link->linked());
    // Linking authenticates with the account token itself.
    EXPECT_EQ(platform::findHeader(server->requests()[0].headers, "Authorization"), "Bearer " + kAccount);
}

TEST_F(AiPlansLink, ConfirmedLinkStopsCountingWhenAnotherAccountSignsIn) {
    where.stored = access(kAccount, 60);
    server->on("/v1/whoami", Answer::ok(kWho));
    make();
    link->refreshLink();
    settle();
    ASSERT_TRUE(link->linked());
    where.token = kOther;
    EXPECT_FALSE(link->linked()) << "before any refresh";
    EXPECT_EQ(link->state().kind, Kind::connected);
}

TEST_F(AiPlansLink, ALinkFailureAfterAConfirmationKeepsTheConnection) {
    where.stored = access(kAccount, 60);
    server->on("/v1/whoami", Answer::ok(kWho));
    server->on("/v1/link", Answer::withStatus(500));
    make();
    link->refreshLink();
    settle();
    // A week later the access must be linked again. That link fails with 500, yet the earlier
    // confirmation keeps the connection, unlike the fresh-launch case in the table.
    platform::Clock::advance(kWeek);
    link->refreshLink();
    settle();
    EXPECT_EQ(paths(), (std::vector<std::string>{"/v1/whoami", "/v1/link"}));
    EXPECT_EQ(link->state(), DirUvoreVovi::State::connected("old@example.com"));
    EXPECT_TRUE(link->linked());
}

TEST_F(AiPlansLink, TheNoticeIsPostedOncePerChange) {
    server->on("/v1/link", Answer::ok(kLinked));
    make();
    ASSERT_EQ(link->state().kind, Kind::signedOut);
    link->refreshLink();
    // Counts: refresh posts checking (1), the answer posts connected (2), and a confirmation with
    // the same line still posts (3). Signing out posts once more (4) and removes the stored
    // access.
    EXPECT_EQ(notices, 1) << "checking";
    settle();
    EXPECT_EQ(notices, 2) << "connected";
    // A confirmation posts even with the same line: whether requests may be sent can have changed.
    server->on("/v1/whoami", Answer::ok(R"({"ok":true,"email":"ada@example.com"})"));
    link->refreshLink();
    settle();
    EXPECT_EQ(notices, 3);
    where.token.reset();
    link->refreshLink();
    EXPECT_EQ(notices, 4);
    EXPECT_EQ(link->state().kind, Kind::signedOut);
    EXPECT_FALSE(where.stored.has_value());
    link->refreshLink();
    link->signedOut();
    // Refreshing or signing out again while already signed out posts nothing.
    EXPECT_EQ(notices, 4) << "already signed out";
}

TEST_F(AiPlansLink, ThroughTheBackendRefreshPostsOnlyOnChange) {
    DirUvoreVovi::setBackend(DirUvoreVovi::Backend{[] { return false; }, [] {}});
    notices = 0;
    // Two refreshes of the shared link through this backend post no notice. The backend is reset
    // afterwards.
    DirUvoreVovi::shared().refresh();
    DirUvoreVovi::shared().refresh();
    EXPECT_EQ(notices, 0);
    DirUvoreVovi::setBackend(std::nullopt);
}

TEST_F(AiPlansLink, ALateLinkAnswerIsDropped) {
    struct Late {
        std::string name;
        std::function<void()> meanwhile;
        Kind want;
    };
    // While the link answer is held, the token changes, the user signs out, or a refresh signs
    // out. In each case the released answer is ignored: nothing is stored and linked() stays
    // false.
    const std::vector<Late> cases = {
        {"the token changed", [this] { where.token = kOther; }, Kind::checking},
        {"signed out", [this] { link->signedOut(); }, Kind::signedOut},
        {"overtaken by a refresh that signs out", [this] {
             where.token.reset();
             link->refreshLink();
         }, Kind::signedOut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server = std::make_unique<LoopbackServer>();
        where = Where{};
        server->on("/v1/link", Answer::ok(kLinked).heldUntilReleased());
        make();
        link->refreshLink();
        ASSERT_TRUE(server->waitForHeld(1));
        c.meanwhile();
        server->release();
        settle();
        EXPECT_EQ(link->state().kind, c.want);
        EXPECT_FALSE(where.stored.has_value());
        EXPECT_FALSE(link->linked());
    }
}

TEST(AiPlansFingerprint, SixteenHexDigitsSharedWithTheHearingClient) {
    // Sixteen hex digits, with fixed values for "abc" and for the empty string. The hearing
    // client's fingerprint must match for the same input.
    EXPECT_EQ(DirUvoreVovi::fingerprint("abc"), "ba7816bf8f01cfea");
    EXPECT_EQ(DirUvoreVovi::fingerprint(""), "e3b0c44298fc1c14");
    EXPECT_EQ(RazodiZedurid::fingerprint("abc"), DirUvoreVovi::fingerprint("abc"));
}

TEST(AiPlansLines, EachStateHasItsLine) {
    using S = DirUvoreVovi::State;
    EXPECT_EQ(S::connected("ada@example.com").line(), "Connected to your AI plans, signed in with ada@example.com.");
    // With an empty email, the "signed in with" part is left out.
    EXPECT_EQ(S::connected("").line(), "Connected to your AI plans.");
    EXPECT_EQ(S::of(Kind::checking).line(), "Connecting to your AI plans…");
    EXPECT_EQ(S::of(Kind::notSetUp).line(), "This account has no AI plans connected yet.");
    EXPECT_NE(S::of(Kind::signedOut).line().find("Norvane account"), std::string::npos);
    EXPECT_NE(S::connected("a"), S::connected("b"));
    // States built with of compare by kind alone, whatever their text. Connected states also
    // compare by email.
    EXPECT_EQ(S::of(Kind::notSetUp), (S{Kind::notSetUp, "ignored"}));
}

}  // namespace
