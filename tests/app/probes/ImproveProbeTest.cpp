// "--improve-probe" in process against a gateway on 127.0.0.1: the signed-in gate, the text argument,
// the two routes and the refusals.
#include "app/probes/ImproveProbe.h"
#include "app/probes/SignedInGate.h"
#include "platform/Bundle.h"
#include "platform/Http.h"
#include "platform/HttpConfig.h"
#include "platform/NetworkPath.h"
#include "platform/Task.h"
#include "speech/NameCheck.h"
#include "tests/support/LoopbackServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>

namespace {

using murmelo::NameCheck;
using murmelo::test::LoopbackServer;
using Answer = LoopbackServer::Answer;
namespace Probe = murmelo::ImproveProbe;
namespace Gate = murmelo::SignedInGate;

constexpr const char* kToken = "nv-improve-token";

std::string served(const std::string& text) { return nlohmann::json{{"ok", true}, {"text", text}}.dump(); }

class ImproveProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Http::reset();
        platform::NetworkPath::reset();
        platform::HttpConfig::reset();
        ASSERT_TRUE(platform::HttpConfig::setBaseAddress(platform::HttpConfig::Service::gateway, gateway.url()));
    }
    void TearDown() override {
        gateway.release();
        platform::Task::waitAll();
        NameCheck::setAccountSource(nullptr);
        Gate::openAccountGate = nullptr;
        platform::HttpConfig::reset();
        platform::Bundle::resetToDefaults();
    }
    static Probe::Outcome run(std::vector<std::string> after) {
        after.insert(after.begin(), "--improve-probe");
        return Probe::run(after, 0);
    }
    void signIn() {
        NameCheck::setAccountSource([] { return std::optional<std::string>(kToken); });
    }
    LoopbackServer gateway;
};

TEST_F(ImproveProbeTest, SignedInIsRefusedOutsideTheInstalledAppBeforeAnythingElse) {
    int opened = 0;
    Gate::openAccountGate = [&] { ++opened; };
    platform::Bundle::setBundlePath("/Users/dev/Build/Murmelo.app");
    for (const auto& args : std::vector<std::vector<std::string>>{{"hello", "--signed-in"}, {"--signed-in"}}) {
        const auto o = run(args);
        EXPECT_EQ(o.line, "{\"error\":\"--signed-in runs only from /Applications/Murmelo.app\"}");
        EXPECT_EQ(o.status, 2);
    }
    // Case matters: a copy in a folder spelled otherwise is another copy.
    platform::Bundle::setBundlePath("/applications/Murmelo.app");
    EXPECT_EQ(run({"hello", "--signed-in"}).status, 2);
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(gateway.requests().empty());

    platform::Bundle::setBundlePath("/Applications/Murmelo.app");
    EXPECT_EQ(run({"--signed-in"}).line, Probe::usage);
    EXPECT_EQ(opened, 1);
}

TEST_F(ImproveProbeTest, TheTextIsTheFirstArgumentThatIsNotAFlag) {
    const auto usage = run({"--gateway-only", "--signed-in-not"});
    EXPECT_EQ(usage.line, Probe::usage);
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(run({}).line, Probe::usage);

    signIn();
    gateway.on("/v1/polish", Answer::ok(served("Word.")));
    const auto o = run({"--gateway-only", "word", "other"});
    EXPECT_TRUE(std::regex_match(o.line, std::regex("OK [0-9]+ ms: Word\\."))) << o.line;
    EXPECT_EQ(o.status, 0);
    ASSERT_EQ(gateway.requests().size(), 1u);
    const auto body = nlohmann::json::parse(gateway.requests()[0].body);
    EXPECT_EQ(body["text"], "word");
    EXPECT_EQ(body["style"], "keep");
}

TEST_F(ImproveProbeTest, ImproveNamesTheSeatThatAnswered) {
    signIn();
    gateway.on("/v1/polish", Answer::ok(served("So, the memo goes out Friday.")));
    const auto o = run({"so um the memo goes out friday"});
    EXPECT_TRUE(std::regex_match(o.line, std::regex("OK [0-9]+ ms: \\[served\\] So, the memo goes out Friday\\.")))
        << o.line;
    EXPECT_EQ(o.status, 0);
}

TEST_F(ImproveProbeTest, RefusalsCarryTheirCodeAndLine) {
    // Signed out: no request, the sign-in refusal.
    auto o = run({"--gateway-only", "so um the memo goes out friday"});
    EXPECT_TRUE(std::regex_match(o.line, std::regex("REFUSED sign_in [0-9]+ ms: .+"))) << o.line;
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(gateway.requests().empty());

    signIn();
    for (int status : {401, 403, 422, 429, 503}) {
        gateway.on("/v1/polish", Answer::withStatus(status, R"({"code":"c)" + std::to_string(status) +
                                                                R"(","message":"Nope."})"));
        o = run({"--gateway-only", "so um the memo goes out friday"});
        EXPECT_TRUE(std::regex_match(o.line, std::regex("REFUSED [a-z_0-9]+ [0-9]+ ms: .+"))) << status << ": " << o.line;
        EXPECT_EQ(o.status, 1) << status;
    }
    // Nobody listening: port 1 on loopback refuses the connection.
    ASSERT_TRUE(platform::HttpConfig::setBaseAddress(platform::HttpConfig::Service::gateway, "http://127.0.0.1:1"));
    o = run({"--gateway-only", "so um the memo goes out friday"});
    EXPECT_TRUE(std::regex_match(o.line, std::regex("REFUSED [a-z_]+ [0-9]+ ms: .+"))) << o.line;
    EXPECT_EQ(o.status, 1);
}

}  // namespace
