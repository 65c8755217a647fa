// The own-key settings file: reading what is there, saving owner-only from the first byte, clearing.
#include <gtest/gtest.h>

#include "platform/Files.h"
#include "platform/Paths.h"
#include "polish/Polish.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <functional>
#include <set>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace murmelo;
namespace Files = platform::Files;

namespace {

void writeRaw(const std::string& text, mode_t mode = 0600) {
    ASSERT_TRUE(Files::makeDirs(platform::Paths::murmeloDir(), 0700));
    ASSERT_TRUE(Files::atomicWrite(Polish::configPath(), text, mode));
}

TEST(PolishConfig, MissingFileGivesNothingAndTheDefaults) {
    EXPECT_EQ(Polish::configPath(), platform::Paths::join(platform::Paths::home(), ".murmelo/cloud.json"));
    EXPECT_FALSE(Polish::config());
    EXPECT_FALSE(Polish::isConfigured());
    EXPECT_EQ(Polish::partialConfig(), (Polish::Config{"anthropic", "", ""}));
}

TEST(PolishConfig, ReadsOnlyThreeTextMembersAndNeedsKeyAndModel) {
    struct Row {
        const char* file;
        bool complete;
        std::optional<Polish::Config> partial;  // nothing: the defaults
    };
    const Row rows[] = {
        {R"({"provider":"openai","key":"sk-1","model":"gpt-x"})", true, Polish::Config{"openai", "sk-1", "gpt-x"}},
        {R"({"provider":"carrier-pigeon","key":"k","model":"m","extra":1})", true, Polish::Config{"carrier-pigeon", "k", "m"}},
        {R"({"provider":"anthropic","key":"","model":"m"})", false, Polish::Config{"anthropic", "", "m"}},
        {R"({"provider":"anthropic","key":"k","model":""})", false, Polish::Config{"anthropic", "k", ""}},
        {R"({"provider":"anthropic","key":"k"})", false, std::nullopt},
        {R"({"provider":"anthropic","key":7,"model":"m"})", false, std::nullopt},
        {R"({"provider":null,"key":"k","model":"m"})", false, std::nullopt},
        {R"(["anthropic","k","m"])", false, std::nullopt},
        {"not json at all", false, std::nullopt},
        {"", false, std::nullopt},
    };
    for (const auto& r : rows) {
        writeRaw(r.file);
        EXPECT_EQ(Polish::isConfigured(), r.complete) << r.file;
        EXPECT_EQ(Polish::partialConfig(), r.partial.value_or(Polish::Config{})) << r.file;
    }
}

TEST(PolishConfig, SaveWritesSortedOwnerOnlyInAnOwnerOnlyFolder) {
    // An older, looser folder and file are tightened by the next save.
    ASSERT_TRUE(Files::makeDirs(platform::Paths::murmeloDir(), 0755));
    ASSERT_TRUE(Files::setMode(platform::Paths::murmeloDir(), 0755));
    writeRaw(R"({"provider":"openai","key":"old","model":"m"})", 0644);

    ASSERT_TRUE(Polish::save({"anthropic", "sk-ant-secret", "claude-x"}));
    EXPECT_EQ(Files::mode(Polish::configPath()), std::optional<mode_t>(0600));
    EXPECT_EQ(Files::mode(platform::Paths::murmeloDir()), std::optional<mode_t>(0700));
    const auto text = Files::read(Polish::configPath());
    ASSERT_TRUE(text);
    EXPECT_LT(text->find("\"key\""), text->find("\"model\""));
    EXPECT_LT(text->find("\"model\""), text->find("\"provider\""));
    EXPECT_NE(text->find('\n'), std::string::npos);  // pretty-printed
    EXPECT_EQ(Polish::config(), (Polish::Config{"anthropic", "sk-ant-secret", "claude-x"}));
    // No temporary file is left beside it.
    EXPECT_EQ(Files::list(platform::Paths::murmeloDir()), std::vector<std::string>{"cloud.json"});
}

TEST(PolishConfig, SaveAnswersFalseAndKeepsTheEarlierFileWhenItCannotBeOwnerOnly) {
    ASSERT_TRUE(Polish::save({"openai", "first", "m"}));
    const auto before = Files::read(Polish::configPath());

    Files::injectFailure(platform::Paths::murmeloDir(), Files::Op::chmod, EPERM);
    EXPECT_FALSE(Polish::save({"openai", "second", "m"}));
    EXPECT_EQ(Files::read(Polish::configPath()), before);

    Files::injectFailure(Polish::configPath(), Files::Op::write, ENOSPC);
    EXPECT_FALSE(Polish::save({"openai", "third", "m"}));
    EXPECT_EQ(Files::read(Polish::configPath()), before);
    EXPECT_EQ(Files::mode(Polish::configPath()), std::optional<mode_t>(0600));

    EXPECT_FALSE(Polish::save({"openai", std::string("\xff\xfe"), "m"}));  // not text: nothing written
    EXPECT_EQ(Files::read(Polish::configPath()), before);
}

TEST(PolishConfig, ClearReportsWhetherTheFileIsGone) {
    EXPECT_TRUE(Polish::clearConfig());  // nothing there is cleared
    ASSERT_TRUE(Polish::save({"openai", "k", "m"}));
    Files::injectFailure(Polish::configPath(), Files::Op::remove, EACCES);
    EXPECT_FALSE(Polish::clearConfig());
    EXPECT_TRUE(Polish::isConfigured());
    EXPECT_TRUE(Polish::clearConfig());
    EXPECT_FALSE(Polish::isConfigured());
}

// Watches the settings folder while `write` runs and names every file there that was ever seen
// readable or writable by others. Each event is looked at while the file is still fresh; the watch
// ends when `write` has made the "done" file.
std::set<std::string> seenOpen(const std::function<void()>& write) {
    const std::string dir = platform::Paths::murmeloDir();
    EXPECT_TRUE(Files::makeDirs(dir, 0700));
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_GE(inotify_add_watch(fd, dir.c_str(), IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_TO), 0);
    std::set<std::string> open;
    std::thread watcher([&] {
        alignas(inotify_event) char buf[8192];
        for (bool done = false; !done;) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 10'000) <= 0) return;  // the writer never finished: the test fails on "done"
            const ssize_t n = read(fd, buf, sizeof buf);
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                if (e->len == 0) continue;
                const std::string name = e->name;
                if (name == "done") {
                    done = true;
                    continue;
                }
                struct stat st {};
                if (stat((dir + "/" + name).c_str(), &st) == 0 && (st.st_mode & 077)) open.insert(name);
            }
        }
    });
    write();
    Files::atomicWrite(platform::Paths::join(dir, "done"), "");
    watcher.join();
    close(fd);
    return open;
}

TEST(PolishConfig, TheKeyFileIsNeverReadableByOthersWhileItIsWritten) {
    const auto open = seenOpen([] {
        for (int i = 0; i < 20; ++i) ASSERT_TRUE(Polish::save({"anthropic", "sk-ant-" + std::to_string(i), "m"}));
    });
    EXPECT_TRUE(open.empty()) << *open.begin();
    // The watch itself sees a file that is born open to others.
    const auto decoy = seenOpen([] {
        const std::string path = platform::Paths::join(platform::Paths::murmeloDir(), "loose.json");
        const int f = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(f, 0);
        fchmod(f, 0644);  // past any umask
        ASSERT_EQ(write(f, "{}", 2), 2);
        close(f);
    });
    EXPECT_EQ(decoy, std::set<std::string>{"loose.json"});
}

}  // namespace
