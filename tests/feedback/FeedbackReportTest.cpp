// Reports to a feedback service on 127.0.0.1: what is sent (headers, the ten keys, the bundle), the
// three outcomes of every kind of answer, the outbox entry kept byte for byte until a code comes back,
// and the idea nudge told of a delivered report. Also the contact look-up and the accent's ink.
#include <gtest/gtest.h>

#include "feedback/Feedback.h"
#include "feedback/FeedbackOutbox.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/HttpConfig.h"
#include "platform/KeyValueStore.h"
#include "platform/Paths.h"
#include "platform/System.h"
#include "platform/SystemLoad.h"
#include "tests/support/LoopbackServer.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <future>

using namespace murmelo;
using murmelo::test::LoopbackServer;
using Answer = LoopbackServer::Answer;
using Outcome = Feedback::SendOutcome;
namespace Files = platform::Files;

namespace {

// The teardown checks that this value never appears in any HTTP log line.
const std::string kIngest = "0123456789abcdef0123456789abcdef01234567";

// Every test reports as version 3.2, build 412, to a loopback service with both keys set.
class FeedbackReport : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        platform::Http::reset();
        platform::HttpConfig::reset();
        Feedback::reset();
        FeedbackOutbox::setDirectory(std::nullopt);
        ASSERT_TRUE(platform::HttpConfig::setBaseAddress(platform::HttpConfig::Service::feedback, server.url()));
        Feedback::appKey = "murmelo";
        Feedback::ingestKey = kIngest;
        Feedback::setVersion("3.2");
        Feedback::setBuild("412");
        Feedback::setProductName("Murmelo");
    }
    void TearDown() override {
        server.release();
        Feedback::reset();
        platform::HttpConfig::reset();
        // One test raises the thermal state, so it is put back here.
        platform::System::setThermalState(platform::System::ThermalState::nominal);
        for (const auto& line : platform::Http::logLines()) EXPECT_EQ(line.find(kIngest), std::string::npos) << line;
    }
    static Outcome sendBug(const std::string& message = "The pill froze") {
        return Feedback::sendOutcome(FeedbackIntent::Kind::bug, message, "ada@example.test", "", std::nullopt);
    }
    static std::vector<std::string> outbox() { return Files::list(FeedbackOutbox::directory()); }
    // Reads the idea nudge's stored values under the app key's prefix.
    static std::optional<double> nudge(const std::string& key) {
        return platform::Defaults::standard().real("norvane.fbnudge.murmelo." + key);
    }

    LoopbackServer server;
};

// Either key missing fails before anything is written, so not even the outbox folder is created.
TEST_F(FeedbackReport, WithoutBothKeysNothingIsWrittenOrSent) {
    server.then(Answer::ok(R"({"code":"R1"})"));
    Feedback::ingestKey.clear();
    EXPECT_EQ(sendBug(), Outcome::failed());
    Feedback::ingestKey = kIngest;
    Feedback::appKey.clear();
    EXPECT_EQ(sendBug(), Outcome::failed());
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(outbox().empty());
    EXPECT_FALSE(Files::exists(FeedbackOutbox::directory()));
}

TEST_F(FeedbackReport, ACodeEvenAnEmptyOneIsSentRemovesTheEntryAndTellsTheNudge) {
    // A stored dismissal count lets the test see it reset to zero.
    platform::Defaults::standard().setReal("norvane.fbnudge.murmelo.dismissals", 2);
    server.on("/report", Answer::ok(R"({"code":""})"));
    // An empty code still counts as sent.
    EXPECT_EQ(sendBug(), Outcome::sent(""));
    EXPECT_EQ(sendBug().code(), std::optional<std::string>(""));
    EXPECT_TRUE(outbox().empty());
    EXPECT_EQ(nudge("lastSubmitAt"), platform::Clock::now());
    EXPECT_EQ(nudge("dismissals"), 0.0);
}

TEST_F(FeedbackReport, TheRequestCarriesItsHeadersAndExactlyTheTenKeys) {
    server.on("/report", Answer::ok(R"({"code":"FB-7"})"));
    // The 0.75 s fraction does not appear in the bundle's "ts", which is whole seconds in UTC.
    platform::Clock::setWallTime(1'800'000'000.75);
    platform::System::setThermalState(platform::System::ThermalState::serious);
    EXPECT_EQ(Feedback::sendOutcome(FeedbackIntent::Kind::idea, "Dark mode please", "", "", std::nullopt), Outcome::sent("FB-7"));
    ASSERT_EQ(server.requests().size(), 1u);
    const auto r = server.requests()[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/report");
    EXPECT_EQ(platform::findHeader(r.headers, "Content-Type"), "application/json");
    EXPECT_EQ(platform::findHeader(r.headers, "x-fb-key"), kIngest);
    EXPECT_FALSE(platform::findHeader(r.headers, "Authorization")) << "no token, no header";

    const auto body = nlohmann::json::parse(r.body);
    std::vector<std::string> keys;
    // nlohmann::json keeps object keys sorted, so this list shows exactly the ten keys with no
    // extras.
    for (const auto& item : body.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"app_key", "bundle", "client_report_id", "contact", "intent", "message",
                                              "platform", "product", "screenshot_url", "version"}));
    EXPECT_EQ(body["app_key"], "murmelo");
    EXPECT_EQ(body["version"], "3.2");
    EXPECT_EQ(body["platform"], "macos");
    EXPECT_EQ(body["product"], "Murmelo");
    EXPECT_EQ(body["intent"], "idea");
    EXPECT_EQ(body["message"], "Dark mode please");
    EXPECT_EQ(body["contact"], "");
    EXPECT_EQ(body["screenshot_url"], "");
    const std::string id = body["client_report_id"];
    EXPECT_EQ(id.size(), 36u);
    for (size_t i = 0; i < id.size(); ++i) {
        // Positions 8, 13, 18 and 23 hold hyphens; every other character must be a hex digit that
        // is not lowercase.
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        EXPECT_TRUE(hyphen ? id[i] == '-' : std::isxdigit(static_cast<unsigned char>(id[i])) && !std::islower(id[i])) << id;
    }
    const auto bundle = body["bundle"];
    EXPECT_EQ(bundle["app_version"], "3.2 (412)");
    EXPECT_EQ(bundle["ts"], "2027-01-15T08:00:00Z");
    EXPECT_EQ(bundle["os"], platform::System::osVersionString());
    // The serious thermal state set above appears as 2.
    EXPECT_EQ(bundle["thermal"], 2);
    EXPECT_EQ(bundle["channel"], "unknown");
    EXPECT_FALSE(bundle.contains("screenshot_upload"));
    EXPECT_FALSE(bundle.contains("diag_code"));

    // The token is trimmed before use, and a token that is only whitespace sends no header.
    Feedback::accountToken = [] { return std::optional<std::string>(" nv-token-1\n"); };
    EXPECT_EQ(sendBug(), Outcome::sent("FB-7"));
    EXPECT_EQ(platform::findHeader(server.requests().back().headers, "Authorization"), "Bearer nv-token-1");
    Feedback::accountToken = [] { return std::optional<std::string>(" \n"); };
    EXPECT_EQ(sendBug(), Outcome::sent("FB-7"));
    EXPECT_FALSE(platform::findHeader(server.requests().back().headers, "Authorization"));
}

// One row per answer: a label for failure messages, what the server sends, and the outcome
// expected.
struct AnswerCase {
    std::string name;
    Answer answer;
    Outcome want;
};

TEST_F(FeedbackReport, EveryOtherAnswerFailsOrRefusesAndTheEntryStays) {
    const std::string long400(400, 'w');
    const std::vector<AnswerCase> cases = {
        {"201 numeric code", Answer::withStatus(201, R"({"code":5})"), Outcome::failed()},
        {"204 no body", Answer::withStatus(204), Outcome::failed()},
        {"403 blank message, error", Answer::withStatus(403, R"({"refusal":"x","message":"   ","error":"Nope"})"),
         Outcome::refused("Nope")},
        {"403 message trimmed", Answer::withStatus(403, R"({"refusal":"spam","message":"\n Too many reports. "})"),
         Outcome::refused("Too many reports.")},
        {"403 long", Answer::withStatus(403, R"({"refusal":"x","message":")" + long400 + R"("})"),
         Outcome::refused(std::string(300, 'w'))},
        {"403 nothing to say", Answer::withStatus(403, R"({"refusal":"x","message":"","error":" "})"), Outcome::failed()},
        {"403 without refusal", Answer::withStatus(403, R"({"message":"no"})"), Outcome::failed()},
        {"403 empty refusal", Answer::withStatus(403, R"({"refusal":"","message":"no"})"), Outcome::failed()},
        {"404", Answer::withStatus(404, R"({"code":"R"})"), Outcome::failed()},
        {"500", Answer::withStatus(500), Outcome::failed()},
        {"not JSON", Answer::ok("<html>ok</html>"), Outcome::failed()},
        {"an array", Answer::ok(R"([{"code":"R"}])"), Outcome::failed()},
        {"closed mid-answer", Answer::rawBytes("HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n{\"code\":"), Outcome::failed()},
        {"over the cap", Answer::hugeBody(platform::HttpRequest::kDefaultMaxAnswerBytes + 1), Outcome::failed()},
    };
    // Each failed or refused send leaves its own entry, so the outbox grows by one per case.
    size_t kept = 0;
    for (const auto& c : cases) {
        server.on("/report", c.answer);
        EXPECT_EQ(sendBug(), c.want) << c.name;
        EXPECT_EQ(outbox().size(), ++kept) << c.name;
    }
    // A reply is cut by characters as the person sees them, never inside one.
    const std::string flags = std::string(299, 'a') + "\U0001F1EB\U0001F1F7\U0001F1EB\U0001F1F7";
    server.on("/report", Answer::withStatus(403, R"({"refusal":"x","error":")" + flags + R"("})"));
    EXPECT_EQ(sendBug(), Outcome::refused(std::string(299, 'a') + "\U0001F1EB\U0001F1F7"));
    EXPECT_EQ(Outcome::refused("Nope").refusal(), std::optional<std::string>("Nope"));
    EXPECT_EQ(Outcome::refused("Nope").code(), std::nullopt);
}

TEST_F(FeedbackReport, ATransferPastSixtySecondsFailsAndTheEntryStays) {
    server.on("/report", Answer::neverAnswers());
    // The send runs on its own thread so the test can move the virtual clock while it waits.
    auto sending = std::async(std::launch::async, [] { return sendBug(); });
    ASSERT_TRUE(server.waitForRequests(1));
    platform::Clock::advance(59.9);
    // At 59.9 virtual seconds the send is still waiting; the 100 ms is real time.
    EXPECT_EQ(sending.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    platform::Clock::advance(0.1);
    // Reaching 60 virtual seconds ends the transfer as failed.
    ASSERT_EQ(sending.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(sending.get(), Outcome::failed());
    EXPECT_EQ(outbox().size(), 1u);
}

TEST_F(FeedbackReport, TheEntryIsTheRequestByteForByteSoAResendKeepsItsId) {
    server.on("/report", Answer::withStatus(500));
    EXPECT_EQ(sendBug(), Outcome::failed());
    ASSERT_EQ(outbox().size(), 1u);
    const std::string entry = platform::Paths::join(FeedbackOutbox::directory(), outbox()[0]);
    EXPECT_EQ(Files::read(entry), server.requests().at(0).body);
    EXPECT_EQ(Files::mode(entry), 0600);
    EXPECT_EQ(Files::mode(FeedbackOutbox::directory()), 0700);

    // This puts the entry's age at zero on the virtual clock, so the flush counts it as pending.
    Files::setModificationTime(entry, platform::Clock::now());
    server.on("/report", Answer::ok(R"({"code":"R9"})"));
    EXPECT_EQ(Feedback::flushOutbox(), 1);
    // The resend is the stored bytes, so the client_report_id stays the same.
    EXPECT_EQ(server.requests().at(1).body, server.requests().at(0).body);
    EXPECT_TRUE(outbox().empty());
}

TEST_F(FeedbackReport, TheBundleKeepsItsOwnKeysAndOnlyValidExtras) {
    Feedback::diagnosticsAttachment = [] { return std::optional<std::string>("mic=ok"); };
    Feedback::bundleExtras = [] {
        return std::map<std::string, nlohmann::json>{
            {"os", "Windows"}, {"engine", {{"name", "analyzer"}, {"ms", 12}}}, {"bad", std::nan("")},
            {"nested_bad", nlohmann::json::array({1.0, INFINITY})}, {"diag_code", "D-1"}};
    };
    Feedback::composerDiagCode = "C-9";
    auto b = Feedback::diagnosticBundle(std::string("HTTP 413"));
    // The bundle's own "os" wins over the extra's.
    EXPECT_EQ(b["os"], platform::System::osVersionString());
    EXPECT_EQ(b["engine"], (nlohmann::json{{"name", "analyzer"}, {"ms", 12}}));
    // Extras holding a non-finite number, even nested, are dropped whole.
    EXPECT_FALSE(b.contains("bad"));
    EXPECT_FALSE(b.contains("nested_bad"));
    EXPECT_EQ(b["diag_code"], "D-1") << "an extra's code keeps the composer's out";
    EXPECT_FALSE(b.contains("diag_reason"));
    EXPECT_EQ(b["diagnostics"], "mic=ok");
    // The screenshot reason passed in is stored after "failed: ".
    EXPECT_EQ(b["screenshot_upload"], "failed: HTTP 413");

    Feedback::bundleExtras = nullptr;
    b = Feedback::diagnosticBundle(std::nullopt);
    // Without extras, the composer's code is used, together with the reason "user-report".
    EXPECT_EQ(b["diag_code"], "C-9");
    EXPECT_EQ(b["diag_reason"], "user-report");
    // An empty composer code adds neither key.
    Feedback::composerDiagCode = "";
    b = Feedback::diagnosticBundle(std::nullopt);
    EXPECT_FALSE(b.contains("diag_code"));
    EXPECT_FALSE(b.contains("diag_reason"));
}

TEST_F(FeedbackReport, ProductVersionAndBuildComeFromTheBundleOnce) {
    // The reset drops the cached product name and version so the bundle values below are read
    // fresh.
    Feedback::reset();
    platform::Bundle::setInfo("CFBundleDisplayName", std::nullopt);
    platform::Bundle::setInfo("CFBundleName", std::nullopt);
    platform::Bundle::setInfo("CFBundleShortVersionString", "9.1");
    // With neither name key present, the product name falls back to "this app".
    EXPECT_EQ(Feedback::productName(), "this app");
    EXPECT_EQ(Feedback::version(), "9.1");
    platform::Bundle::setInfo("CFBundleName", "Murmelo");
    platform::Bundle::setInfo("CFBundleShortVersionString", "9.2");
    EXPECT_EQ(Feedback::productName(), "this app") << "worked out at first read";
    EXPECT_EQ(Feedback::version(), "9.1");
    Feedback::reset();
    EXPECT_EQ(Feedback::productName(), "Murmelo");
    platform::Bundle::resetToDefaults();
}

TEST(FeedbackRules, ChannelFromTheReceiptName) {
    // Only the receipt file's exact last component decides: "receipt" and "sandboxReceipt" are
    // recognised, while a capitalised "Receipt" or no path gives "unknown".
    EXPECT_EQ(Feedback::channel(std::nullopt), "unknown");
    EXPECT_EQ(Feedback::channel("/Applications/M.app/Contents/_MASReceipt/receipt"), "appstore");
    EXPECT_EQ(Feedback::channel("/Applications/M.app/Contents/_MASReceipt/sandboxReceipt"), "testflight");
    EXPECT_EQ(Feedback::channel("/Applications/M.app/Contents/_MASReceipt/Receipt"), "unknown");
}

TEST(FeedbackRules, IntentsAndTheirTexts) {
    ASSERT_EQ(FeedbackIntent::allCases().size(), 3u);
    EXPECT_EQ(FeedbackIntent::allCases()[0].rawValue(), "idea");
    EXPECT_EQ(FeedbackIntent::allCases()[2].rawValue(), "praise");
    const FeedbackIntent bug = FeedbackIntent::Kind::bug;
    EXPECT_EQ(bug.label(), "Report a bug");
    EXPECT_EQ(bug.shortLabel(), "Bug");
    EXPECT_EQ(bug.icon(), "ladybug.fill");
    EXPECT_EQ(bug.noun(), "report");
    EXPECT_EQ(bug.prompt(), "What went wrong? What did you expect to happen instead?");
    EXPECT_EQ(FeedbackIntent(FeedbackIntent::Kind::praise).label(), "Send feedback");
    EXPECT_EQ(FeedbackIntent::fromRaw("praise"), FeedbackIntent(FeedbackIntent::Kind::praise));
    // `fromRaw` accepts only exact lowercase raw values.
    for (const char* other : {"", "Idea", "bugs", "feedback"}) EXPECT_EQ(FeedbackIntent::fromRaw(other), std::nullopt) << other;
}

TEST(FeedbackRules, AccentInk) {
    const Feedback::Color dark{0.1, 0.1, 0.12, 1}, white{1, 1, 1, 1};
    // Light accents (the default accent and yellow) get dark ink; dark blue, and no accent at all,
    // get white.
    EXPECT_EQ(Feedback::accentInk(Feedback::accentColor), dark);
    EXPECT_EQ(Feedback::accentInk(Feedback::Color{1, 1, 0, 1}), dark);
    EXPECT_EQ(Feedback::accentInk(Feedback::Color{0, 0, 0.5, 1}), white);
    EXPECT_EQ(Feedback::accentInk(std::nullopt), white);
}

class FeedbackContact : public ::testing::Test {
protected:
    // Each test starts and ends with cleared feedback state.
    void SetUp() override { Feedback::reset(); }
    void TearDown() override { Feedback::reset(); }
};

TEST_F(FeedbackContact, TheLookUpAnswersTheFirstPlausibleAddressTrimmed) {
    auto& d = platform::Defaults::standard();
    // With nothing stored the look-up answers an empty string.
    EXPECT_EQ(Feedback::resolveContactEmail(d), "");
    // "nope" is not a plausible address, so the look-up passes over it to the next key.
    d.setString("norvane.account.email", "nope");
    // The stored address is trimmed before it is answered, and it wins over the signedInEmail
    // address.
    d.setString("account.email", "  a@b.co \n");
    d.setString("signedInEmail", "later@b.co");
    EXPECT_EQ(Feedback::resolveContactEmail(d), "a@b.co");
    // An explicit key list replaces the default one.
    EXPECT_EQ(Feedback::resolveContactEmail(d, std::vector<std::string>{"signedInEmail"}), "later@b.co");
    // Rejected forms: nothing before the "@", a space, and no dot after the "@".
    for (const std::string bad : {"@x.com", "a b@x.com", "ab@xcom"}) {
        d.setString("account.email", bad);
        EXPECT_EQ(Feedback::resolveContactEmail(d, std::vector<std::string>{"account.email"}), "") << bad;
    }
    // The last rejected value is still stored under "account.email", so the default look-up goes
    // on to signedInEmail.
    EXPECT_EQ(Feedback::contactEmail(), "later@b.co");
}

TEST_F(FeedbackContact, RememberingStoresAPlausibleAddressEverywhere) {
    auto& d = platform::Defaults::standard();
    // The address is trimmed, then stored in both the defaults and the key-value store.
    Feedback::rememberContact(" me@work.example \n");
    EXPECT_EQ(d.string("feedback.contact.email"), "me@work.example");
    EXPECT_EQ(platform::KeyValueStore::string("feedback.contact.email"), "me@work.example");
    EXPECT_EQ(Feedback::contactEmail(), "me@work.example");
    EXPECT_EQ(Feedback::resolveContactEmail(d, std::vector<std::string>{}), "me@work.example") << "the synced store first";

    // Implausible addresses leave the stored one unchanged.
    Feedback::rememberContact("me at work.example");
    Feedback::rememberContact("nobody");
    EXPECT_EQ(d.string("feedback.contact.email"), "me@work.example");

    // A leading "@" is stored but never found again.
    Feedback::rememberContact("@handle.example");
    EXPECT_EQ(d.string("feedback.contact.email"), "@handle.example");
    EXPECT_EQ(Feedback::contactEmail(), "@handle.example") << "held in memory";
    EXPECT_EQ(Feedback::resolveContactEmail(d), "");
}

}  // namespace
