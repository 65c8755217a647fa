// The direct route, tested without leaving loopback: requests naming a private address connect to the
// loopback server, which answers as the Studio would on the local network.
#include "tests/hearing/HearingFixture.h"

#include "tests/support/MainLoopWait.h"

namespace murmelo::test {
namespace {

// The cable address the polish answer announces; the tests expect it back, exactly as written,
// from the stored list and from directURL.
constexpr const char* kCable = "http://192.168.2.1:8796";

// Each test starts signed in, with no stored direct list, and with every connection to the cable
// address carried to the loopback server.
class Direct : public Hearing {
protected:
    void SetUp() override {
        Hearing::SetUp();
        // Clearing the list first keeps a list stored by an earlier test from starting checks of
        // its own.
        platform::Defaults::standard().remove(RazodiZedurid::directKey);
        // One interface whose network holds the cable address, so the candidate passes the
        // on-network rule; AChangeOfNetwork swaps it for one that does not.
        platform::NetworkPath::setInterfaces(std::vector<platform::NetworkPath::IPv4Interface>{{0xC0A80205, 0xFFFFFF00}});
        platform::Http::connectTo("192.168.2.1", 8796, "127.0.0.1", server.port());
        // A check is a request to "/" whose answer must carry this Server header;
        // OnlyTheStudiosServerHeaderPassesACheck shows "nginx" failing.
        server.on("/", Answer::ok("", {{"Server", "murmelo-seats/2.1"}}));
        // The header lists the cable and a public address; directCandidates drops the public one,
        // so only kCable gets stored.
        server.on("/v1/polish", heard("Fine.", {{"murmelo-direct", std::string(kCable) + ", http://8.8.8.8:80"}}));
        signIn();
        seedAccess();
    }
    // Empty when the key is absent, which is how the tests see the list forgotten.
    std::vector<std::string> storedList() const {
        std::vector<std::string> out;
        if (auto a = platform::Defaults::standard().array(RazodiZedurid::directKey))
            for (const auto& v : *a) out.push_back(v.get<std::string>());
        return out;
    }
    // Each request recorded at "/" is one check, so the count tells how many checks were sent.
    int heads() const { return static_cast<int>(at("/").size()); }
    // A heard answer that announces the cable, then its check settled.
    void learnTheCable() {
        // An ASSERT failure here returns from this helper only; the calling test carries on.
        ASSERT_TRUE(hear());
        // The check starts after the answer is heard; settling it first lets directURL see its
        // result.
        client->settleChecks();
        ASSERT_EQ(client->directURL(platform::Clock::now()), std::optional<std::string>(kCable));
    }
};

TEST_F(Direct, AnAnnouncedPrivateAddressIsCheckedAndThenCarriesTheTakes) {
    learnTheCable();
    EXPECT_EQ(storedList(), std::vector<std::string>{kCable}) << "the public address is never kept";
    EXPECT_EQ(heads(), 1);

    HearTrace trace;
    ASSERT_TRUE(hear(&trace));
    const auto sent = at("/v1/polish");
    // Two takes: the one in learnTheCable through the tunnel, then this one over the cable.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(platform::findHeader(sent[1].headers, "Host"), std::optional<std::string>("192.168.2.1:8796"));
    EXPECT_EQ(client->lastNote(), "heard on the Studio in 120 ms, 0.00 s round trip (cable)");
    EXPECT_EQ(heads(), 1) << "the same list again starts no check";

    // 121 s passes the two minutes a check holds (121 > 120), so directURL is empty again.
    platform::Clock::advance(121);
    EXPECT_FALSE(client->directURL(platform::Clock::now())) << "a check two minutes old no longer holds";
}

TEST_F(Direct, AFailedCableGoesOnceThroughTheTunnelAndForgetsTheCheckButATimeOutDoesNot) {
    learnTheCable();
    HearTrace trace;
    // A timeout fails the take but keeps the check and counts one miss.
    platform::Http::failNext(1, platform::URLError::timedOut);
    EXPECT_FALSE(hear(&trace));
    EXPECT_EQ(client->directURL(platform::Clock::now()), std::optional<std::string>(kCable));
    EXPECT_EQ(client->lastNote(), "Studio missed (timed out), 1 in a row");

    // A refused connection, unlike the timeout, sends the take once through the tunnel and forgets
    // the check.
    platform::Http::failNext(1, platform::URLError::cannotConnectToHost);
    HearTrace second;
    ASSERT_TRUE(hear(&second));
    const auto sent = at("/v1/polish");
    EXPECT_EQ(platform::findHeader(sent.back().headers, "Host"),
              std::optional<std::string>("127.0.0.1:" + std::to_string(server.port())));
    EXPECT_FALSE(client->directURL(platform::Clock::now()));
    EXPECT_EQ(client->lastNote(), "heard on the Studio in 120 ms, 0.00 s round trip (tunnel)");
}

TEST_F(Direct, AChangeOfNetworkForgetsTheCheckAndAnAddressOffThisMacsNetworksIsNeverContacted) {
    learnTheCable();
    platform::NetworkPath::setInterfaces(std::vector<platform::NetworkPath::IPv4Interface>{{0x0A010005, 0xFFFF0000}});
    // The interface change is noticed on the main loop, so the test drains it until the check is
    // gone.
    EXPECT_TRUE(drainUntil([&] { return !client->directURL(platform::Clock::now()); }, 5));
    client->checkDirect();
    client->settleChecks();
    EXPECT_EQ(heads(), 1) << "192.168.2.1 is not on 10.1/16";
    EXPECT_FALSE(client->directURL(platform::Clock::now()));
}

TEST_F(Direct, OnlyTheStudiosServerHeaderPassesACheck) {
    server.on("/", Answer::ok("", {{"Server", "nginx"}}));
    ASSERT_TRUE(hear());
    client->settleChecks();
    EXPECT_EQ(heads(), 1);
    EXPECT_FALSE(client->directURL(platform::Clock::now()));
    EXPECT_EQ(client->lastNote(), "heard on the Studio in 120 ms, 0.00 s round trip (tunnel)");
}

TEST_F(Direct, TheListGoesWhenTheAccessGoesOrAnotherSignInReplacesIt) {
    learnTheCable();
    // Same fingerprint as the current sign-in, so the list survives the renewed access.
    RazodiZedurid::save(RazodiZedurid::Access{server.url(), "rz_again", platform::Clock::now(), RazodiZedurid::fingerprint(token)});
    EXPECT_EQ(storedList(), std::vector<std::string>{kCable}) << "a renewed link of the same sign-in keeps it";
    // A different fingerprint means another sign-in, which clears the list.
    RazodiZedurid::save(RazodiZedurid::Access{server.url(), "rz_other", platform::Clock::now(), "0123456789abcdef"});
    EXPECT_TRUE(storedList().empty());

    seedAccess();
    learnTheCable();
    // A 401 ends the access itself: list, check and saved access all go.
    server.on("/v1/polish", Answer::withStatus(401));
    EXPECT_FALSE(hear());
    EXPECT_TRUE(storedList().empty());
    EXPECT_FALSE(client->directURL(platform::Clock::now()));
    EXPECT_FALSE(RazodiZedurid::load());
}

TEST_F(Direct, TheWarmUpOpensTheTunnelAndChecksTheCandidatesUnlessResting) {
    platform::Defaults::standard().set(RazodiZedurid::directKey,
                                       platform::DefaultsValue::array(nlohmann::json::array({kCable})));
    // With a stored list, the warm-up sends one request through the tunnel and checks each
    // candidate.
    client->prewarm();
    client->settleChecks();
    EXPECT_TRUE(server.waitForRequests(2));
    EXPECT_EQ(heads(), 2) << "one HEAD through the tunnel, one to the cable";
    EXPECT_EQ(client->directURL(platform::Clock::now()), std::optional<std::string>(kCable));

    client->miss("timed out");
    client->miss("timed out");
    // After two misses in a row the warm-up, as the test's name says, rests: no request goes
    // through the tunnel or to the cable.
    client->prewarm();
    client->settleChecks();
    EXPECT_EQ(heads(), 2);
}

TEST(DirectCandidates, OnlyPlainHttpToNumberedPrivateAddressesWithAPort) {
    struct Case {
        std::optional<std::string> header;
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {"http://192.168.2.1:8796", {kCable}},
        {"http://192.168.2.1:8796/", {kCable}},
        {"http://169.254.235.14:8796, http://10.0.0.2:80", {"http://169.254.235.14:8796", "http://10.0.0.2:80"}},
        {" , http://172.16.0.1:1,,http://172.31.255.255:65535 ", {"http://172.16.0.1:1", "http://172.31.255.255:65535"}},
        {"https://192.168.2.1:8796", {}},
        {"http://8.8.8.8:8796", {}},
        {"http://0.0.0.0:8796", {}},
        {"http://172.32.0.1:8796", {}},
        {"http://studio.local:8796", {}},
        {"http://192.168.2.1", {}},
        {"http://192.168.2.1:", {}},
        {"http://192.168.2.1:8796/x", {}},
        {"http://192.168.2.1:8796?x=1", {}},
        {"http://user@192.168.2.1:8796", {}},
        {"http://192.168.2.256:8796", {}},
        {"http://192.168.2.1:99999", {}},
        {"file:///192.168.2.1:8796", {}},
        {"HTTP://192.168.2.1:8796", {}},
        {std::nullopt, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(RazodiZedurid::directCandidates(c.header), c.kept) << c.header.value_or("<none>");
}

}  // namespace
}  // namespace murmelo::test
