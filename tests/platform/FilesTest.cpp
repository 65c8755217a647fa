/*
 * Exercises the file helpers inside the test home folder: atomic whole-file replacement with
 * permission modes, appends, and copies set aside under time-stamped names. It also covers
 * owner-only folders, modification times, the home-relative and temporary paths, and a lock file
 * held by another process. Failures injected per operation check that a failed write or append
 * leaves the earlier content in place.
 */
#include "platform/FileLock.h"
#include "platform/Files.h"
#include "platform/Paths.h"

#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Files = platform::Files;
namespace Paths = platform::Paths;

// Without a mode the file is written 0600, and an explicit 0644 applies on replacement. No ".tmp"
// name remains in the folder afterwards.
TEST(Files, AtomicWriteReplacesWholeAndKeepsMode) {
    const auto p = Paths::join(murmelo::test::home(), "state.json");
    ASSERT_TRUE(Files::atomicWrite(p, "first"));
    ASSERT_TRUE(Files::atomicWrite(p, "second, longer"));
    EXPECT_EQ(Files::read(p), "second, longer");
    EXPECT_EQ(Files::mode(p), 0600u);
    ASSERT_TRUE(Files::atomicWrite(p, "x", 0644));
    EXPECT_EQ(Files::mode(p), 0644u);
    for (auto& n : Files::list(murmelo::test::home())) EXPECT_EQ(n.find(".tmp"), std::string::npos) << n;
}

// A failure is injected at open, write and rename in turn, and each time the old content survives.
TEST(Files, FailedAtomicWriteLeavesTheOldFileAndNoTemporary) {
    const auto p = Paths::join(murmelo::test::home(), "keep.json");
    ASSERT_TRUE(Files::atomicWrite(p, "old"));
    for (auto op : {Files::Op::open, Files::Op::write, Files::Op::rename}) {
        Files::injectFailure(p, op, ENOSPC);
        EXPECT_FALSE(Files::atomicWrite(p, "new"));
        EXPECT_EQ(Files::read(p), "old");
    }
    EXPECT_EQ(Files::list(murmelo::test::home()).size(), 2u);  // keep.json and tmp/
}

// append creates the file with mode 0600. An injected write failure returns false and leaves the
// content unchanged.
TEST(Files, AppendAddsAndReportsFailure) {
    const auto p = Paths::join(murmelo::test::home(), "log.jsonl");
    EXPECT_TRUE(Files::append(p, "a\n"));
    EXPECT_TRUE(Files::append(p, "b\n"));
    EXPECT_EQ(Files::read(p), "a\nb\n");
    EXPECT_EQ(Files::mode(p), 0600u);
    Files::injectFailure(p, Files::Op::write, EIO);
    EXPECT_FALSE(Files::append(p, "c\n"));
    EXPECT_EQ(Files::read(p), "a\nb\n");
}

namespace {
// The zone the stamps are read in, for one case: the next case finds the zone it had before.
class ZoneUTC {
public:
    // Saves any existing TZ, switches to UTC and calls tzset, so stamps formatted afterwards use
    // UTC.
    ZoneUTC() {
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    // Puts back the saved zone, or removes TZ if there was none, and calls tzset again.
    ~ZoneUTC() {
        if (saved_) setenv("TZ", saved_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> saved_;
};
}  // namespace

// Three copies made at the same instant get the bare stamp first, then "-2" and "-3". Each copy
// holds the source's content, and the source itself is left untouched.
TEST(Files, CopyAsideNamesWithStampAndCounter) {
    const ZoneUTC zone;
    const auto p = Paths::join(murmelo::test::home(), "formatting.json");
    ASSERT_TRUE(Files::atomicWrite(p, "{broken"));
    const double when = 1'800'000'000.0;  // 2027-01-15 08:00:00 UTC
    auto a = Files::copyAside(p, ".unreadable-", when);
    auto b = Files::copyAside(p, ".unreadable-", when);
    auto c = Files::copyAside(p, ".unreadable-", when);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(*a, p + ".unreadable-20270115-080000");
    EXPECT_EQ(*b, p + ".unreadable-20270115-080000-2");
    EXPECT_EQ(*c, p + ".unreadable-20270115-080000-3");
    EXPECT_EQ(Files::read(*c), "{broken");
    EXPECT_EQ(Files::read(p), "{broken");
}

// makeDirs creates the nested folders with 0755, and ensureOwnerOnlyDir tightens the last one to
// 0700. A modification time keeps its fractional seconds to within a millisecond.
TEST(Files, OwnerOnlyFoldersAndMtimes) {
    const auto d = Paths::join(murmelo::test::home(), "a/b/c");
    ASSERT_TRUE(Files::makeDirs(d, 0755));
    ASSERT_TRUE(Files::ensureOwnerOnlyDir(d));
    EXPECT_EQ(Files::mode(d), 0700u);
    const auto f = Paths::join(d, "f");
    ASSERT_TRUE(Files::atomicWrite(f, "x"));
    ASSERT_TRUE(Files::setModificationTime(f, 1'700'000'000.25));
    EXPECT_NEAR(*Files::modificationTime(f), 1'700'000'000.25, 1e-3);
}

// With TMPDIR set, temporaryDirectory gives the home's tmp. Once TMPDIR is unset it still gives a
// real directory: lstat shows it is not a link, its mode is 0700 and it is owned by the current
// user.
TEST(Paths, HomeRelativeFoldersAndPrivateTemporaryFolder) {
    const auto h = murmelo::test::home();
    EXPECT_EQ(Paths::home(), h);
    EXPECT_EQ(Paths::murmeloDir(), h + "/.murmelo");
    EXPECT_EQ(Paths::applicationSupport(), h + "/Library/Application Support");
    EXPECT_EQ(Paths::logs(), h + "/Library/Logs");
    EXPECT_EQ(Paths::system("/Applications/Murmelo.app"), h + "/.macroot/Applications/Murmelo.app");
    EXPECT_EQ(Paths::expandTilde("~/x"), h + "/x");
    Paths::ensureMurmeloDir();
    EXPECT_EQ(Files::mode(Paths::murmeloDir()), 0700u);

    EXPECT_EQ(Paths::temporaryDirectory(), h + "/tmp");
    unsetenv("TMPDIR");
    const auto t = Paths::temporaryDirectory();
    struct stat st{};
    ASSERT_EQ(lstat(t.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, getuid());
}

// The forked child takes the lock, reports 'y' or 'n' over one pipe, and then blocks reading the
// other until released. While the child holds the lock, the parent's tryAcquire must fail.
TEST(FileLock, AnotherProcessHoldingTheLockIsRefusedThenReleased) {
    const auto lockPath = Paths::join(murmelo::test::home(), "names.json.lock");
    int toChild[2], toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    pid_t pid = fork();
    if (pid == 0) {
        auto held = platform::FileLock::acquire(lockPath);
        char c = held ? 'y' : 'n';
        (void)!write(toParent[1], &c, 1);
        (void)!read(toChild[0], &c, 1);  // hold until told
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(toParent[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    EXPECT_FALSE(platform::FileLock::tryAcquire(lockPath, 3, 0.001).has_value());
    (void)!write(toChild[1], "x", 1);
    int st = 0;
    // Reaping the child ensures it has exited, and so released its hold, before the parent tries
    // again.
    waitpid(pid, &st, 0);
    auto mine = platform::FileLock::tryAcquire(lockPath);
    EXPECT_TRUE(mine.has_value());
}
