/*
 * Tests HttpConfig, which takes each service's base address from its environment variable or from
 * a test setter, refuses any address that is not https or plain http to a loopback literal, and
 * builds request URLs from the base address. SetUp clears the setter state, every service's
 * variable and the CA-file variable, so each test starts with no address. TearDown resets again
 * and stops any log capture a test started.
 */
#include "platform/HttpConfig.h"
#include "platform/Log.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using platform::HttpConfig;
using Service = platform::HttpConfig::Service;

class HttpConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        HttpConfig::reset();
        // Clearing every service's variable keeps addresses left in the environment, or set by an
        // earlier test, from being read.
        for (auto s : HttpConfig::services()) ::unsetenv(std::string(HttpConfig::variable(s)).c_str());
        ::unsetenv(std::string(HttpConfig::kCAFileVariable).c_str());
    }
    void TearDown() override {
        HttpConfig::reset();
        platform::Log::stopCapture();
    }
};

TEST_F(HttpConfigTest, OnlyHttpsOrPlainHttpToTheLoopbackIsABaseAddress) {
    const struct {
        const char* address;
        bool accepted;
    } cases[] = {
        {"https://api.example.test", true},
        {"https://api.example.test:8443/prefix/v", true},
        {"HTTPS://API.EXAMPLE.TEST/", true},
        {"http://127.0.0.1:5000", true},
        {"http://127.0.0.1", true},
        {"http://[::1]:5000/base", true},
        {"http://localhost:5000", false},  // may resolve elsewhere first; only the literals
        {"http://127.0.0.2:5000", false},
        {"http://10.0.0.1", false},
        {"http://api.example.test", false},
        {"ftp://127.0.0.1", false},
        {"127.0.0.1:5000", false},
        {"https://", false},
        {"https://user:pw@api.example.test", false},
        {"https://api.example.test/v1?key=1", false},
        {"https://api.example.test/v1#x", false},
        {"https://api example.test", false},
        {"http://127.0.0.1:0", false},
        {"http://127.0.0.1:70000", false},
        {"http://127.0.0.1:x", false},
        {"http://127.0.0.1@evil.test", false},
        {"https://.example.test", false},
    };
    for (const auto& c : cases) EXPECT_EQ(!HttpConfig::refusal(c.address).has_value(), c.accepted) << c.address;
}

// With no variable and no setter, every service has no address and no URL, and the log names the
// variable to set, e.g. MURMELO_OPENAI_API_URL for openai.
TEST_F(HttpConfigTest, ThisBuildHoldsNoAddressSoAForgottenOverrideFailsLoudly) {
    platform::Log::startCapture();
    for (auto s : HttpConfig::services()) {
        EXPECT_EQ(HttpConfig::baseAddress(s), std::nullopt) << HttpConfig::name(s);
        EXPECT_EQ(HttpConfig::url(s, "/v1/models"), std::nullopt);
    }
    const auto lines = platform::Log::captured();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "No address for openai: set MURMELO_OPENAI_API_URL."), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "No address for gateway: set MURMELO_GATEWAY_URL."), lines.end());
}

TEST_F(HttpConfigTest, TheEnvironmentNamesEachServiceAndATestSetterWins) {
    ::setenv("MURMELO_OPENAI_API_URL", "http://127.0.0.1:4100/", 1);
    ::setenv("MURMELO_ANTHROPIC_API_URL", "https://api.example.test", 1);
    EXPECT_EQ(HttpConfig::baseAddress(Service::openAI), "http://127.0.0.1:4100");
    EXPECT_EQ(HttpConfig::url(Service::openAI, "/v1/models"), "http://127.0.0.1:4100/v1/models");
    EXPECT_EQ(HttpConfig::url(Service::anthropic, "/v1/messages"), "https://api.example.test/v1/messages");
    EXPECT_EQ(HttpConfig::url(Service::openAI, "v1/models"), std::nullopt);  // a path begins with "/"

    EXPECT_TRUE(HttpConfig::setBaseAddress(Service::openAI, "http://127.0.0.1:4200"));
    EXPECT_EQ(HttpConfig::baseAddress(Service::openAI), "http://127.0.0.1:4200");
    EXPECT_FALSE(HttpConfig::setBaseAddress(Service::openAI, "http://192.168.1.5"));
    EXPECT_EQ(HttpConfig::baseAddress(Service::openAI), "http://127.0.0.1:4200");  // a refused set changes nothing
    HttpConfig::reset();
    EXPECT_EQ(HttpConfig::baseAddress(Service::openAI), "http://127.0.0.1:4100");
}

// An address that breaks the refusal rules is not used, and the last log line gives the variable
// and the reason.
TEST_F(HttpConfigTest, ARefusedEnvironmentAddressIsNotUsed) {
    platform::Log::startCapture();
    ::setenv("MURMELO_GATEWAY_URL", "http://gateway.example.test", 1);
    EXPECT_EQ(HttpConfig::baseAddress(Service::gateway), std::nullopt);
    const auto lines = platform::Log::captured();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "MURMELO_GATEWAY_URL refused: plain http is accepted only to 127.0.0.1 or ::1.");
}

// caFile reads the variable when it is set, and a value from setCAFile then takes its place.
TEST_F(HttpConfigTest, CAFileComesFromTheEnvironmentOrTheSetter) {
    EXPECT_EQ(HttpConfig::caFile(), std::nullopt);
    ::setenv("MURMELO_HTTP_CA_FILE", "/tmp/test-ca.pem", 1);
    EXPECT_EQ(HttpConfig::caFile(), "/tmp/test-ca.pem");
    HttpConfig::setCAFile("/elsewhere/ca.pem");
    EXPECT_EQ(HttpConfig::caFile(), "/elsewhere/ca.pem");
}

}  // namespace
