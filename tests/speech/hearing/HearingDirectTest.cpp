// The direct route, tested without leaving loopback: requests naming a private address connect to the
// loopback server, which answers as the Studio would on the local network.
#include "tests/speech/hearing/HearingFixture.h"

#include "tests/support/MainLoopWait.h"

#include "platform/Log.h"

namespace murmelo::test {
namespace {

// The cable address the fake Studio announces; SetUp routes connections to it to the loopback
// server.
constexpr const char* kCable = "http://192.168.2.1:8796";

class Direct : public Hearing {
protected:
    void SetUp() override {
        Hearing::SetUp();
        // Starts with no stored list, so only what a heard answer announces can fill it.
        platform::Defaults::standard().remove(RazodiZedurid::directKey);
        // One IPv4 interface, given as address and mask; the cable address has to lie on it for a
        // check to go out, as the network-change test shows.
        platform::NetworkPath::setInterfaces(std::vector<platform::NetworkPath::IPv4Interface>{{0xC0A80205, 0xFFFFFF00}});
        // Connections to the cable go to the loopback server, while the Host header still names
        // the cable.
        platform::Http::connectTo("192.168.2.1", 8796, "127.0.0.1", server.port());
        // A check is a HEAD to "/", and it passes only on this Server header.
        server.on("/", Answer::ok("", {{"Server", "murmelo-seats/2.1"}}));
        // Each heard answer announces the cable and a public address; only the private one may be
        // kept.
        server.on("/v1/polish", heard("Fine.", {{"murmelo-direct", std::string(kCable) + ", http://8.8.8.8:80"}}));
        signIn();
        seedAccess();
    }
    // Returns the stored direct list, or an empty list when none is stored.
    std::vector<std::string> storedList() const {
        std::vector<std::string> out;
        if (auto a = platform::Defaults::standard().array(RazodiZedurid::directKey))
            for (const auto& v : *a) out.push_back(v.get<std::string>());
        return out;
    }
    // Counts checks, since each one is a request to "/".
    int heads() const { return static_cast<int>(at("/").size()); }
    // A heard answer that announces the cable, then its check settled.
    void learnTheCable() {
        ASSERT_TRUE(hear());
        // Lets the check started by the announcement finish, after which the cable holds as the
        // direct URL.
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
    ASSERT_EQ(sent.size(), 2u);
    // The second take goes over the cable: its Host names the cable address.
    EXPECT_EQ(platform::findHeader(sent[1].headers, "Host"), std::optional<std::string>("192.168.2.1:8796"));
    EXPECT_EQ(client->lastNote(), "heard on the Studio in 120 ms, 0.00 s round trip (cable)");
    EXPECT_EQ(heads(), 1) << "the same list again starts no check";

    // 121 seconds is just past two minutes, so the check has lapsed.
    platform::Clock::advance(121);
    EXPECT_FALSE(client->directURL(platform::Clock::now())) << "a check two minutes old no longer holds";
}

TEST_F(Direct, AFailedCableGoesOnceThroughTheTunnelAndForgetsTheCheckButATimeOutDoesNot) {
    learnTheCable();
    HearTrace trace;
    // A time-out on the cable fails the take and counts a miss, but the check stays.
    platform::Http::failNext(1, platform::URLError::timedOut);
    EXPECT_FALSE(hear(&trace));
    EXPECT_EQ(client->directURL(platform::Clock::now()), std::optional<std::string>(kCable));
    EXPECT_EQ(client->lastNote(), "Studio missed (timed out), 1 in a row");

    // A refused connection instead forgets the check, and the take is sent once more through the
    // tunnel, whose Host is the loopback server.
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
    // Moves the Mac onto 10.1/16, which does not hold the cable address.
    platform::NetworkPath::setInterfaces(std::vector<platform::NetworkPath::IPv4Interface>{{0x0A010005, 0xFFFF0000}});
    // The network change arrives through the main loop, so it is drained until the check is gone.
    EXPECT_TRUE(drainUntil([&] { return !client->directURL(platform::Clock::now()); }, 5));
    // A check forced now must not reach the cable; the HEAD count stays at the first one.
    client->checkDirect();
    client->settleChecks();
    EXPECT_EQ(heads(), 1) << "192.168.2.1 is not on 10.1/16";
    EXPECT_FALSE(client->directURL(platform::Clock::now()));
}

TEST_F(Direct, OnlyTheStudiosServerHeaderPassesACheck) {
    // With the wrong Server header the check still goes out but fails, so takes stay on the
    // tunnel.
    server.on("/", Answer::ok("", {{"Server", "nginx"}}));
    ASSERT_TRUE(hear());
    client->settleChecks();
    EXPECT_EQ(heads(), 1);
    EXPECT_FALSE(client->directURL(platform::Clock::now()));
    EXPECT_EQ(client->lastNote(), "heard on the Studio in 120 ms, 0.00 s round trip (tunnel)");
}

TEST_F(Direct, TheListGoesWhenTheAccessGoesOrAnotherSignInReplacesIt) {
    learnTheCable();
    // The same fingerprint with a new token counts as a renewal of this sign-in.
    RazodiZedurid::save(RazodiZedurid::Access{server.url(), "rz_again", platform::Clock::now(), RazodiZedurid::fingerprint(token)});
    EXPECT_EQ(storedList(), std::vector<std::string>{kCable}) << "a renewed link of the same sign-in keeps it";
    // A different fingerprint means another sign-in, so the list is cleared.
    RazodiZedurid::save(RazodiZedurid::Access{server.url(), "rz_other", platform::Clock::now(), "0123456789abcdef"});
    EXPECT_TRUE(storedList().empty());

    seedAccess();
    learnTheCable();
    // A 401 on a take drops the list, the check and the stored access together.
    server.on("/v1/polish", Answer::withStatus(401));
    EXPECT_FALSE(hear());
    EXPECT_TRUE(storedList().empty());
    EXPECT_FALSE(client->directURL(platform::Clock::now()));
    EXPECT_FALSE(RazodiZedurid::load());
}

TEST_F(Direct, TheWarmUpOpensTheTunnelAndChecksTheCandidatesUnlessResting) {
    // Seeds the list directly, so the warm-up has a candidate without any take.
    platform::Defaults::standard().set(RazodiZedurid::directKey,
                                       platform::DefaultsValue::array(nlohmann::json::array({kCable})));
    client->prewarm();
    client->settleChecks();
    EXPECT_TRUE(server.waitForRequests(2));
    EXPECT_EQ(heads(), 2) << "one HEAD through the tunnel, one to the cable";
    EXPECT_EQ(client->directURL(platform::Clock::now()), std::optional<std::string>(kCable));

    // Two misses in a row leave the client resting, so the next warm-up sends no HEAD.
    client->miss("timed out");
    client->miss("timed out");
    client->prewarm();
    client->settleChecks();
    EXPECT_EQ(heads(), 2);
}

// The Mac is on 10/8 and both readings of "010.0.0.2" lead to the loopback server, so anything sent to
// either would show there.
TEST_F(Direct, AnAddressReadDifferentlyByTheHttpClientIsDroppedWithOneLineAndNeverContacted) {
    platform::NetworkPath::setInterfaces(std::vector<platform::NetworkPath::IPv4Interface>{{0x0A000005, 0xFF000000}});
    for (const char* host : {"8.0.0.2", "10.0.0.2"}) platform::Http::connectTo(host, 8, "127.0.0.1", server.port());
    // Announces the zero-padded form and the plain form of the address.
    server.on("/v1/polish", heard("Fine.", {{"murmelo-direct", "http://010.0.0.2:8, http://10.0.0.2:8"}}));
    platform::Log::startCapture();
    ASSERT_TRUE(hear());
    client->settleChecks();
    // A second take announces the same list and must log nothing more.
    ASSERT_TRUE(hear());
    client->settleChecks();
    const auto lines = platform::Log::captured();
    platform::Log::stopCapture();
    EXPECT_EQ(storedList(), std::vector<std::string>{"http://10.0.0.2:8"});
    EXPECT_EQ(lines, std::vector<std::string>{"Studio direct address refused (not plain http to a private address "
                                              "with a port): http://010.0.0.2:8"})
        << "one line when the list arrives, none while it stays the same";
    ASSERT_EQ(heads(), 1);
    // Only the plain form was checked, and its Host shows which address was used.
    EXPECT_EQ(platform::findHeader(at("/").front().headers, "Host"), std::optional<std::string>("10.0.0.2:8"));

    // A list kept by an earlier, looser reading loses the address before any check goes out.
    platform::Defaults::standard().set(RazodiZedurid::directKey,
                                       platform::DefaultsValue::array(nlohmann::json::array({"http://010.0.0.2:8"})));
    platform::Log::startCapture();
    client->prewarm();
    client->settleChecks();
    // The warm-up's HEAD through the tunnel brings the count to four; the dropped address adds
    // none.
    EXPECT_TRUE(server.waitForRequests(4));
    const auto again = platform::Log::captured();
    platform::Log::stopCapture();
    EXPECT_EQ(again.size(), 1u);
    EXPECT_TRUE(storedList().empty());
    for (const auto& head : at("/"))
        EXPECT_NE(platform::findHeader(head.headers, "Host"), std::optional<std::string>("8.0.0.2:8"));
}

TEST(DirectCandidates, OnlyPlainHttpToNumberedPrivateAddressesWithAPort) {
    struct Case {
        std::optional<std::string> header;
        std::vector<std::string> kept;
    };
    // One trailing slash is stripped, and empty pieces and spaces around commas are skipped;
    // anything but lowercase http to a numbered private address, with a port and nothing after it,
    // is dropped.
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
    // A missing header gives an empty list.
    for (const auto& c : cases) EXPECT_EQ(RazodiZedurid::directCandidates(c.header), c.kept) << c.header.value_or("<none>");
}

// Every other way of writing a number that some reader takes for an address. The HTTP client reads
// "010" as octal (8), so "010.0.0.2" would send a plain-http take, token and all, to 8.0.0.2; each is
// refused, whatever address it might mean, and only the plain dotted form passes.
TEST(DirectCandidates, OnlyThePlainDottedFormThatEveryReaderAgreesOn) {
    const char* refused[] = {
        // octal, hexadecimal, dotless and short forms
        "http://010.0.0.2:8", "http://10.0.0.02:8", "http://0300.0250.2.1:8796", "http://00.0.0.0:8",
        "http://0x0a.0.0.2:8", "http://0xa000002:8", "http://10.0.0.0x2:8", "http://167772162:8", "http://10.0.2:8",
        "http://10.2:8", "http://10:8",
        // empty and trailing parts, a fifth part
        "http://.10.0.0.2:8", "http://10..0.0.2:8", "http://10.0.0.2.:8", "http://10.0.0..2:8", "http://10.0.0.2.5:8",
        "http://..:8", "http://:8",
        // not decimal digits
        "http://1O.0.0.2:8", "http://10.0.0.+2:8", "http://10.0.0.2%2e:8", "http://10%2e0.0.2:8", "http://10.0.0.-2:8",
        "http://1000.0.0.2:8",
        // IPv6, mapped or not
        "http://[::ffff:10.0.0.2]:8", "http://[fd00::2]:8", "http://[::1]:8", "http://::ffff:10.0.0.2:8",
        // user info, before a private or a public address
        "http://u@10.0.0.2:8", "http://u:p@10.0.0.2:8", "http://10.0.0.2:8@8.8.8.8:80", "http://@10.0.0.2:8",
        "http://10.0.0.2@8.8.8.8:8",
        // ports out of range or not plain
        "http://10.0.0.2:0", "http://10.0.0.2:65536", "http://10.0.0.2:99999", "http://10.0.0.2:123456",
        "http://10.0.0.2:-1", "http://10.0.0.2:+8", "http://10.0.0.2:08", "http://10.0.0.2:8:9", "http://10.0.0.2:0x50",
        "http://10.0.0.2: 8", "http://10.0.0.2 :8",
        // more than one "/", or anything after it
        "http://10.0.0.2:8//", "http://10.0.0.2:8/#", "http://10.0.0.2:8/?", "http://10.0.0.2:8\\",
        "http:/10.0.0.2:8", "http:10.0.0.2:8", "http:///10.0.0.2:8",
    };
    for (const char* header : refused) {
        EXPECT_EQ(RazodiZedurid::directCandidates(std::string(header)), std::vector<std::string>{}) << header;
        std::vector<std::string> left;
        // The valid address appended here must not show up in the refused list, so each refused
        // piece is reported on its own.
        RazodiZedurid::directCandidates(std::string(header) + ", http://10.0.0.9:80", &left);
        EXPECT_EQ(left, std::vector<std::string>{header}) << "each refused piece is reported, alone";
    }
    // These pass at the edges: parts of 0 and 255, ports 1 and 65535, and the 169.254 range.
    const char* plain[] = {"http://10.0.0.2:8", "http://10.0.0.0:1", "http://10.255.255.255:65535",
                           "http://172.16.0.10:100", "http://192.168.100.200:8796", "http://169.254.0.1:80"};
    for (const char* header : plain)
        EXPECT_EQ(RazodiZedurid::directCandidates(std::string(header)), std::vector<std::string>{header}) << header;
}

}  // namespace
}  // namespace murmelo::test
