#include "platform/Files.h"
#include "speech/CloudClassifyCLI.h"
#include "speech/CloudSpeechFailure.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using murmelo::CloudSpeech::Failure;
using murmelo::CloudSpeech::TransportError;
using platform::URLError;
namespace CS = murmelo::CloudSpeech;

constexpr const char* kNoCredits =
    R"({"error":{"message":"You have no credits remaining.","type":"insufficient_quota","param":null,"code":"credit_balance_exhausted"}})";
constexpr const char* kRateLimit =
    R"({"error":{"message":"Rate limit reached","type":"requests","code":"rate_limit_exceeded"}})";

TEST(CloudFailure, AnswersAreClassedByStatusWithBillingCodesAt429Only) {
    const struct {
        const char* name;
        std::optional<int> status;
        std::optional<std::string> body;
        Failure want;
    } cases[] = {
        {"429 no credits", 429, kNoCredits, Failure::quota},
        {"429 rate limit (decoy)", 429, kRateLimit, Failure::rate},
        {"429 no body", 429, std::nullopt, Failure::rate},
        {"429 code only", 429, R"({"error":{"code":"billing_hard_limit_reached"}})", Failure::quota},
        {"429 type only", 429, R"({"error":{"type":"insufficient_quota","code":7}})", Failure::quota},
        {"429 code not a string", 429, R"({"error":{"code":["insufficient_quota"]}})", Failure::rate},
        {"429 error not an object", 429, R"({"error":"insufficient_quota"})", Failure::rate},
        {"429 top level array", 429, R"([{"error":{"type":"insufficient_quota"}}])", Failure::rate},
        {"429 not JSON", 429, "insufficient_quota", Failure::rate},
        {"429 empty body", 429, "", Failure::rate},
        {"403 with a billing code stays auth", 403, kNoCredits, Failure::auth},
        {"401 no body", 401, std::nullopt, Failure::auth},
        {"400", 400, std::nullopt, Failure::badRequest},
        {"400 with a billing code", 400, kNoCredits, Failure::badRequest},
        {"413 is not a bad request (decoy)", 413, std::nullopt, Failure::rejected},
        {"404", 404, "{}", Failure::rejected},
        {"499", 499, std::nullopt, Failure::rejected},
        {"500", 500, std::nullopt, Failure::server},
        {"503", 503, "<html>", Failure::server},
        {"599", 599, std::nullopt, Failure::server},
        {"600", 600, std::nullopt, Failure::unreadable},
        {"302", 302, std::nullopt, Failure::unreadable},
        {"200 of no use", 200, "{}", Failure::unreadable},
        {"0", 0, std::nullopt, Failure::unreadable},
        {"negative", -5, std::nullopt, Failure::unreadable},
        {"huge", 2147483647, std::nullopt, Failure::unreadable},
        {"no status, no error", std::nullopt, std::nullopt, Failure::transport},
        {"no status, a body", std::nullopt, kNoCredits, Failure::transport},
    };
    for (const auto& c : cases) {
        std::optional<std::string_view> body;
        if (c.body) body = *c.body;
        EXPECT_EQ(CS::classify(c.status, body, std::nullopt), c.want) << c.name;
    }
}

TEST(CloudFailure, TransportErrorsAreClassedByTheirURLCode) {
    const struct {
        TransportError error;
        Failure want;
    } cases[] = {
        {TransportError::url(URLError::timedOut), Failure::timeout},
        {TransportError::url(URLError::notConnectedToInternet), Failure::offline},
        {TransportError::url(URLError::cannotFindHost), Failure::offline},
        {TransportError::url(URLError::cannotConnectToHost), Failure::offline},
        {TransportError::url(URLError::dnsLookupFailed), Failure::offline},
        {TransportError::url(URLError::internationalRoamingOff), Failure::offline},
        {TransportError::url(URLError::dataNotAllowed), Failure::offline},
        {TransportError::url(URLError::networkConnectionLost), Failure::transport},
        {TransportError::url(URLError::secureConnectionFailed), Failure::transport},
        {TransportError::url(URLError::badServerResponse), Failure::transport},
        {TransportError::url(URLError::cancelled), Failure::transport},
        {TransportError::other(), Failure::transport},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CS::classify(std::nullopt, std::nullopt, c.error), c.want)
            << (c.error.urlCode ? platform::urlErrorName(*c.error.urlCode) : "not a URL error");
    // The error decides even when a status came too.
    EXPECT_EQ(CS::classify(401, kNoCredits, TransportError::other()), Failure::transport);
    EXPECT_EQ(CS::classify(429, kNoCredits, TransportError::url(URLError::timedOut)), Failure::timeout);
}

TEST(CloudFailure, FlagsFamiliesAndRawText) {
    const struct {
        Failure f;
        const char* raw;
        const char* family;
        bool refused;
        bool pauses;
    } cases[] = {
        {Failure::auth, "auth", "auth", true, true},
        {Failure::quota, "quota", "quota", true, true},
        {Failure::rate, "rate", "rate", true, false},
        {Failure::badRequest, "badRequest", "rejected", true, false},
        {Failure::rejected, "rejected", "rejected", true, false},
        {Failure::server, "server", "server", false, false},
        {Failure::timeout, "timeout", "timeout", false, false},
        {Failure::transport, "transport", "transport", false, false},
        {Failure::offline, "offline", "offline", true, false},
        {Failure::unreadable, "unreadable", "unreadable", false, false},
    };
    std::vector<Failure> order;
    for (const auto& c : cases) {
        order.push_back(c.f);
        EXPECT_EQ(murmelo::rawValue(c.f), c.raw);
        EXPECT_EQ(murmelo::enumFromRaw<Failure>(c.raw), c.f);
        EXPECT_EQ(CS::family(c.f), c.family) << c.raw;
        EXPECT_EQ(CS::refused(c.f), c.refused) << c.raw;
        EXPECT_EQ(CS::pausesTheCloud(c.f), c.pauses) << c.raw;
    }
    EXPECT_EQ(murmelo::allCases<Failure>(), order);
    EXPECT_EQ(murmelo::enumFromRaw<Failure>("Auth"), std::nullopt);
    EXPECT_EQ(murmelo::enumFromRaw<Failure>("rejected "), std::nullopt);
}

TEST(CloudClassifyVerb, PrintsFamilyPauseAndRefundOrUsage) {
    const std::string bodyFile = murmelo::test::home() + "/body.json";
    ASSERT_TRUE(platform::Files::atomicWrite(bodyFile, kNoCredits));
    const struct {
        std::vector<std::string> values;
        const char* line;
        int status;
    } cases[] = {
        {{"200"}, "ok pauses=no refunds=no", 0},
        {{"200", bodyFile}, "ok pauses=no refunds=no", 0},
        {{"429", bodyFile}, "quota pauses=yes refunds=yes", 0},
        {{"429"}, "rate pauses=no refunds=yes", 0},
        {{"429", murmelo::test::home() + "/missing.json"}, "rate pauses=no refunds=yes", 0},
        {{"401"}, "auth pauses=yes refunds=yes", 0},
        {{"400"}, "rejected pauses=no refunds=yes", 0},
        {{"503"}, "server pauses=no refunds=no", 0},
        {{"302"}, "unreadable pauses=no refunds=no", 0},
        {{}, "usage: --cloud-classify <status> [<body file>]", 2},
        {{"abc"}, "usage: --cloud-classify <status> [<body file>]", 2},
        {{"429x"}, "usage: --cloud-classify <status> [<body file>]", 2},
        {{""}, "usage: --cloud-classify <status> [<body file>]", 2},
        {{"99999999999999999999"}, "usage: --cloud-classify <status> [<body file>]", 2},
        {{"+"}, "usage: --cloud-classify <status> [<body file>]", 2},
        {{"+-401"}, "usage: --cloud-classify <status> [<body file>]", 2},
        {{"+401"}, "auth pauses=yes refunds=yes", 0},
        {{"4294967697"}, "unreadable pauses=no refunds=no", 0},  // 401 + 2^32 must not wrap to 401
        {{"-401"}, "unreadable pauses=no refunds=no", 0},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        EXPECT_EQ(CS::classifyCLI(c.values, out), c.status);
        EXPECT_EQ(out.str(), std::string(c.line) + "\n");
    }
}

}  // namespace
