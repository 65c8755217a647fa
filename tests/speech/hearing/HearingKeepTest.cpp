// The keep-dictations switch, its files and the forget requests it leaves pending.
#include "tests/speech/hearing/HearingFixture.h"

#include "platform/Task.h"

namespace murmelo::test {
namespace {

// Each case starts with no pending-forget map in the defaults. Teardown waits for every background
// task, such as the forget sent after a switch-off, before the base fixture tears down, so no such
// task outlives the server it talks to.
class Keep : public Hearing {
protected:
    void SetUp() override {
        Hearing::SetUp();
        // Clearing the key here keeps a map left by an earlier case from being retried or read
        // back in this one.
        platform::Defaults::standard().remove(RazodiZedurid::pendingKey);
    }
    void TearDown() override {
        platform::Task::waitAll();
        Hearing::TearDown();
    }
    // Stores the map as a dictionary value under the key that pendingMap reads. The damaged-map
    // case also uses it to store values that are not whole numbers.
    static void setPending(const nlohmann::json& map) {
        platform::Defaults::standard().set(RazodiZedurid::pendingKey, platform::DefaultsValue::dictionary(map));
    }
    // Goes through the fixture's run helper, which needs a result type, so the lambda hands back a
    // dummy 0.
    void retry() {
        run<int>([this] {
            client->retryPendingForget();
            return 0;
        });
    }
    // Parses the body of every request the server saw at /v1/forget, in the order they arrived, so
    // a case can index sent[0], sent[1] by send order.
    std::vector<nlohmann::json> forgets() const {
        std::vector<nlohmann::json> out;
        for (const auto& r : at("/v1/forget")) out.push_back(nlohmann::json::parse(r.body));
        return out;
    }
};

// On a fresh state the switch is on at epoch 0. Turning it off writes the next epoch (1), a
// pending entry for the closed epoch 0 and the off marker, each with mode 0600. It then sends one
// forget whose upto is the epoch just closed, not the new one.
TEST_F(Keep, AFreshMacKeepsAndTheFirstSwitchOffClosesEpochZeroAndAsksToForget) {
    signIn();
    seedAccess();
    server.on("/v1/forget", Answer::ok(R"({"ok":true})"));
    EXPECT_TRUE(RazodiZedurid::keepDictations());
    EXPECT_EQ(RazodiZedurid::keepEpoch(), 0);

    RazodiZedurid::setKeepDictations(false);
    EXPECT_FALSE(RazodiZedurid::keepDictations());
    EXPECT_EQ(platform::Files::read(RazodiZedurid::epochFile()), std::optional<std::string>("1\n"));
    EXPECT_EQ(platform::Files::read(RazodiZedurid::pendingFile()), std::optional<std::string>("{\"upto\": 0}\n"));
    EXPECT_EQ(platform::Files::read(RazodiZedurid::keepOffFile()), std::optional<std::string>("off\n"));
    for (const auto& f : {RazodiZedurid::epochFile(), RazodiZedurid::pendingFile(), RazodiZedurid::keepOffFile()})
        EXPECT_EQ(platform::Files::mode(f), std::optional<mode_t>(0600)) << f;
    // The forget goes out on a background task, so the request list is only complete after every
    // task has ended.
    platform::Task::waitAll();
    auto sent = forgets();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["sources"], nlohmann::json::array({"murmelo-mac", "zidor"}));
    EXPECT_EQ(sent[0]["upto"], 0);
    EXPECT_EQ(sent[0]["device"], RazodiZedurid::deviceID());
    EXPECT_EQ(platform::findHeader(at("/v1/forget")[0].headers, "Authorization"),
              std::optional<std::string>("Bearer rz_stored"));
    EXPECT_TRUE(RazodiZedurid::pendingMap().empty()) << "a confirmed forget leaves nothing pending";

    // Turning the switch on and off again closes epoch 1, so the second forget carries upto 1
    // rather than repeating 0.
    RazodiZedurid::setKeepDictations(true);
    EXPECT_TRUE(RazodiZedurid::keepDictations());
    RazodiZedurid::setKeepDictations(false);
    platform::Task::waitAll();
    sent = forgets();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1]["upto"], 1);
}

// Entries that share an epoch go out together in one request with their names sorted: zidor and
// murmelo-mac at 1 go as one request, and later at 2 goes alone.
TEST_F(Keep, PendingForgetsGoOnePerEpochWithSortedSourcesAndAConfirmationRemovesOnlyWhatItCovered) {
    signIn();
    seedAccess();
    server.on("/v1/forget", Answer::ok(R"({"ok":true})"));
    setPending({{"zidor", 1}, {"murmelo-mac", 1}, {"later", 2}});
    retry();
    auto sent = forgets();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], (nlohmann::json{{"sources", {"murmelo-mac", "zidor"}}, {"device", RazodiZedurid::deviceID()}, {"upto", 1}}));
    EXPECT_EQ(sent[1]["sources"], nlohmann::json::array({"later"}));
    EXPECT_EQ(sent[1]["upto"], 2);
    EXPECT_TRUE(RazodiZedurid::pendingMap().empty());
    EXPECT_FALSE(platform::Defaults::standard().object(RazodiZedurid::pendingKey)) << "an empty map is removed";

    // A source raised by a later switch-off while its forget was out stays pending.
    server.on("/v1/forget", Answer::ok(R"({"ok":true})").heldUntilReleased());
    setPending({{"zidor", 2}});
    // The retry runs on its own thread because it blocks until the held answer is released.
    auto fut = std::async(std::launch::async, [this] { client->retryPendingForget(); });
    ASSERT_TRUE(server.waitForHeld(1));
    setPending({{"zidor", 3}});
    server.release();
    fut.get();
    // The confirmation covered zidor only up to 2, so the entry raised to 3 in the meantime is
    // kept.
    EXPECT_EQ(RazodiZedurid::pendingMap(), (std::map<std::string, int64_t>{{"zidor", 3}}));
}

// No confirmation of any kind removes the entry. A signed-out client sends nothing at all, so the
// request count grows only in the signed-in cases.
TEST_F(Keep, AForgetNotConfirmedLeavesEveryEntryPending) {
    struct Case {
        const char* name;
        bool signedIn;
        Answer answer;
    };
    const Case cases[] = {
        {"ok false", true, Answer::ok(R"({"ok":false})")},
        {"no ok", true, Answer::ok("{}")},
        {"not json", true, Answer::ok("fine")},
        {"refused", true, Answer::withStatus(500, R"({"ok":true})")},
        {"signed out", false, Answer::ok(R"({"ok":true})")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.signedIn) {
            signIn();
            seedAccess();
        } else {
            NorvanePro::signOut();
            // Runs the work that sign-out posted to the main loop before this case's retry looks
            // at the sign-in state.
            platform::RunLoop::main().drainPosted();
        }
        server.on("/v1/forget", c.answer);
        // The server's record keeps requests from earlier cases, so each case counts only what it
        // adds on top of this number.
        const size_t before = at("/v1/forget").size();
        setPending({{"murmelo-mac", 4}});
        retry();
        EXPECT_EQ(RazodiZedurid::pendingMap(), (std::map<std::string, int64_t>{{"murmelo-mac", 4}}));
        EXPECT_EQ(at("/v1/forget").size(), before + (c.signedIn ? 1 : 0));
    }
}

// A leading plus sign and surrounding white space still read as a number ("+7\n" gives 7, " 12 "
// gives 12). A negative value, words, an empty file or trailing junk all read as epoch 0. A
// pending value that is not a dictionary, or whose values are strings or fractions, reads as an
// empty map.
TEST_F(Keep, DamagedEpochFilesAndPendingMapsReadAsNothing) {
    // The folder has to exist before atomicWrite can place the epoch file in it.
    ASSERT_TRUE(platform::Files::makeDirs(RazodiZedurid::folder()));
    const std::pair<const char*, int64_t> epochs[] = {{"+7\n", 7}, {" 12 ", 12}, {"-3\n", 0}, {"seven", 0}, {"", 0},
                                                      {"7x", 0}};
    for (const auto& [text, value] : epochs) {
        ASSERT_TRUE(platform::Files::atomicWrite(RazodiZedurid::epochFile(), text));
        EXPECT_EQ(RazodiZedurid::keepEpoch(), value) << text;
    }
    platform::Defaults::standard().set(RazodiZedurid::pendingKey, platform::DefaultsValue::string("zidor"));
    EXPECT_TRUE(RazodiZedurid::pendingMap().empty());
    setPending({{"zidor", "2"}});
    EXPECT_TRUE(RazodiZedurid::pendingMap().empty());
    setPending({{"zidor", 2.5}});
    EXPECT_TRUE(RazodiZedurid::pendingMap().empty());
}

}  // namespace
}  // namespace murmelo::test
