// The MCP self-test: it passes on the real server and writes nothing; each decoy swapped in through a
// seam gives its own FAIL line and no closing line.
#include "automation/MCP.h"

#include "format/Formatter.h"
#include "platform/Files.h"

#include "../support/CaseName.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace murmelo::test {
namespace {

using nlohmann::json;

// Whether MCP::selftest passed, together with everything it printed to standard output during the
// run.
struct SelftestRun {
    bool ok;
    std::string out;
};

// Captures standard output around the self-test with gtest's internal capture, so its report can
// be compared as text.
SelftestRun runSelftest() {
    testing::internal::CaptureStdout();
    const bool ok = MCP::selftest();
    return {ok, testing::internal::GetCapturedStdout()};
}

// The configuration is placed first, so the byte-for-byte read afterwards shows the self-test left
// it exactly as it was.
TEST(McpSelftest, PassesAndWritesNothing) {
    const std::string bytes = R"({"vocabulary": ["Calvane"], "removeFillers": false})";
    ASSERT_TRUE(platform::Files::atomicWrite(Formatter::configURL(), bytes));
    const SelftestRun run = runSelftest();
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.out, "mcp selftest OK (9 tools, 3 decoys caught)\n");
    EXPECT_EQ(platform::Files::read(Formatter::configURL()).value(), bytes);
}

// A seam change the self-test must catch: install alters the seams, and failLine is the report
// line it must then print.
struct Decoy {
    std::string name;
    std::function<void(MCP::Seams&)> install;
    std::string failLine;
};

class McpSelftestDecoys : public testing::TestWithParam<Decoy> {
protected:
    // Resetting the seams after each case keeps one decoy from carrying over into the next test.
    void TearDown() override { MCP::seams() = MCP::Seams{}; }
};

// Each decoy must make the run fail, print its own FAIL line in full, and print no OK line.
TEST_P(McpSelftestDecoys, IsCaught) {
    GetParam().install(MCP::seams());
    const SelftestRun run = runSelftest();
    EXPECT_FALSE(run.ok);
    EXPECT_NE(run.out.find(GetParam().failLine + "\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("mcp selftest OK"), std::string::npos) << run.out;
}

// In the descriptor order the tools test pins down, index 4 is remove_entries and index 2 is
// add_substitutions. Altering those entries therefore shows up under the names the FAIL lines
// give.
INSTANTIATE_TEST_SUITE_P(
    Seams, McpSelftestDecoys,
    testing::Values(
        Decoy{"a tenth tool that wipes the vocabulary",
              [](MCP::Seams& s) {
                  // Adds a tenth descriptor whose name speaks of resetting; the destructive-verb
                  // check must reject it.
                  s.adjustTools = [](std::vector<json>& tools) {
                      tools.push_back({{"name", "reset_vocabulary"},
                                       {"description", "Remove every vocabulary word."},
                                       {"inputSchema", {{"type", "object"}, {"properties", json::object()}}}});
                  };
              },
              "FAIL mcp/no-destructive-verb: a tool that can wipe the dictionary was declared"},
        Decoy{"a clearing tool among the nine",
              [](MCP::Seams& s) { s.adjustTools = [](std::vector<json>& tools) { tools[4]["name"] = "clear_entries"; }; },
              "FAIL mcp/no-destructive-verb: a tool that can wipe the dictionary was declared"},
        Decoy{"set_preference accepting any name",
              [](MCP::Seams& s) { s.acceptsPreference = [](const std::string&) { return true; }; },
              "FAIL mcp/unknown-preference-refused"},
        Decoy{"a tool lost", [](MCP::Seams& s) { s.adjustTools = [](std::vector<json>& tools) { tools.pop_back(); }; },
              "FAIL mcp/tools-declared: only 8"},
        Decoy{"a tool without a description",
              [](MCP::Seams& s) { s.adjustTools = [](std::vector<json>& tools) { tools[2]["description"] = ""; }; },
              "FAIL mcp/schema/add_substitutions"},
        Decoy{"a nameless tool without a schema",
              [](MCP::Seams& s) {
                  // This descriptor has neither a name nor a schema, so the failure is reported
                  // under "?".
                  s.adjustTools = [](std::vector<json>& tools) { tools.push_back({{"description", "x"}}); };
              },
              "FAIL mcp/schema/?"}),
    ByName{});

}  // namespace
}  // namespace murmelo::test
