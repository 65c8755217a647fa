// The own-key tidy pass against a provider on 127.0.0.1: its request, the model choice, the cost
// ledger and its cap (edges, roll-over, concurrent bookings from threads and another process, a ledger
// that cannot be read or written), the usage events, the time limit and the debug lines.
#include <gtest/gtest.h>

#include "core/Stats.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/HttpConfig.h"
#include "platform/Paths.h"
#include "platform/Task.h"
#include "polish/Polish.h"
#include "polish/Tidy.h"
#include "tests/support/StatCount.h"
#include "tests/support/LoopbackServer.h"

#include <cerrno>
#include <chrono>
#include <future>
#include <thread>

#include <unicode/timezone.h>

#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

using namespace murmelo;
using murmelo::test::LoopbackServer;
using murmelo::test::statCount;
using Answer = LoopbackServer::Answer;
using platform::HttpConfig;
using Usage = Tidy::Usage;

namespace {

const std::string kKey = "sk-ant-SECRET-777";
// Eight words: the shortest text the pass sends.
const std::string kSaid = "so um we ship the build on thursday";
const std::string kEight = "so um we ship the build on thursday";
const std::string kTidy = "So we ship the build on Thursday.";
const char* kModels = R"({"data":[{"id":"claude-haiku-4-5","created_at":"2025-10-01T00:00:00Z"},
    {"id":"claude-sonnet-5-5","created_at":"2026-09-01T00:00:00Z"},{"id":"claude-haiku-5-5","created_at":"2026-09-15T00:00:00Z"}]})";

std::string reply(const std::string& text, const char* stop = "end_turn") {
    return nlohmann::json{{"content", {{{"type", "text"}, {"text", text}}}}, {"stop_reason", stop}}.dump();
}

class TidyPass : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        platform::Clock::useVirtual(1'804'154'400);  // 2027-03-04 10:00 UTC
        platform::Http::reset();
        HttpConfig::reset();
        ASSERT_TRUE(HttpConfig::setBaseAddress(HttpConfig::Service::anthropic, server.url()));
        ASSERT_TRUE(Polish::save({"anthropic", kKey, "ignored-model"}));
        Tidy::debug = false;
    }
    void TearDown() override {
        server.release();
        platform::Task::waitAll();
        HttpConfig::reset();
        platform::Files::clearInjectedFailures();
    }
    static void storeModel(const std::string& id, double at) {
        platform::Defaults::standard().setString(Tidy::modelKey, id);
        platform::Defaults::standard().set(Tidy::modelResolvedAtKey, platform::DefaultsValue::date(at));
    }
    static void writeLedger(const std::string& json) {
        platform::Files::makeDirs(platform::Paths::murmeloDir());
        ASSERT_TRUE(platform::Files::atomicWrite(Usage::url(), json));
    }
    std::vector<LoopbackServer::Request> to(const std::string& path) const {
        std::vector<LoopbackServer::Request> out;
        for (auto& r : server.requests())
            if (r.path == path) out.push_back(r);
        return out;
    }
    LoopbackServer server;
};

TEST_F(TidyPass, FirstTidyPicksTheModelSendsTheTidyRequestAndBooksIt) {
    server.on("/v1/models", Answer::ok(kModels));
    server.on("/v1/messages", Answer::ok(reply("<dictation>\n" + kTidy + "\n</dictation>")));
    EXPECT_EQ(Tidy::clean("  " + kSaid + "\n", {}), kTidy) << "accepted without the tags";

    ASSERT_EQ(to("/v1/models").size(), 1u);
    EXPECT_EQ(to("/v1/models")[0].target, "/v1/models?limit=100");
    EXPECT_EQ(platform::Defaults::standard().string("tidyModel"), "claude-haiku-5-5");
    EXPECT_EQ(platform::Defaults::standard().date("tidyModelResolvedAt"), platform::Clock::now());

    const auto sent = to("/v1/messages");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(platform::findHeader(sent[0].headers, "x-api-key"), kKey);
    EXPECT_EQ(platform::findHeader(sent[0].headers, "anthropic-version"), "2023-06-01");
    EXPECT_EQ(platform::findHeader(sent[0].headers, "content-type"), "application/json");
    const auto body = nlohmann::json::parse(sent[0].body);
    const auto expected = nlohmann::json{
        {"model", "claude-haiku-5-5"},
        {"max_tokens", 4096},
        {"system", Tidy::instruction()},
        {"thinking", {{"type", "disabled"}}},
        {"output_config", {{"effort", "low"}}},
        {"messages",
         {{{"role", "user"},
           {"content", "<dictation>\n" + kSaid + "\n</dictation>\n\nReturn only the tidied dictation, with every name kept."}}}}};
    EXPECT_EQ(body, expected);

    const auto ledger = nlohmann::json::parse(*platform::Files::read(Usage::url()));
    EXPECT_EQ(ledger["calls"], 1);
    EXPECT_EQ(ledger["capUSD"], 3.0);
    EXPECT_EQ(ledger["month"], "2027-03");
    EXPECT_EQ(ledger["refusedForCap"], 0);
    EXPECT_NEAR(ledger["usd"].get<double>(),
                Tidy::price("claude-haiku-5-5", kSaid.size(), static_cast<int64_t>(Tidy::instruction().size())), 1e-15);
    for (const auto& line : platform::Http::logLines()) EXPECT_EQ(line.find(kKey), std::string::npos) << line;
    for (const auto& r : server.requests()) EXPECT_EQ(r.target.find(kKey), std::string::npos);
}

TEST_F(TidyPass, SevenWordsSendNothingAndBookNothing) {
    EXPECT_EQ(Tidy::clean("so um we ship it on thursday", {}), std::nullopt);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(platform::Files::exists(Usage::url()));
    // Another provider, or no settings, end the same way.
    ASSERT_TRUE(Polish::save({"openai", kKey, "m"}));
    EXPECT_EQ(Tidy::clean(kEight, {}), std::nullopt);
    ASSERT_TRUE(Polish::clearConfig());
    EXPECT_EQ(Tidy::clean(kEight, {}), std::nullopt);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(platform::Files::exists(Usage::url()));
}

TEST_F(TidyPass, EachBadAnswerGivesNothingAndCountsOnce) {
    storeModel("claude-haiku-5-5", platform::Clock::now());
    const struct {
        const char* name;
        Answer answer;
        const char* event;
    } cases[] = {
        {"401 with a body", Answer::withStatus(401, R"({"error":{"message":"invalid x-api-key"}})"), "failed"},
        {"429", Answer::withStatus(429), "failed"},
        {"500", Answer::withStatus(500, "oops"), "failed"},
        {"not json", Answer::ok("not json"), "failed"},
        {"html", Answer::ok("<html></html>"), "failed"},
        {"an array", Answer::ok("[]"), "failed"},
        {"refusal", Answer::ok(reply(kTidy, "refusal")), "failed"},
        {"a redirect", Answer::withStatus(307, "", {{"location", "/v1/messages"}}), "failed"},
        {"content without text blocks", Answer::ok(R"({"content":[{"type":"thinking"}]})"), "declined"},
        {"only white space", Answer::ok(reply(" \n ")), "declined"},
        {"a reply", Answer::ok(reply("Certainly! Here is your text, tidied up: so we ship the build on Thursday.")),
         "declined"},
        {"a summary", Answer::ok(reply("Shipping Thursday.")), "declined"},
        {"a number invented", Answer::ok(reply("So we ship the 5 builds on Thursday.")), "declined"},
        {"dashes everywhere", Answer::ok(reply("So \u2014 we ship \u2014 the build \u2013 on \u2014 Thursday \u2014 now, team.")),
         "declined"},
    };
    for (const auto& c : cases) {
        LoopbackServer local;
        ASSERT_TRUE(HttpConfig::setBaseAddress(HttpConfig::Service::anthropic, local.url()));
        local.then(c.answer);
        const int64_t failed = statCount("cleanup.polished.failed");
        const int64_t declined = statCount("cleanup.polished.declined");
        const std::string text = kSaid;
        EXPECT_EQ(Tidy::clean(text, {}), std::nullopt) << c.name;
        EXPECT_EQ(text, kSaid);
        const bool isFailed = std::string(c.event) == "failed";
        EXPECT_EQ(statCount("cleanup.polished.failed") - failed, isFailed ? 1 : 0) << c.name;
        EXPECT_EQ(statCount("cleanup.polished.declined") - declined, isFailed ? 0 : 1) << c.name;
        EXPECT_EQ(local.requests().size(), 1u) << c.name << ": one request, never retried or redirected";
    }
    EXPECT_EQ(Usage::load().calls, static_cast<int64_t>(std::size(cases))) << "every sent call stays booked";
}

TEST_F(TidyPass, TransportFailuresCountAsFailed) {
    storeModel("claude-haiku-5-5", platform::Clock::now());
    ASSERT_TRUE(HttpConfig::setBaseAddress(HttpConfig::Service::anthropic,
                                           "http://127.0.0.1:" + std::to_string(LoopbackServer::closedPort())));
    const int64_t failed = statCount("cleanup.polished.failed");
    EXPECT_EQ(Tidy::clean(kSaid, {}), std::nullopt);
    EXPECT_EQ(statCount("cleanup.polished.failed") - failed, 1);
}

TEST_F(TidyPass, ASlowProviderIsGivenUpAtTheLimit) {
    storeModel("claude-haiku-5-5", platform::Clock::now());
    const struct {
        const char* name;
        Answer answer;
    } cases[] = {
        {"never answers", Answer::ok(reply(kTidy)).heldUntilReleased()},
        {"dribbles past the limit", Answer::dripping(5000, 20)},
    };
    for (const auto& c : cases) {
        LoopbackServer slow;
        ASSERT_TRUE(HttpConfig::setBaseAddress(HttpConfig::Service::anthropic, slow.url()));
        slow.then(c.answer);
        const double start = platform::Clock::monotonic();
        const int64_t failed = statCount("cleanup.polished.failed");
        auto running = std::async(std::launch::async, [] { return Tidy::clean(kSaid, {}); });
        ASSERT_TRUE(slow.waitForRequests(1)) << c.name;
        const double limit = Tidy::timeout(8);  // 4.12 s
        platform::Clock::advance(limit - 0.01);
        EXPECT_EQ(running.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout) << c.name;
        platform::Clock::advance(0.01);
        ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready) << c.name;
        EXPECT_EQ(running.get(), std::nullopt) << c.name;
        EXPECT_NEAR(platform::Clock::monotonic() - start, limit, 1e-9) << c.name;
        EXPECT_EQ(statCount("cleanup.polished.failed") - failed, 1) << c.name;
        slow.release();
    }
}

TEST_F(TidyPass, ModelChoiceLastsADayThenRefreshesInTheBackground) {
    server.on("/v1/messages", Answer::ok(reply(kTidy)));
    storeModel("claude-haiku-4-5", platform::Clock::now() - 86399);
    EXPECT_EQ(Tidy::fastModel(kKey), "claude-haiku-4-5");
    EXPECT_TRUE(to("/v1/models").empty()) << "fresh for a day";
    storeModel("claude-haiku-4-5", platform::Clock::now() + 3600);
    EXPECT_EQ(Tidy::fastModel(kKey), "claude-haiku-4-5") << "a date in the future counts as fresh";

    server.on("/v1/models", Answer::ok(kModels));
    storeModel("claude-haiku-4-5", platform::Clock::now() - 86400);
    EXPECT_EQ(Tidy::fastModel(kKey), "claude-haiku-4-5") << "the stale choice answers at once";
    platform::Task::waitAll();
    EXPECT_EQ(platform::Defaults::standard().string(Tidy::modelKey), "claude-haiku-5-5") << "refreshed behind it";

    // A list without a Haiku model, or no list at all, changes nothing.
    for (const auto& answer : {Answer::ok(R"({"data":[{"id":"claude-sonnet-5-5"}]})"), Answer::ok(R"({"models":[]})"),
                               Answer::withStatus(500)}) {
        LoopbackServer local;
        ASSERT_TRUE(HttpConfig::setBaseAddress(HttpConfig::Service::anthropic, local.url()));
        local.then(answer);
        platform::Defaults::standard().remove(Tidy::modelKey);
        EXPECT_EQ(Tidy::refreshModel(kKey), std::nullopt);
        EXPECT_EQ(platform::Defaults::standard().string(Tidy::modelKey), std::nullopt);
        local.then(answer);
        EXPECT_EQ(Tidy::clean(kSaid, {}), std::nullopt) << "no model, no call";
        EXPECT_FALSE(platform::Files::exists(Usage::url()));
    }
}

TEST_F(TidyPass, TheCapAtItsEdges) {
    // 1000 characters with the bare instruction cost 0.0002385 dollars with claude-haiku-5-5.
    const struct {
        const char* name;
        double usd;
        bool booked;
    } cases[] = {
        {"one call too many", 2.9999, false},
        {"exactly at the cap", 2.9997615, true},
        {"plenty left", 1.0, true},
    };
    for (const auto& c : cases) {
        writeLedger(nlohmann::json{{"month", "2027-03"}, {"usd", c.usd}, {"calls", 4}, {"refusedForCap", 2}, {"capUSD", 3.0}}.dump());
        const int64_t capped = statCount("cleanup.polished.capped");
        EXPECT_EQ(Tidy::reserve("claude-haiku-5-5", 1000), c.booked) << c.name;
        const Usage u = Usage::load();
        EXPECT_EQ(u.calls, c.booked ? 5 : 4) << c.name;
        EXPECT_EQ(u.refusedForCap, c.booked ? 2 : 3) << c.name;
        EXPECT_NEAR(u.usd, c.booked ? c.usd + 0.0002385 : c.usd, 1e-12) << c.name;
        EXPECT_EQ(statCount("cleanup.polished.capped") - capped, c.booked ? 0 : 1) << c.name;
    }
    // A refused call sends nothing.
    storeModel("claude-haiku-5-5", platform::Clock::now());
    writeLedger(R"({"month":"2027-03","usd":3.0,"calls":1,"refusedForCap":0,"capUSD":3.0})");
    EXPECT_EQ(Tidy::clean(kSaid, {}), std::nullopt);
    EXPECT_TRUE(to("/v1/messages").empty());
}

TEST_F(TidyPass, TheMonthRollsOverKeepingTheCap) {
    writeLedger(R"({"month":"2027-02","usd":4.5,"calls":90,"refusedForCap":7,"capUSD":5})");
    EXPECT_EQ(Usage::load(), (Usage{"2027-03", 0, 0, 0, 5}));
    // The first of April in UTC is still March at UTC-8.
    platform::Clock::setWallTime(1'806'537'600 + 3600);  // 2027-04-01 01:00 UTC
    EXPECT_EQ(Usage::thisMonth(), "2027-04");
    setenv("TZ", "America/Los_Angeles", 1);
    tzset();
    icu::TimeZone::adoptDefault(icu::TimeZone::detectHostTimeZone());
    EXPECT_EQ(Usage::thisMonth(), "2027-03");
    setenv("TZ", "UTC", 1);
    tzset();
    icu::TimeZone::adoptDefault(icu::TimeZone::detectHostTimeZone());
    ASSERT_TRUE(Tidy::reserve("claude-haiku-5-5", 1000));
    EXPECT_EQ(Usage::load(), (Usage{"2027-04", 0.0002385, 1, 0, 5}));
}

TEST_F(TidyPass, AnUndecodableLedgerIsKeptAsideAndStartsFreshWithTheDefaultCap) {
    const std::string broken = R"({"month":"2027-03","usd":2.5,"calls":3,"refusedForCap":0})";  // no capUSD
    for (const std::string& bytes : {broken, std::string("not json"), std::string(R"({"month":"2027-03","usd":"2","calls":1,"refusedForCap":0,"capUSD":3})")}) {
        platform::Files::removeTree(platform::Paths::murmeloDir());
        writeLedger(bytes);
        EXPECT_EQ(Usage::load(), Usage::fresh()) << bytes;
        ASSERT_TRUE(Tidy::reserve("claude-haiku-5-5", 1000)) << bytes;
        EXPECT_EQ(Usage::load().calls, 1);
        EXPECT_EQ(Usage::load().capUSD, 3.0);
        std::vector<std::string> aside;
        for (const auto& name : platform::Files::list(platform::Paths::murmeloDir()))
            if (name.rfind("polish-usage.json.unreadable-", 0) == 0) aside.push_back(name);
        ASSERT_EQ(aside.size(), 1u) << bytes;
        EXPECT_EQ(aside[0], "polish-usage.json.unreadable-20270304-100000");
        EXPECT_EQ(platform::Files::read(platform::Paths::join(platform::Paths::murmeloDir(), aside[0])), bytes);
    }
}

TEST_F(TidyPass, ABookingThatCannotBeKeptRefusesTheCall) {
    writeLedger(R"({"month":"2027-03","usd":1,"calls":1,"refusedForCap":0,"capUSD":3})");
    const auto before = platform::Files::read(Usage::url());
    const struct {
        const char* name;
        std::string path;
        platform::Files::Op op;
    } cases[] = {
        {"ledger unwritable", Usage::url(), platform::Files::Op::rename},
        {"ledger unreadable", Usage::url(), platform::Files::Op::read},
        {"lock file unopenable", Usage::lockURL(), platform::Files::Op::open},
    };
    for (const auto& c : cases) {
        platform::Files::injectFailure(c.path, c.op, EACCES, 1000);
        EXPECT_FALSE(Tidy::reserve("claude-haiku-5-5", 1000)) << c.name;
        platform::Files::clearInjectedFailures();
        EXPECT_EQ(platform::Files::read(Usage::url()), before) << c.name;
    }
    // A copy aside that cannot be made leaves the undecodable ledger where it is.
    writeLedger("not json");
    platform::Files::injectFailure(Usage::url() + ".unreadable-", platform::Files::Op::open, EACCES, 1000);
    EXPECT_FALSE(Tidy::reserve("claude-haiku-5-5", 1000));
    platform::Files::clearInjectedFailures();
    EXPECT_EQ(platform::Files::read(Usage::url()), "not json");
}

TEST_F(TidyPass, NoBookingIsLostBetweenThreadsAndAnotherProcess) {
    constexpr int kThreads = 3;
    constexpr int kEach = 25;
    writeLedger(R"({"month":"2027-03","usd":0,"calls":0,"refusedForCap":0,"capUSD":1000})");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int ok = 0;
        for (int i = 0; i < kEach; ++i) ok += Tidy::reserve("claude-haiku-5-5", 1000);
        _exit(ok == kEach ? 0 : 1);
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < kEach; ++i) Tidy::reserve("claude-haiku-5-5", 1000);
        });
    for (auto& t : threads) t.join();
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const Usage u = Usage::load();
    EXPECT_EQ(u.calls, (kThreads + 1) * kEach);
    EXPECT_NEAR(u.usd, (kThreads + 1) * kEach * 0.0002385, 1e-9);
}

TEST_F(TidyPass, DebugLinesNameTheGuardsDecision) {
    storeModel("claude-haiku-5-5", platform::Clock::now());
    Tidy::debug = true;
    server.then(Answer::ok(reply(kTidy)));
    server.then(Answer::ok(reply("So we ship the 5 builds on Thursday.")));
    testing::internal::CaptureStderr();
    EXPECT_EQ(Tidy::clean(kSaid, {}), kTidy);
    EXPECT_EQ(Tidy::clean(kSaid, {}), std::nullopt);
    const std::string err = testing::internal::GetCapturedStderr();
    Tidy::debug = false;
    EXPECT_NE(err.find("CANDIDATE\n" + kTidy + "\nGUARD: kept\n"), std::string::npos) << err;
    EXPECT_NE(err.find("CANDIDATE\nSo we ship the 5 builds on Thursday.\nGUARD: number added: 5\n"), std::string::npos) << err;
    EXPECT_EQ(err.find(kKey), std::string::npos);
}

TEST_F(TidyPass, SpellingsAreSentOnlyForTermsThatWereSaid) {
    storeModel("claude-haiku-5-5", platform::Clock::now());
    server.then(Answer::ok(reply("It should look closer to the Zidor Flow variation, like we did on WhatsApp Skellan.")));
    const std::vector<std::string> vocabulary = {"Zidor Flow", "Skellan", "Dana Whitfield", "Zidor", "you :)"};
    const std::string said = "it should look closer to the zeedor flow variation like we did on whatsapp skel lan";
    EXPECT_EQ(Tidy::soundsLike(said, vocabulary), (std::vector<std::string>{"Zidor Flow", "Skellan", "Zidor"}));
    EXPECT_EQ(Tidy::soundsLike(said, vocabulary, 1), std::vector<std::string>{"Zidor Flow"});
    EXPECT_EQ(Tidy::skeleton("Zidor Flow"), "zdrfl");
    EXPECT_EQ(Tidy::skeleton("whisper flow"), "wsprfl");
    EXPECT_EQ(Tidy::skeleton(""), "");
    EXPECT_EQ(Tidy::system(vocabulary, said),
              Tidy::instruction() + "\n\n" + Tidy::spellingsLead() + "Zidor Flow; Skellan; Zidor");
    EXPECT_EQ(Tidy::system({"Dana Whitfield"}, said), Tidy::instruction());
    EXPECT_EQ(Tidy::system({"a", "", "b"}, ""), Tidy::instruction() + "\n\n" + Tidy::spellingsLead() + "a; b");
    Tidy::clean(said, vocabulary);  // what the guard makes of the respelled answer is its own test
    const auto body = nlohmann::json::parse(server.requests().back().body);
    EXPECT_EQ(body["system"], Tidy::system(vocabulary, said));
}

TEST(TidyFixed, InstructionLimitsAndPrices) {
    EXPECT_EQ(Tidy::characterCount(Tidy::instruction()), 1040u);
    EXPECT_EQ(Tidy::instruction().find("\n\n\n"), std::string::npos);
    EXPECT_EQ(Tidy::spellingsLead().substr(Tidy::spellingsLead().size() - 2), ": ");
    const struct {
        int words;
        double seconds;
    } limits[] = {{0, 4}, {8, 4.12}, {200, 7}, {733, 14.995}, {734, 15}, {5000, 15}};
    for (const auto& l : limits) EXPECT_NEAR(Tidy::timeout(l.words), l.seconds, 1e-9) << l.words;
    EXPECT_NEAR(Tidy::price("claude-haiku-5-5", 1000), 0.0002385, 1e-12);
    EXPECT_NEAR(Tidy::price("claude-haiku-9", 1000), 0.00477, 1e-12);
    EXPECT_NEAR(Tidy::price("claude-haiku-5-5-20270101", 1000), 0.0002385, 1e-12);
    EXPECT_NEAR(Tidy::price("claude-haiku-5-55", 1000), 0.00477, 1e-12) << "only a dash-separated variant shares the price";
}

TEST(TidyFixed, SelftestPasses) {
    testing::internal::CaptureStdout();
    const bool ok = Tidy::selftest();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok) << out;
    EXPECT_EQ(out, "PASS tidy: 4 controls, 7 decoys, sound-alikes, picker and price\n");
}

TEST(TidyStripTags, DropsBothTagsAndNothingElse) {
    const struct {
        const char* answer;
        const char* want;
    } cases[] = {
        {"<dictation>\nWe ship Friday.\n</dictation>", "\nWe ship Friday.\n"},
        {"We ship <b>Friday</b> < 3 pm", "We ship <b>Friday</b> < 3 pm"},
        {"a<dictation>b</dictation>c<dictation>", "abc"},
        {"<dictation", "<dictation"},
        {"</dict", "</dict"},
        {"<<dictation>>", "<>"},
        // What is left where a tag was is not searched again.
        {"<dict<dictation>ation>", "<dictation>"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Tidy::stripTags(c.answer), c.want) << c.answer;
}

// An answer made of a quarter of a million tags: a strip that searches from the start after every
// removal moves the whole rest each time (minutes); one pass takes milliseconds. The bound is
// hundreds of times the one pass's need, so a busy machine does not trip it.
TEST(TidyStripTags, AHugeRunOfTagsStripsInOnePass) {
    std::string answer = "keep ";
    for (int i = 0; i < 256000; ++i) answer += i % 2 ? "</dictation>" : "<dictation>";
    answer += " this";
    const auto start = std::chrono::steady_clock::now();
    const auto out = Tidy::stripTags(answer);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(out, "keep  this");
    EXPECT_LT(seconds, 3.0);
}

}  // namespace
