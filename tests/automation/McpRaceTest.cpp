// A changing tool racing another process that writes "formatting.json": the other process holds the
// configuration's lock, the tool call waits on it, the other process saves a new correction and lets
// go, and the tool's change lands on top of that correction instead of over it.
#include "automation/MCP.h"

#include "format/Formatter.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <sstream>
#include <string>

namespace murmelo::test {
namespace {

using nlohmann::json;

// Whether some process waits for the lock on the file with this inode (a "->" line of /proc/locks).
bool someoneWaitsOn(ino_t inode) {
    std::ifstream locks("/proc/locks");
    std::string line;
    const std::string tail = ":" + std::to_string(inode);
    while (std::getline(locks, line)) {
        if (line.find("->") == std::string::npos) continue;
        std::istringstream fields(line);
        std::string field;
        while (fields >> field)
            if (field.size() > tail.size() && field.compare(field.size() - tail.size(), tail.size(), tail) == 0)
                return true;
    }
    return false;
}

TEST(McpRace, AToolCallWaitingOnAnotherWriterLosesNeitherChange) {
    if (!platform::Files::exists("/proc/locks")) GTEST_SKIP() << "no /proc/locks to see the waiting call";
    const std::string config = Formatter::configURL();
    const std::string lockPath = config + ".lock";
    ASSERT_TRUE(platform::Files::atomicWrite(config, R"({"vocabulary": ["alpha"]})"));

    // What the other writer saves: the file as it is now plus one correction.
    FormatterConfig theirs = FormatterConfig::decode(R"({"vocabulary": ["alpha"]})").value();
    theirs.substitutions.emplace_back("colvane", "Calvane");
    const std::string theirBytes = theirs.encoded().value();
    const std::string scratch = config + ".other";

    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only system calls from here: this is a copy of a process that may have other threads.
        const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT, 0600);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) _exit(2);
        char byte = 1;
        if (::write(ready[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 1) _exit(3);
        const int out = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || ::write(out, theirBytes.data(), theirBytes.size()) != static_cast<ssize_t>(theirBytes.size()))
            _exit(4);
        ::close(out);
        if (::rename(scratch.c_str(), config.c_str()) != 0) _exit(5);
        ::flock(fd, LOCK_UN);
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the other writer holds the lock";

    auto call = std::async(std::launch::async, [] { return MCP::call("add_vocabulary", {{"words", {"Kenn"}}}); });
    struct stat info {};
    ASSERT_EQ(stat(lockPath.c_str(), &info), 0);
    // The call is seen waiting for the lock before the other writer saves: no timing is assumed.
    while (!someoneWaitsOn(info.st_ino)) {
        ASSERT_EQ(call.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout)
            << "the tool call finished while another process held the lock";
        std::this_thread::yield();
    }
    ASSERT_EQ(write(go[1], &byte, 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(call.get(), "Added 1 word to the vocabulary (2 total).");

    const FormatterConfig saved = Formatter::load();
    ASSERT_EQ(saved.substitutions.size(), 1u) << "the other writer's correction was lost";
    EXPECT_EQ(saved.substitutions[0].heard, "colvane");
    EXPECT_EQ(saved.vocabulary, (std::vector<std::string>{"alpha", "Kenn"}));
    for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
}

}  // namespace
}  // namespace murmelo::test
