// The typing-assistance log's exact bytes, its cap, what it does with a broken file or a missing
// folder, and the order of notes made from several threads.
#include "delivery/TypeAssistLog.h"

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>
#include <vector>

using namespace murmelo;
namespace Files = platform::Files;

namespace {

// On the virtual clock every note gets a fixed, predictable time. The log file is removed before
// and after each test, and because notes are written on a background queue, readers wait for that
// queue first.
class TypeAssistLogTest : public testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        path = TypeAssistLog::url();
        Files::remove(path);
    }
    void TearDown() override {
        TypeAssistLog::waitForQueue();
        Files::remove(path);
    }
    std::vector<std::string> lines() {
        TypeAssistLog::waitForQueue();
        std::vector<std::string> out;
        // A missing file reads as no lines.
        std::istringstream in(Files::read(path).value_or(""));
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }
    std::string path;
};

}  // namespace

TEST_F(TypeAssistLogTest, ExactBytesSortedKeysEscapedSlashesNoNulls) {
    TypeAssistLog::note("proof", "asked", "slack", 12, 340, "ChatGPT", "route a/b");
    TypeAssistLog::note("read", "no-focus", "web", 0);
    TypeAssistLog::waitForQueue();
    // Each note is one JSON line with keys in alphabetical order and "/" escaped as "\/". Optional
    // pieces (ms, seat, how) are left out when not given instead of being written as null.
    EXPECT_EQ(Files::read(path),
              "{\"app\":\"slack\",\"at\":\"2027-01-15T08:00:00Z\",\"characters\":12,\"code\":\"asked\","
              "\"how\":\"route a\\/b\",\"kind\":\"proof\",\"ms\":340,\"seat\":\"ChatGPT\"}\n"
              "{\"app\":\"web\",\"at\":\"2027-01-15T08:00:00Z\",\"characters\":0,\"code\":\"no-focus\",\"kind\":\"read\"}\n");
    // The log is readable and writable by its owner only.
    EXPECT_EQ(Files::mode(path), static_cast<mode_t>(0600));
    EXPECT_EQ(path, platform::Paths::join(platform::Paths::applicationSupport(), "Murmelo/type-assist.jsonl"));
}

TEST_F(TypeAssistLogTest, TheTimeIsTakenAtTheCall) {
    TypeAssistLog::note("demand", "sent", "mail", 3);
    platform::Clock::advance(61);
    TypeAssistLog::note("demand", "answered", "mail", 3);
    const auto l = lines();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_NE(l[0].find("\"at\":\"2027-01-15T08:00:00Z\""), std::string::npos);
    // The second note is stamped 61 seconds after the first, so the time is read when note is
    // called, not when the queue writes.
    EXPECT_NE(l[1].find("\"at\":\"2027-01-15T08:01:01Z\""), std::string::npos);
}

TEST_F(TypeAssistLogTest, KeepsTheLast500InOrderAndDropsBlankPieces) {
    struct Case {
        const char* name;
        std::optional<std::string> existing;
        std::string after;
    };
    const Case cases[] = {
        {"missing file", std::nullopt, "new\n"},
        {"blank lines go", "a\n\n\nb\n\n", "a\nb\nnew\n"},
        {"a cut last line stays a line", "a\n{\"app\":\"x\",\"at", "a\n{\"app\":\"x\",\"at\nnew\n"},
    };
    // appended drops empty lines and keeps a cut-off last line, giving it a newline before the new
    // line follows.
    for (const auto& c : cases) EXPECT_EQ(TypeAssistLog::appended(c.existing, "new"), c.after) << c.name;
    std::string full;
    for (int i = 0; i < 500; ++i) full += "line " + std::to_string(i) + "\n";
    const std::string after = TypeAssistLog::appended(full, "new");
    EXPECT_EQ(after.substr(0, 7), "line 1\n") << "the oldest line went";
    EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 500);
    // The 501st note through the file.
    ASSERT_TRUE(Files::atomicWrite(path, full));
    TypeAssistLog::note("learn", "learned", "notes", 0);
    const auto l = lines();
    ASSERT_EQ(l.size(), 500u);
    EXPECT_EQ(l.front(), "line 1");
    EXPECT_NE(l.back().find("\"code\":\"learned\""), std::string::npos);
}

TEST_F(TypeAssistLogTest, AFileThatIsNotUtf8IsKeptAsideAndStartedAfresh) {
    const std::string broken = "{\"kind\":\"proof\"}\n\xff\xfe not text\n";
    // Invalid UTF-8 anywhere makes the whole file unreadable to the log, not just the bad line.
    ASSERT_TRUE(Files::atomicWrite(path, broken));
    TypeAssistLog::note("proof", "asked", "slack", 1);
    const auto l = lines();
    ASSERT_EQ(l.size(), 1u);
    EXPECT_NE(l[0].find("\"code\":\"asked\""), std::string::npos);
    std::vector<std::string> aside;
    for (const auto& name : Files::list(platform::Paths::parent(path)))
        if (name.rfind("type-assist.jsonl.unreadable-", 0) == 0) aside.push_back(name);
    ASSERT_EQ(aside.size(), 1u);
    const std::string kept = platform::Paths::join(platform::Paths::parent(path), aside[0]);
    // The unreadable file is kept byte for byte under a name with the "unreadable-" prefix, while
    // the log restarts with only the new note.
    EXPECT_EQ(Files::read(kept), broken);
    Files::remove(kept);
}

TEST_F(TypeAssistLogTest, AMissingFolderIsMadeAndTextThatCannotBeWrittenIsDropped) {
    Files::removeTree(platform::Paths::parent(path));
    TypeAssistLog::note("read", "no-box", "messages", 0, std::nullopt, std::nullopt, "AXTextField");
    EXPECT_EQ(lines().size(), 1u);
    EXPECT_EQ(Files::mode(path), static_cast<mode_t>(0600));
    // The missing folder was recreated with the first note and the file again has mode 0600. A
    // note whose text is not valid UTF-8 is dropped and leaves the earlier line in place.
    TypeAssistLog::note("read", std::string("bad \xc3"), "messages", 0);  // not UTF-8: the note is lost, nothing else
    EXPECT_EQ(lines().size(), 1u);
}

TEST_F(TypeAssistLogTest, NotesFromSeveralThreadsKeepEachThreadsOrder) {
    constexpr int threads = 4, each = 30;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([t] {
            // Codes have the form "thread-index", so each line shows which thread wrote it and in
            // what order.
            for (int k = 0; k < each; ++k) TypeAssistLog::note("suggest", std::to_string(t) + "-" + std::to_string(k), "x", k);
        });
    for (auto& th : pool) th.join();
    const auto l = lines();
    ASSERT_EQ(l.size(), static_cast<size_t>(threads * each));
    std::vector<int> next(threads, 0);
    for (const auto& line : l) {
        const auto at = line.find("\"code\":\"") + 8;
        // Eight characters past the start of the code key is the thread digit, and the index
        // starts after the dash at at + 2; this parsing needs thread numbers below 10.
        const int t = line[at] - '0';
        const int k = std::stoi(line.substr(at + 2));
        // Lines from different threads may interleave, but each thread's indices must appear as 0,
        // 1, 2 and so on without gaps.
        EXPECT_EQ(k, next[t]) << line;
        next[t] = k + 1;
    }
}
