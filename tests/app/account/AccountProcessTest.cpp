// The account wiring seen from outside: `murmelo` run as a command-line verb and as the app, in the
// test's scratch HOME, with the keychain store watched through inotify.
#include "account/NorvanePro.h"
#include "platform/Files.h"
#include "platform/HttpMessage.h"
#include "platform/Keychain.h"
#include "platform/Paths.h"
#include "speech/NameCheck.h"
#include "tests/account/AccountTestSupport.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/inotify.h>
#include <thread>

namespace murmelo::test {
namespace {

// This token is seeded into the keychain. The cases check that it never appears in the process
// output.
constexpr const char* kToken = "nv-seeded-token";

// A status of -1 means the process ended by a signal, and -2 means it was killed as hung.
struct ProcessRun {
    int status = -1;
    std::string output;
};

// Runs murmelo with `arguments` and the extra environment; standard output and error in one text.
// With `stopAfter`, the run is asked to end (SIGTERM) once that text has appeared.
ProcessRun runMurmelo(const std::vector<std::string>& arguments, std::vector<std::string> env,
               const std::string& stopAfter = {}) {
    // The output file lives in the scratch HOME, and each run truncates it.
    const std::string out = home() + "/run.out";
    const pid_t pid = fork();
    // In the child, the file becomes both standard output and standard error, so the text holds
    // the two streams interleaved.
    if (pid == 0) {
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        dup2(fd, 2);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // `putenv` keeps pointers into the child's copy of `env`, which stays alive until `execv`
        // replaces the process image.
        for (auto& e : env) putenv(e.data());
        std::vector<char*> argv{const_cast<char*>(MURMELO_EXECUTABLE)};
        for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(MURMELO_EXECUTABLE, argv.data());
        // `_exit` is reached only if `execv` fails. It leaves without running the test binary's
        // exit handlers in the child.
        _exit(127);
    }
    auto read = [&] {
        std::ifstream in(out);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    int st = 0;
    bool asked = false;
    // 2400 polls of 50 ms give a bound of about 120 seconds.
    for (int i = 0; i < 2400; ++i) {  // a generous bound, only to report a hang
        if (waitpid(pid, &st, WNOHANG) == pid) return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, read()};
        // `asked` sends SIGTERM only once. After it, the loop keeps polling until the process
        // exits.
        if (!stopAfter.empty() && !asked && read().find(stopAfter) != std::string::npos) {
            kill(pid, SIGTERM);
            asked = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // After the bound, SIGKILL and a blocking wait reap the child before reporting -2.
    kill(pid, SIGKILL);
    waitpid(pid, &st, 0);
    return {-2, read()};
}

// Every open, read, write or creation inside a folder while it is watched.
class FolderWatch {
public:
    explicit FolderWatch(const std::string& folder) {
        // IN_NONBLOCK makes `events()` return once the queue is empty instead of waiting.
        fd_ = inotify_init1(IN_NONBLOCK);
        wd_ = inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_ACCESS | IN_MODIFY | IN_CREATE | IN_MOVED_TO);
    }
    ~FolderWatch() { ::close(fd_); }
    // This is false if either the inotify instance or the watch could not be made.
    bool watching() const { return fd_ >= 0 && wd_ >= 0; }
    std::vector<std::string> events() {
        std::vector<std::string> out;
        alignas(inotify_event) char buf[8192];
        // Reading stops when `read` returns 0 or -1, which for a nonblocking descriptor with
        // nothing queued is -1.
        for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;)
            for (char* p = buf; p < buf + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                // Events on the watched folder itself carry no name (`len` 0), so they are
                // labelled "(folder)".
                out.push_back(std::string(e->len ? e->name : "(folder)") + " mask " + std::to_string(e->mask));
                // Each record is the fixed header followed by `len` bytes of name.
                p += sizeof(inotify_event) + e->len;
            }
        return out;
    }

private:
    int fd_ = -1;
    int wd_ = -1;
};

class AccountProcess : public ::testing::Test {
protected:
    void SetUp() override {
        dir = home();
        heard = write("heard.txt", "we asked nor vane about the launch plan");
        names = write("names.txt", "Norvane\nAda Lovelace");
        audio = std::string(MURMELO_FIXTURES) + "/speech/open-the-window.wav";
        // The name check is already offered to this account, as after an earlier run.
        NameCheck::remember(true, kToken);
        seedAccountItem("token", kToken);
        // The loopback server answers the transcribe path with corrected text, so a signed-in
        // probe has something to print.
        server.on("/v1/speech/transcribe", LoopbackServer::Answer::ok(R"({"text":"We asked Norvane about the launch plan"})"));
    }
    void TearDown() override { server.release(); }
    std::string write(const std::string& name, const std::string& text) {
        const std::string path = platform::Paths::join(dir, name);
        EXPECT_TRUE(platform::Files::atomicWrite(path, text));
        return path;
    }
    // The bundle path decides whether the run counts as the installed app. The gateway URL points
    // the process at the loopback server.
    std::vector<std::string> probeEnv(const std::string& bundle) {
        return {"MURMELO_BUNDLE_PATH=" + bundle, "MURMELO_GATEWAY_URL=" + server.url()};
    }
    LoopbackServer server;
    std::string dir, heard, names, audio;
};

const char* kShutLine = "NorvaneAccount: the account gate is shut in this process";

TEST_F(AccountProcess, AVerbAsksForTheAccountYetNeverOpensTheKeychainStore) {
    const std::string folder = platform::Paths::parent(platform::Keychain::filePath());
    // The watch is set before the run so that any access the child makes to the keychain folder is
    // recorded.
    FolderWatch watch(folder);
    ASSERT_TRUE(watch.watching());
    const ProcessRun run = runMurmelo({"--namecheck-probe", audio, heard, names}, probeEnv("/Applications/Murmelo.app"));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("\"error\":\"no answer\""), std::string::npos) << run.output;
    // The verb did ask for the token: the gate answered it, signed out, and said so once.
    EXPECT_NE(run.output.find(kShutLine), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(kToken), std::string::npos);
    // No event of any kind reached the keychain folder during the run.
    EXPECT_EQ(watch.events(), std::vector<std::string>{});
    // The signed-out probe sent nothing to the server, which is why it printed "no answer".
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(AccountProcess, AVerbRunInAFreshHomeCreatesNoKeychain) {
    // `freshHome` replaces the scratch HOME, so no keychain folder exists before the run.
    freshHome();
    const std::string keychains = platform::Paths::parent(platform::Keychain::filePath());
    const ProcessRun run = runMurmelo({"--namecheck-probe", audio, write("h.txt", "hello there"), write("n.txt", "Ada")},
                               probeEnv("/Applications/Murmelo.app"));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_FALSE(platform::Files::exists(keychains));
}

TEST_F(AccountProcess, ASignedInProbeFromTheInstalledAppSendsTheSeededToken) {
    const ProcessRun run = runMurmelo({"--namecheck-probe", audio, heard, names, "--signed-in"},
                               probeEnv("/Applications/Murmelo.app"));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("\"text\":\"We asked Norvane about the launch plan\""), std::string::npos) << run.output;
    const auto sent = server.requests();
    ASSERT_FALSE(sent.empty()) << run.output;
    bool carried = false;
    for (const auto& r : sent)
        if (r.path == "/v1/speech/transcribe")
            carried = platform::findHeader(r.headers, "x-norvane-account") == std::string(kToken);
    EXPECT_TRUE(carried);
    EXPECT_EQ(run.output.find(kShutLine), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(kToken), std::string::npos) << "the token never reaches the console";
}

TEST_F(AccountProcess, ASignedInProbeFromAnotherCopyIsRefusedAndSendsNothing) {
    const ProcessRun run = runMurmelo({"--namecheck-probe", audio, heard, names, "--signed-in"},
                               probeEnv(home() + "/Downloads/Murmelo.app"));
    // Status 2 comes with the refusal line, and nothing is sent.
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.output.find("{\"error\":\"--signed-in runs only from /Applications/Murmelo.app\"}"), std::string::npos)
        << run.output;
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(AccountProcess, TheAppOpensTheGateBeforeItReadsTheAccount) {
    // With no arguments the app itself starts. It is asked to stop once the hold-key line shows
    // that startup got that far.
    const ProcessRun run = runMurmelo({}, {"MURMELO_BUNDLE_PATH=/Applications/Murmelo.app"}, "Murmelo: hold key ");
    EXPECT_NE(run.output.find("Murmelo: hold key "), std::string::npos) << run.output;
    // The status menu read the account while it was built: through an open gate, so without the line.
    EXPECT_EQ(run.output.find(kShutLine), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(kToken), std::string::npos);
}

}  // namespace
}  // namespace murmelo::test
