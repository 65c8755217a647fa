// "murmelo --mcp" as a process: standard output carries nothing but answer lines, a last request cut
// off without its line end is still answered, and the end of input ends the process with status 0.
#include "automation/MCP.h"

#include "format/Formatter.h"
#include "platform/Files.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace murmelo::test {
namespace {

using nlohmann::json;

// The child's exit status, or 1000 plus the raw wait status when it did not exit normally, and all
// of its standard output; status stays -1 when the pipes could not be made.
struct Finished {
    int status = -1;
    std::string out;
};

// Runs `murmelo --mcp` in the test's scratch HOME with `input` on its standard input; standard error
// goes to a file, so only what the server writes to standard output comes back.
Finished runServer(const std::string& input) {
    // The environment is built from scratch: HOME and TMPDIR point at the scratch home, Qt runs
    // offscreen, PATH is minimal, and LSAN_OPTIONS is passed on when set so leak-checking settings
    // still reach the child.
    const std::string home = platform::Paths::home();
    const std::string errPath = home + "/mcp-stderr.txt";
    std::vector<std::string> env = {"HOME=" + home, "TMPDIR=" + home, "QM_SELFTEST_FOCUS_GUARD=1",
                                    "QT_QPA_PLATFORM=offscreen", "PATH=/usr/bin:/bin"};
    if (const char* lsan = std::getenv("LSAN_OPTIONS")) env.push_back(std::string("LSAN_OPTIONS=") + lsan);
    // execve needs a null-terminated array of mutable char pointers; these point into env, which
    // stays valid in the child after fork.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // The program path comes from the MURMELO_EXECUTABLE macro; mutable copies are made because
    // argv needs char pointers.
    std::string program = MURMELO_EXECUTABLE, verb = "--mcp";
    char* argv[] = {program.data(), verb.data(), nullptr};

    int in[2], out[2];
    // If a pipe cannot be made, a default Finished with status -1 is returned.
    if (pipe(in) != 0 || pipe(out) != 0) return {};
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t child = fork();
    // In the child the pipe ends become descriptors 0 and 1 and the file becomes 2, and every
    // original is closed so the server sees end of input once the parent closes in[1]; if execve
    // fails, _exit(127) leaves without running the parent's exit handlers.
    if (child == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err, 2);
        for (int fd : {in[0], in[1], out[0], out[1], err}) close(fd);
        execve(argv[0], argv, envp.data());
        _exit(127);
    }
    // The parent closes the ends it does not use; with out[1] still open here, read would never
    // see end of file.
    close(in[0]);
    close(out[1]);
    close(err);
    // The input is small: written whole, then closed, before the answers are read.
    size_t written = 0;
    // Loops over partial writes and stops early on an error, so a short write cannot hang the
    // test.
    while (written < input.size()) {
        const ssize_t n = write(in[1], input.data() + written, input.size() - written);
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    close(in[1]);
    Finished f;
    char buffer[4096];
    // Reads until end of file, which comes when every holder of the write end, the server
    // included, has closed it.
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) f.out.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    // The child is reaped only after its output is drained, so a full pipe cannot block it before
    // it exits.
    waitpid(child, &status, 0);
    f.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + status;
    return f;
}

TEST(McpProcess, OnlyAnswerLinesOnStandardOutputAndExitZeroAtTheEndOfInput) {
    const Finished f = runServer(
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"2025-06-18\"}}\n"
        "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
        "\n"
        "[{\"id\":9,\"method\":\"ping\"}]\n"
        "{\"id\":2,\"method\":\"ping\"}\n"
        "{\"id\":3,\"method\":\"tools/call\",\"params\":{\"name\":\"add_vocabulary\",\"arguments\":{\"words\":[\"Calvane\"]}}}");
    EXPECT_EQ(f.status, 0) << platform::Files::read(platform::Paths::home() + "/mcp-stderr.txt").value_or("");
    std::istringstream lines(f.out);
    std::vector<json> answers;
    for (std::string line; std::getline(lines, line);) {
        const json j = json::parse(line, nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << "not a protocol line on standard output: " << line;
        answers.push_back(j);
    }
    ASSERT_EQ(answers.size(), 3u) << f.out;
    EXPECT_EQ(answers[0]["id"], 1);
    EXPECT_EQ(answers[0]["result"]["protocolVersion"], "2025-06-18");
    EXPECT_EQ(answers[1]["error"]["message"], "Unknown method \"ping\"");
    EXPECT_EQ(answers[2]["result"]["content"][0]["text"], "Added 1 word to the vocabulary (1 total).");
    EXPECT_EQ(Formatter::load().vocabulary, std::vector<std::string>{"Calvane"});
}

// Every id a client may send comes back as the very text it sent, however large or oddly written the
// number; an id of another kind gets the invalid-request answer; none is met with silence.
TEST(McpProcess, EveryIdComesBackAsItsOwnText) {
    // Builds the expected unknown-method answer around an id given as its raw text.
    const auto unknown = [](const std::string& id) {
        return R"({"jsonrpc":"2.0","id":)" + id + R"(,"error":{"code":-32601,"message":"Unknown method \"ping\""}})";
    };
    const std::string invalid =
        R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request: the id must be a text, a number or null"}})";
    // A 400-digit integer, far beyond any 64-bit range.
    const std::string digits400 = "7" + std::string(399, '3');
    struct Case {
        std::string name;
        std::string line;
        std::string answer;
    };
    // Numeric and text ids return verbatim whatever their size, precision, sign or escapes; white
    // space around an id is dropped; of two ids the last wins; a huge number elsewhere matters
    // only inside params; objects, arrays and booleans get the invalid-request answer with a null
    // id.
    const std::vector<Case> cases = {
        {"20 digits", R"({"jsonrpc":"2.0","id":18446744073709551616,"method":"ping"})", unknown("18446744073709551616")},
        {"400 digits", R"({"id":)" + digits400 + R"(,"method":"ping"})", unknown(digits400)},
        {"negative beyond 64 bits", R"({"id":-18446744073709551617,"method":"ping"})", unknown("-18446744073709551617")},
        {"fractional with every digit", R"({"id":0.1000000000000000055511151231257827,"method":"ping"})",
         unknown("0.1000000000000000055511151231257827")},
        {"fractional with a trailing zero", R"({"id":1.50,"method":"ping"})", unknown("1.50")},
        {"past any double", R"({"id":1e400,"method":"ping"})", unknown("1e400")},
        {"past any double, negative", R"({"id":-1E+400,"method":"ping"})", unknown("-1E+400")},
        {"minus zero", R"({"id":-0,"method":"ping"})", unknown("-0")},
        {"minus zero point zero", R"({"id":-0.0,"method":"ping"})", unknown("-0.0")},
        {"white space around the id", "{\"id\" :\t42 , \"method\":\"ping\"}", unknown("42")},
        {"text with escapes", R"({"id":"a\u00e9\"b\/c","method":"ping"})", unknown(R"("a\u00e9\"b\/c")")},
        {"null", R"({"id":null,"method":"ping"})", unknown("null")},
        {"the last of two ids", R"({"id":1,"id":2e400,"method":"ping"})", unknown("2e400")},
        {"a result carries it too", R"({"id":1e400,"method":"tools/call","params":{"name":"nope"}})",
         R"({"jsonrpc":"2.0","id":1e400,"result":{"content":[{"text":"Unknown tool \"nope\".","type":"text"}]}})"},
        {"a huge number in a member not read", R"({"id":9,"method":"ping","pad":[1e400]})", unknown("9")},
        {"a huge number in the params", R"({"id":10,"method":"tools/call","params":{"name":"x","arguments":{"n":1e400}}})",
         R"({"jsonrpc":"2.0","id":10,"error":{"code":-32602,"message":"Invalid params: a number in them is too large to read"}})"},
        {"nested objects", R"({"id":{"a":{"b":[1,{"c":1e400}]}},"method":"ping"})", invalid},
        {"an array", R"({"id":[1],"method":"tools/list"})", invalid},
        {"a boolean", R"({"id":true,"method":"ping"})", invalid},
    };
    // All cases go to one run, one per line, so the answers must come back one per request and in
    // the same order.
    std::string input;
    for (const Case& c : cases) input += c.line + "\n";
    const Finished f = runServer(input);
    EXPECT_EQ(f.status, 0);
    std::istringstream lines(f.out);
    std::vector<std::string> answers;
    for (std::string line; std::getline(lines, line);) answers.push_back(line);
    // The answer count must equal the case count, so no request is met with silence.
    ASSERT_EQ(answers.size(), cases.size()) << f.out;
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(answers[i], cases[i].answer) << cases[i].name;
}

// With no input at all the server exits 0 and writes nothing to standard output.
TEST(McpProcess, EmptyInputEndsAtOnceWithNothingWritten) {
    const Finished f = runServer("");
    EXPECT_EQ(f.status, 0);
    EXPECT_EQ(f.out, "");
}

}  // namespace
}  // namespace murmelo::test
