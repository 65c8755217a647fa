// The tidy probes in process: the model tidy of a file against a provider on 127.0.0.1, and the local
// rules over a file of JSON rows with the guard asked about candidates.
#include "app/probes/TidyProbe.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/HttpConfig.h"
#include "platform/Paths.h"
#include "platform/Task.h"
#include "polish/Polish.h"
#include "polish/Tidy.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <sys/stat.h>

namespace {

using murmelo::Tidy;
using murmelo::test::LoopbackServer;
using Answer = LoopbackServer::Answer;
namespace Probe = murmelo::TidyProbe;

const std::string kSaid = "so um we ship the build on thursday";
const std::string kTidy = "So we ship the build on Thursday.";

std::string reply(const std::string& text) {
    return nlohmann::json{{"content", {{{"type", "text"}, {"text", text}}}}, {"stop_reason", "end_turn"}}.dump();
}

class TidyProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Http::reset();
        platform::HttpConfig::reset();
        ASSERT_TRUE(platform::HttpConfig::setBaseAddress(platform::HttpConfig::Service::anthropic, server.url()));
        dir = murmelo::test::home();
        Tidy::debug = false;
    }
    void TearDown() override {
        server.release();
        platform::Task::waitAll();
        Tidy::debug = false;
        platform::HttpConfig::reset();
    }
    std::string write(const std::string& name, const std::string& text) {
        const std::string path = platform::Paths::join(dir, name);
        EXPECT_TRUE(platform::Files::atomicWrite(path, text));
        return path;
    }
    static void withKey() {
        ASSERT_TRUE(murmelo::Polish::save({"anthropic", "sk-ant-probe-1", "ignored"}));
        // A fresh model choice, so the pass asks for nothing but the tidy itself.
        platform::Defaults::standard().setString(Tidy::modelKey, "claude-haiku-5-5");
        platform::Defaults::standard().set(Tidy::modelResolvedAtKey, platform::DefaultsValue::date(platform::Clock::now()));
    }
    LoopbackServer server;
    std::string dir;
};

TEST_F(TidyProbeTest, TextFileDeclinesWithoutARequestForShortMissingOrUnreadableText) {
    withKey();
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"seven words", write("seven.txt", "we ship the build on thursday ok")},
        {"missing", dir + "/missing.txt"},
        {"empty", write("empty.txt", "")},
        // Eight words, but not UTF-8: read as empty text.
        {"not UTF-8", write("latin1.txt", "so um we ship the build on th\xfcrsday")},
    };
    for (const auto& [name, path] : cases) {
        std::ostringstream out;
        EXPECT_EQ(Probe::textFile(path, out), 1) << name;
        EXPECT_EQ(out.str(), std::string(Probe::declinedLine) + "\n") << name;
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(TidyProbeTest, TextFileWithoutAnOwnKeyDeclines) {
    std::ostringstream out;
    EXPECT_EQ(Probe::textFile(write("said.txt", kSaid), out), 1);
    EXPECT_EQ(out.str(), std::string(Probe::declinedLine) + "\n");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(TidyProbeTest, TextFileKeepsWhatTheGuardPassesAndPrintsItsDecisions) {
    withKey();
    const std::string path = write("said.txt", kSaid);
    server.then(Answer::ok(reply(kTidy)));
    server.then(Answer::ok(reply("So we ship the 5 builds on Thursday.")));

    std::ostringstream kept, declined;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Probe::textFile(path, kept), 0);
    EXPECT_EQ(Probe::textFile(path, declined), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(kept.str(), "KEPT\n" + kTidy + "\n");
    EXPECT_EQ(declined.str(), std::string(Probe::declinedLine) + "\n");
    EXPECT_NE(err.find("CANDIDATE\n" + kTidy + "\nGUARD: kept\n"), std::string::npos) << err;
    EXPECT_NE(err.find("GUARD: number added: 5\n"), std::string::npos) << err;
}

TEST_F(TidyProbeTest, RulesWriteOneRowPerUsableInputAndAskTheGuardAboutCandidates) {
    const std::string rowsPath = write("rows.jsonl",
                                       "{\"id\":\"a\",\"text\":\"we meet at 3 pm on friday\"}\n"
                                       "\n"
                                       "{\"id\":7,\"text\":\"numeric id\"}\n"
                                       "[\"an\",\"array\"]\n"
                                       "{\"id\":\"b\",\"text\":\"um so the plan is fine\",\"extra\":1}\n"
                                       "{\"id\":\"c\"}\n"
                                       "not json\n"
                                       "{\"id\":\"d\",\"text\":\"the meeting\\u2014it moved to monday\"}\n");
    // A later candidate for the same id wins; "a"'s candidate drops the 3, "d"'s keeps every word.
    const std::string cand = write("cand.jsonl",
                                   "{\"id\":\"a\",\"text\":\"We meet at 3 pm on Friday.\"}\n"
                                   "{\"id\":\"a\",\"text\":\"We meet in the afternoon on Friday.\"}\n"
                                   "{\"id\":\"d\",\"text\":\"The meeting \\u2014 it moved to Monday.\"}\n");
    const std::string outPath = dir + "/out.jsonl";
    std::ostringstream out;
    EXPECT_EQ(Probe::rules(rowsPath, outPath, cand, out), 0);
    EXPECT_EQ(out.str(), "3 rows\n");

    struct stat st {};
    ASSERT_EQ(::stat(outPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::vector<nlohmann::json> got;
    std::istringstream lines(platform::Files::read(outPath).value_or(""));
    for (std::string line; std::getline(lines, line);) got.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0]["id"], "a");
    EXPECT_EQ(got[1]["id"], "b");
    EXPECT_EQ(got[2]["id"], "d");
    for (const auto& row : got) {
        for (const char* key : {"id", "text", "formatted", "model", "why", "ms", "format_ms", "clean_already"})
            EXPECT_TRUE(row.contains(key)) << key << " in " << row.dump();
        EXPECT_GE(row["ms"].get<double>(), row["format_ms"].get<double>());
        EXPECT_EQ(row["model"].get<bool>(), !row["why"].empty());
        EXPECT_EQ(row["clean_already"].get<bool>(), Tidy::alreadyClean(row["formatted"].get<std::string>()));
    }
    EXPECT_FALSE(got[0].contains("guarded")) << "the candidate that drops a number is refused";
    EXPECT_FALSE(got[1].contains("guarded")) << "no candidate";
    ASSERT_TRUE(got[2].contains("guarded")) << got[2].dump();
    const std::string guarded = got[2]["guarded"];
    EXPECT_EQ(guarded.find("\u2014"), std::string::npos) << "dashes are replaced before the guard: " << guarded;
    EXPECT_NE(guarded.find("Monday"), std::string::npos);
}

TEST_F(TidyProbeTest, RulesWithNoUsableRowWriteAnEmptyFileAndSayThree) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"numeric ids", write("numeric.jsonl", "{\"id\":1,\"text\":\"one\"}\n{\"id\":2,\"text\":\"two\"}\n")},
        {"empty", write("empty.jsonl", "")},
        {"missing", dir + "/missing.jsonl"},
    };
    for (const auto& [name, path] : cases) {
        const std::string outPath = dir + "/out-" + std::to_string(std::hash<std::string>{}(name)) + ".jsonl";
        std::ostringstream out;
        EXPECT_EQ(Probe::rules(path, outPath, std::nullopt, out), 3) << name;
        EXPECT_EQ(out.str(), "0 rows\n") << name;
        EXPECT_EQ(platform::Files::read(outPath), std::optional<std::string>("")) << name;
    }
}

TEST_F(TidyProbeTest, RulesCountWhatWasProducedWhenTheOutputCannotBeWritten) {
    const std::string rowsPath = write("rows.jsonl", "{\"id\":\"a\",\"text\":\"hello there\"}\n");
    std::ostringstream out;
    EXPECT_EQ(Probe::rules(rowsPath, dir + "/no/such/folder/out.jsonl", std::nullopt, out), 0);
    EXPECT_EQ(out.str(), "1 rows\n");
}

}  // namespace
