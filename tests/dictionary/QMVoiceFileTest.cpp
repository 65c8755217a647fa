/*
 * Tests QMVoiceFile's writing and locking against real files under the home folder. write replaces
 * a target through a temporary file, creates missing folders as 0700, leaves the target 0600 and
 * keeps the old target when a step fails; append adds newline-ended lines. locked runs a function
 * only while holding an exclusive flock on "<target>.lock", retrying for about a second. Holder
 * forks a child to hold that lock, and platform::Clock's virtual mode lets the retry pauses be
 * measured without real sleeping.
 */
#include "dictionary/QMVoiceFile.h"

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace murmelo;
namespace fs = std::filesystem;

namespace {

fs::path scratch(const std::string& name) { return fs::path(platform::Paths::home()) / name; }

// Masks off the file-type bits to leave only the permission bits.
mode_t modeOf(const fs::path& p) {
    struct stat st{};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

// Counts leftover temporary files by their ".tmp" ending.
int tmpFiles(const fs::path& folder) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().ends_with(".tmp")) ++n;
    return n;
}

// A second process that takes the lock on "<target>.lock" and holds it until told to let go.
struct Holder {
    pid_t pid = -1;
    int release[2] = {-1, -1};
    // The parent blocks on the ready pipe until the child holds the lock, so the test never runs
    // ahead of it.
    explicit Holder(const fs::path& target) {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        EXPECT_EQ(::pipe(release), 0);
        pid = ::fork();
        // In the child, the lock is released when the child exits and its descriptor closes.
        if (pid == 0) {
            const int fd = ::open((target.string() + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
            ::flock(fd, LOCK_EX);
            // Signals ready, then blocks until the parent writes to the release pipe.
            char c = 1;
            (void)!::write(ready[1], &c, 1);
            (void)!::read(release[0], &c, 1);
            ::_exit(0);
        }
        char c;
        EXPECT_EQ(::read(ready[0], &c, 1), 1);
        ::close(ready[0]);
        ::close(ready[1]);
    }
    // Wakes the child and reaps it, so the lock is gone by the time this returns.
    void letGo() {
        char c = 1;
        (void)!::write(release[1], &c, 1);
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
    }
    // Releases the child if a test ended without letting go.
    ~Holder() {
        if (pid > 0) letGo();
    }
};

}  // namespace

TEST(QMVoiceFile, WriteCreatesOwnerOnlyFoldersAndLeavesNoTemporaryFile) {
    const fs::path target = scratch("a/b/voice/name-use.json");
    ASSERT_TRUE(QMVoiceFile::write("{}", target));
    EXPECT_EQ(platform::Files::read(target.string()), "{}");
    // The file is owner-only, and each folder level that write created is 0700.
    EXPECT_EQ(modeOf(target), 0600u);
    EXPECT_EQ(modeOf(scratch("a")), 0700u);
    EXPECT_EQ(modeOf(scratch("a/b/voice")), 0700u);
    EXPECT_EQ(tmpFiles(target.parent_path()), 0);
}

TEST(QMVoiceFile, WriteMakesAnOpenTargetOwnerOnly) {
    const fs::path target = scratch("shared.json");
    // A world-readable target made outside QMVoiceFile.
    ASSERT_TRUE(platform::Files::atomicWrite(target.string(), "old", 0644));
    ASSERT_EQ(modeOf(target), 0644u);
    ASSERT_TRUE(QMVoiceFile::write("new", target));
    EXPECT_EQ(modeOf(target), 0600u);
    EXPECT_EQ(platform::Files::read(target.string()), "new");
}

TEST(QMVoiceFile, FailedRenameKeepsTheOldTargetAndRemovesTheTemporaryFile) {
    const fs::path target = scratch("voice/learned.json");
    ASSERT_TRUE(QMVoiceFile::write("old bytes", target));
    // Every rename in this folder now fails with EIO.
    platform::Files::injectFailure(target.parent_path().string(), platform::Files::Op::rename, EIO);
    EXPECT_FALSE(QMVoiceFile::write("new bytes", target));
    EXPECT_EQ(platform::Files::read(target.string()), "old bytes");
    EXPECT_EQ(tmpFiles(target.parent_path()), 0);
}

TEST(QMVoiceFile, TemporaryFileThatCannotBeCreatedLeavesTheTarget) {
    const fs::path target = scratch("voice/x.json");
    ASSERT_TRUE(QMVoiceFile::write("old", target));
    // Opening any path with this prefix fails, which covers the temporary file that write creates
    // beside the target.
    platform::Files::injectFailure((target.parent_path() / ".x.json.").string(), platform::Files::Op::open, EACCES);
    EXPECT_FALSE(QMVoiceFile::write("new", target));
    EXPECT_EQ(platform::Files::read(target.string()), "old");
}

TEST(QMVoiceFile, AppendsLinesToAMissingFile) {
    const fs::path target = scratch("voice/learned.jsonl");
    // Each call creates the file if it is missing and adds a newline.
    QMVoiceFile::append("A", target);
    QMVoiceFile::append("B", target);
    EXPECT_EQ(platform::Files::read(target.string()), "A\nB\n");
    EXPECT_EQ(modeOf(target), 0600u);
}

TEST(QMVoiceFile, LockHeldByAnotherProcessIsRefusedForAboutOneSecondThenTakenAtOnce) {
    const fs::path target = scratch("voice/name-use.json");
    QMVoiceFile::makeFolder(target.parent_path());
    Holder holder(target);

    // From here on, pauses advance a virtual clock instead of sleeping.
    platform::Clock::useVirtual();
    const double start = platform::Clock::monotonic();
    bool ran = false;
    const auto refused = QMVoiceFile::locked(target, [&] {
        ran = true;
        return 1;
    });
    const double waited = platform::Clock::monotonic() - start;
    // A refusal returns an empty optional and never calls the function.
    EXPECT_FALSE(refused.has_value());
    EXPECT_FALSE(ran);
    EXPECT_NEAR(waited, 39 * 0.025, 1e-6);  // 40 attempts, 39 pauses of 25 ms

    holder.letGo();
    const double again = platform::Clock::monotonic();
    const auto taken = QMVoiceFile::locked(target, [] { return std::string("ran"); });
    EXPECT_EQ(taken, std::optional<std::string>("ran"));
    EXPECT_EQ(platform::Clock::monotonic() - again, 0.0);  // the first attempt

    // The lock file is left in place and stays empty; only its lock matters.
    EXPECT_TRUE(fs::exists(target.string() + ".lock"));
    EXPECT_EQ(fs::file_size(target.string() + ".lock"), 0u);
}

// flock locks belong to the open file description, so a second opening of the lock file in the
// same process is refused while the outer one holds it; the outer call still succeeds and returns
// the inner call's false.
TEST(QMVoiceFile, TwoOpeningsInOneProcessExcludeEachOther) {
    const fs::path target = scratch("voice/name-use.json");
    auto outer = QMVoiceFile::locked(target, [&] {
        platform::Clock::useVirtual();  // the inner attempt pauses on the clock, not in real time
        return QMVoiceFile::locked(target, [] { return 2; }).has_value();
    });
    ASSERT_TRUE(outer.has_value());
    EXPECT_FALSE(*outer);
}

TEST(QMVoiceFile, RefusalOnTheRealClockTakesAboutOneSecond) {
    const fs::path target = scratch("voice/name-use.json");
    QMVoiceFile::makeFolder(target.parent_path());
    Holder holder(target);
    const double start = platform::Clock::monotonic();
    EXPECT_FALSE(QMVoiceFile::locked(target, [] { return 1; }).has_value());
    const double waited = platform::Clock::monotonic() - start;
    RecordProperty("refusal_seconds", std::to_string(waited));
    // The real wait must come close to the 0.975 s of pauses.
    EXPECT_GE(waited, 0.97);
    EXPECT_LT(waited, 2.0);
}
