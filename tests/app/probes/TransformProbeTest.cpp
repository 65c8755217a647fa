// "--transform" in process against a provider and a gateway on 127.0.0.1: the listing with its key
// column, the usage errors, and each outcome's lines and status through both provider shapes and
// served polish.
#include "app/probes/TransformProbe.h"
#include "platform/Http.h"
#include "platform/HttpConfig.h"
#include "platform/NetworkPath.h"
#include "platform/Task.h"
#include "polish/Polish.h"
#include "speech/NameCheck.h"
#include "tests/support/LoopbackServer.h"
#include "transforms/TransformStore.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace {

using murmelo::NameCheck;
using murmelo::Polish;
using murmelo::Transform;
using murmelo::test::LoopbackServer;
using Answer = LoopbackServer::Answer;
namespace Probe = murmelo::TransformProbe;

const std::string kText = "so um we should ship it on thursday I think because the memo is late";

// Fixture that gives each test a loopback provider and a loopback gateway, a store holding only
// the built-in transforms, and no saved cloud key.
class TransformProbeTest : public ::testing::Test {
protected:
    // Both provider services point at the one provider server and the gateway service at the
    // other, so every request the probe makes can be read back from requests().
    void SetUp() override {
        platform::Http::reset();
        platform::NetworkPath::reset();
        platform::HttpConfig::reset();
        for (auto s : {platform::HttpConfig::Service::anthropic, platform::HttpConfig::Service::openAI})
            ASSERT_TRUE(platform::HttpConfig::setBaseAddress(s, provider.url()));
        ASSERT_TRUE(platform::HttpConfig::setBaseAddress(platform::HttpConfig::Service::gateway, gateway.url()));
        // Clearing the saved config here means each test starts with no cloud key, which is why
        // the first outcome run below reports NO CLOUD KEY.
        Polish::clearConfig();
        murmelo::TransformStore::save(Transform::builtIns());
    }
    // The servers are released before waiting on outstanding tasks; the account hook and config
    // are then cleared so the next test starts signed out with no key.
    void TearDown() override {
        provider.release();
        gateway.release();
        platform::Task::waitAll();
        NameCheck::setAccountSource(nullptr);
        Polish::clearConfig();
        platform::HttpConfig::reset();
    }
    struct Run {
        int status;
        std::string out;
    };
    // Prepends the verb so callers pass only what follows it, runs the probe in process with its
    // output captured in a string stream, and returns the exit status with the full text written.
    static Run run(std::vector<std::string> after) {
        after.insert(after.begin(), "--transform");
        std::ostringstream out;
        const int status = Probe::run(after, 0, out);
        return {status, out.str()};
    }
    // Shared by the whole fixture; each test answers paths on these with on() and inspects what
    // arrived with requests().
    LoopbackServer provider, gateway;
};

// Builds a store with a hotkey on the third built-in, every rule of the first off, and a renamed
// copy of Polish with every rule off, then checks the listing line by line.
TEST_F(TransformProbeTest, TheListingShowsKeysBlockedTransformsAndTheCloudEngine) {
    auto list = Transform::builtIns();
    list[2].shortcutKey = "3";
    list[0].rules = {{"concise", false}};  // Polish runs with every rule off
    Transform off = Transform::polish();
    off.id = "mine";
    off.name = "Mine";
    off.rules = {{"concise", false}};
    list.push_back(off);
    murmelo::TransformStore::save(list);
    const auto listed = run({"--list"});
    EXPECT_EQ(listed.status, 0);
    // Polish with every rule off still lists unblocked, while the copy below, which differs only
    // in id and name, is blocked, so the block goes by id and not by the rules alone.
    EXPECT_NE(listed.out.find("transforms on this machine:\n  polish  [no hotkey]  Polish\n"), std::string::npos);
    EXPECT_NE(listed.out.find("  bullets  [3]  Bullets\n"), std::string::npos);
    EXPECT_NE(listed.out.find("  mine  [BLOCKED: Every rule is off, so this would have nothing to do. Turn at least one "
                              "on.]  Mine\n"),
              std::string::npos);
    // With no key saved, the engine line names Polish as the one transform that still works, since
    // it does not use the cloud key.
    EXPECT_NE(listed.out.find("cloud engine: NO KEY (every transform except Polish, which asks your AI plans, is inert)"),
              std::string::npos);
    EXPECT_EQ(run({}).out, listed.out) << "the verb alone lists too";
    ASSERT_TRUE(Polish::save({"openai", "sk-test", "model-x"}));
    // An id followed by --list still lists, and once a key is saved the engine line reads
    // configured.
    EXPECT_NE(run({"bullets", "--list"}).out.find("cloud engine: configured"), std::string::npos);
    // Listing and the key check never contact the provider.
    EXPECT_TRUE(provider.requests().empty());
}

// Unknown ids, including a flag in the id position and an id differing only in case, and a known
// id with --text missing, valueless or empty, each exit 2 with exactly one line.
TEST_F(TransformProbeTest, UsageErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{"--nope", "--text", "x"}, "no transform with id '--nope'. --transform --list shows what exists.\n"},
        {{"Bullets", "--text", "x"}, "no transform with id 'Bullets'. --transform --list shows what exists.\n"},
        {{"bullets"}, "usage: --transform bullets --text \"the text to transform\"\n"},
        {{"bullets", "--text"}, "usage: --transform bullets --text \"the text to transform\"\n"},
        {{"bullets", "--text", ""}, "usage: --transform bullets --text \"the text to transform\"\n"},
    };
    // The whole output is compared, so any extra line besides the usage or unknown-id message
    // fails the case.
    for (const auto& c : cases) {
        const auto r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.out;
        EXPECT_EQ(r.out, c.out);
    }
}

// Walks every outcome in turn: no key, accepted and refused through each provider shape, served
// polish signed out and signed in, and a transform that is not runnable.
TEST_F(TransformProbeTest, EachOutcomeHasItsLinesAndStatus) {
    const std::string header = "transform: Bullets (bullets)\nIN:  " + kText + "\n";
    // No key is saved yet, so the probe stops before sending: status 1 and an empty request list.
    auto r = run({"bullets", "--text", kText});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, header + "NO CLOUD KEY — Style → Polish and rules → Punctuation engine. Nothing was sent.\n");
    EXPECT_TRUE(provider.requests().empty());

    // One provider shape: the name saved with the key, the path the loopback answers on, and how
    // the reply text is wrapped in that provider's JSON.
    struct Shape {
        const char* provider;
        const char* path;
        std::function<std::string(const std::string&)> body;
    };
    const Shape shapes[] = {
        {"anthropic", "/v1/messages",
         [](const std::string& t) { return nlohmann::json{{"content", {{{"type", "text"}, {"text", t}}}}}.dump(); }},
        {"openai", "/v1/chat/completions",
         [](const std::string& t) { return nlohmann::json{{"choices", {{{"message", {{"content", t}}}}}}}.dump(); }},
    };
    // For each shape, a saved key plus a well-formed reply gives status 0 and ACCEPTED; the same
    // path answering 500 gives status 1 and REFUSED.
    for (const auto& s : shapes) {
        ASSERT_TRUE(Polish::save({s.provider, "sk-test", "model-x"}));
        // The reply text, newline included, is printed after OUT: exactly as returned.
        provider.on(s.path, Answer::ok(s.body("- Ship it on Thursday\n- The memo is late")));
        r = run({"bullets", "--text", kText});
        EXPECT_EQ(r.status, 0) << s.provider;
        EXPECT_EQ(r.out, header + "OUT: - Ship it on Thursday\n- The memo is late\nACCEPTED\n") << s.provider;
        // A server error ends in the same REFUSED line as a result that fails the acceptance test.
        provider.on(s.path, Answer::withStatus(500));
        r = run({"bullets", "--text", kText});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, header + "REFUSED — no result, or the result failed this transform's acceptance test.\n")
            << s.provider;
    }
    // Served polish: signed out, then an answer that may be offered.
    r = run({"polish", "--text", kText});
    // No account hook is set yet, so served polish stops at the sign-in message even though a
    // cloud key is saved; only the text from POLISH: onward is compared.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.substr(r.out.find("POLISH: ")),
              "POLISH: Sign in to your Norvane account in Settings, under General, to polish. Your text is unchanged.\n");
    // Signing in through the account hook is what lets the gateway request go out.
    NameCheck::setAccountSource([] { return std::optional<std::string>("nv-transform-token"); });
    gateway.on("/v1/polish", Answer::ok(R"({"ok":true,"text":"We should ship it on Thursday, since the memo is late."})"));
    r = run({"polish", "--text", kText});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "transform: Polish (polish)\nIN:  " + kText +
                         "\nOUT: We should ship it on Thursday, since the memo is late.\nACCEPTED\n");
    // A transform whose instruction is gone is not runnable, and says why.
    auto list = Transform::builtIns();
    // Giving the second built-in, run below as prompt-engineer, a template of one space makes it
    // report not runnable, so a whitespace-only template counts as empty.
    list[1].template_ = " ";
    murmelo::TransformStore::save(list);
    r = run({"prompt-engineer", "--text", kText});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("NOT RUNNABLE: The output shape is empty, so there is nothing to convert into.\n"),
              std::string::npos);
}

}  // namespace
