// The running-copy self-test: two fake app bundles in a scratch folder, real processes started from
// them, and the swap script's `running` function asked about each. A role process is the decoy; real
// copies and a plain launch at a path holding a space and a backslash are the controls.
#include "update/QMUpdate.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/MacFiles.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/PropertyList.h"
#include "platform/Tools.h"

extern char** environ;

namespace murmelo {

QMUpdateHook<std::string(const std::vector<std::string>&)> QMUpdate::copyCheckUnderTest{
    [](const std::vector<std::string>& roles) { return QMUpdate::shimRunningFunction(roles); }};

namespace {

constexpr const char* kExe = "CopyCheckExe";
constexpr double kVisibilityPause = 0.1;

const std::vector<std::string> kSetList{"31", "32"};
const std::vector<std::string> kOtherList{"32"};
const std::vector<std::string> kEmptyList{};

struct BuildError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A fake bundle: its executable a copy of `tool`, an XML Info.plist with two keys, signed ad hoc (the
// signature's result does not matter here). Throws the description of the first step that failed.
void buildBundle(const std::string& bundle, const std::string& tool, const std::string& identifier) {
    const std::string macOS = bundle + "/Contents/MacOS";
    std::error_code ec;
    std::filesystem::create_directories(macOS, ec);
    if (ec) throw BuildError(platform::MacFiles::errorFor(ec.value(), macOS, true).description);
    const std::string exe = macOS + "/" + kExe;
    std::filesystem::copy_file(tool, exe, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) throw BuildError(platform::MacFiles::errorFor(ec.value(), exe).description);
    const nlohmann::json info = {{"CFBundleExecutable", kExe}, {"CFBundleIdentifier", identifier}};
    const std::string plist = bundle + "/Contents/Info.plist";
    if (!platform::Files::atomicWrite(plist, platform::PropertyList::serialize(info, false), 0644))
        throw BuildError(platform::MacFiles::errorFor(errno, plist).description);
    (void)QMUpdate::run(platform::Tools::kCodesign, {"--force", "--sign", "-", exe});
}

// Every process the test started, until the end: stopped by terminating it when it still runs and
// waiting for it to exit, whether or not it was ever seen.
class Started {
public:
    ~Started() { stopAll(); }

    // The executable with its arguments, output and errors on the null device; the standard input on
    // `input` when given (the process keeps it), else on the null device. The pid, or the spawn's error.
    pid_t start(const std::string& exe, const std::vector<std::string>& args, int input, int& error) {
        std::vector<std::string> text{exe};
        text.insert(text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : text) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        error = posix_spawn_file_actions_init(&actions);
        if (error != 0) return 0;
        if (input >= 0) {
            error = posix_spawn_file_actions_adddup2(&actions, input, 0);
        } else {
            error = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        }
        if (error == 0) error = posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        if (error == 0) error = posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        if (error == 0) error = posix_spawn(&pid, text[0].c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0) return 0;
        pids_.push_back(pid);
        return pid;
    }

    void stop(pid_t pid) {
        if (pid <= 0) return;
        for (auto it = pids_.begin(); it != pids_.end(); ++it) {
            if (*it != pid) continue;
            pids_.erase(it);
            if (::waitpid(pid, nullptr, WNOHANG) == 0) {
                ::kill(pid, SIGTERM);
                while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
                }
            }
            return;
        }
    }

    // Terminates every remembered process that still runs, then waits for each.
    void stopAll() {
        std::vector<pid_t> waiting;
        for (const pid_t pid : pids_)
            if (::waitpid(pid, nullptr, WNOHANG) == 0) {
                ::kill(pid, SIGTERM);
                waiting.push_back(pid);
            }
        for (const pid_t pid : waiting)
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        pids_.clear();
    }

private:
    std::vector<pid_t> pids_;
};

// The function for `roles` run by /bin/sh on `bundle`: true when it answers status 0.
bool running(const std::vector<std::string>& roles, const std::string& bundle) {
    const std::string script = QMUpdate::copyCheckUnderTest(roles) + "\nrunning \"$1\"";
    const auto r = platform::Process::run("/bin/sh", {"-c", script, "sh", bundle});
    return r.started && r.normalExit && r.status == 0;
}

// Real processes take real time to show up: asked up to `asks` times, 0.1 s apart (no pause after
// the last ask).
bool becomesVisible(const std::string& bundle, int asks) {
    for (int i = 0; i < asks; ++i) {
        if (running(kEmptyList, bundle)) return true;
        if (i + 1 < asks) platform::Clock::sleep(kVisibilityPause);
    }
    return false;
}

}  // namespace

QMUpdate::SelftestResult QMUpdate::copyCheckSelftest(int visibilityAsks) {
    SelftestResult result;
    auto& failures = result.failures;
    const std::string scratch = platform::Paths::temporaryDirectory() + "/QMUpdate-copycheck-" + platform::Crypto::uuidString();
    const std::string bundle = scratch + "/Copy Check.app";
    const std::string exe = bundle + "/Contents/MacOS/" + kExe;
    try {
        buildBundle(bundle, "/bin/sleep", "app.norvane.copycheck");
    } catch (const std::exception& e) {
        platform::Files::removeTree(scratch);
        result.failures = {std::string("could not build the fake bundle: ") + e.what() + " (NOT MEASURED)"};
        return result;
    }
    {
        Started started;
        const auto expect = [&failures](bool holds, const std::string& line) {
            if (!holds) failures.push_back(line);
        };
        int error = 0;

        // 1-2. Nothing started.
        expect(!running(kSetList, bundle), "control: nothing running, list set, was reported running");
        expect(!running(kEmptyList, bundle), "control: nothing running, list empty, was reported running");

        // 3-5. A role process.
        if (const pid_t decoy = started.start(exe, {"31"}, -1, error); decoy == 0) {
            failures.push_back("NOT MEASURED: could not start the decoy process");
        } else {
            if (!becomesVisible(bundle, visibilityAsks)) {
                failures.push_back("NOT MEASURED: the decoy process never appeared in ps");
            } else {
                expect(!running(kSetList, bundle),
                       "decoy: `<Exe> " + std::string("31") + "` is a role in the list, yet running() still reports a copy running");
                expect(running(kEmptyList, bundle),
                       "control: with the list EMPTY the same process must still count as running (today's behavior)");
                expect(running(kOtherList, bundle),
                       "control: a list that does not name `" + std::string("31") + "` must still count it as a copy");
            }
            started.stop(decoy);
        }

        // 6. A real copy.
        if (const pid_t control = started.start(exe, {"77"}, -1, error); control == 0) {
            failures.push_back("NOT MEASURED: could not start the control process");
        } else {
            if (!becomesVisible(bundle, visibilityAsks)) {
                failures.push_back("NOT MEASURED: the control process never appeared in ps");
            } else {
                expect(running(kSetList, bundle),
                       "control: `<Exe> " + std::string("77") + "` is not in the list, so running() must report a copy running");
            }
            started.stop(control);
        }

        // 7. Both at once.
        const pid_t role = started.start(exe, {"31"}, -1, error);
        const pid_t copy = started.start(exe, {"77"}, -1, error);
        if (role == 0 || copy == 0) {
            failures.push_back("NOT MEASURED: could not start the mixed processes");
        } else if (!becomesVisible(bundle, visibilityAsks)) {
            failures.push_back("NOT MEASURED: the mixed processes never appeared in ps");
        } else {
            expect(running(kSetList, bundle), "control: a role process AND a real copy running: running() must be true");
        }
        started.stop(role);
        started.stop(copy);

        // 8. Everything stopped.
        expect(!running(kSetList, bundle) && !running(kEmptyList, bundle),
               "control: after stopping everything, running() still says a copy is running");

        // 9-10. A plain launch at a path holding a backslash and a space.
        const std::string bare = scratch + "/Copy\\Check Bare.app";
        int pipeFds[2] = {-1, -1};
        pid_t plain = 0;
        try {
            buildBundle(bare, "/bin/cat", "app.norvane.copycheck.bare");
            expect(!running(kSetList, bare), "control: nothing running at the backslash path, yet running() said a copy was");
            // cat waits on a pipe whose writing end stays open here, so it keeps running.
            if (::pipe2(pipeFds, O_CLOEXEC) != 0)
                throw std::runtime_error(platform::MacFiles::errorFor(errno, bare).description);
            plain = started.start(bare + "/Contents/MacOS/" + kExe, {}, pipeFds[0], error);
            ::close(pipeFds[0]);
            if (plain == 0) throw std::runtime_error(std::strerror(error));
            if (!becomesVisible(bare, visibilityAsks)) {
                failures.push_back("NOT MEASURED: the plain-launch process never appeared in ps");
            } else {
                expect(running(kSetList, bare),
                       "a plain launch (`<Exe>` with no argument) at a path holding a backslash is a running copy, yet "
                       "running() with the role list set did not see it");
            }
        } catch (const std::exception& e) {
            failures.push_back(std::string("NOT MEASURED: could not build the plain-launch bundle: ") + e.what());
        }
        if (pipeFds[1] >= 0) ::close(pipeFds[1]);
        started.stop(plain);
    }

    result.notes.push_back("copy check: " +
                           (failures.empty() ? std::string("PASSED") : std::to_string(failures.size()) + " failure(s)") +
                           " (1 decoy, 6 controls; paths with a space and a backslash; a plain launch with no "
                           "argument; numeric roles because /bin/sleep needs a number)");
    platform::Files::removeTree(scratch);
    return result;
}

}  // namespace murmelo
