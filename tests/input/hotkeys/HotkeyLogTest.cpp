/*
 * Exercises the hotkey log file on disk. The first write creates the folder and a line stamped in
 * UTC with milliseconds. Going over the byte limit cuts the file to 600 lines and drops blank
 * ones, while text that is not valid UTF-8 is left untrimmed. Failed opens lose only the writes
 * they hit. Every check reads the file after flush.
 */
#include "input/HotkeyLog.h"
#include "platform/Files.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <regex>

using murmelo::HotkeyLog;
namespace Files = platform::Files;

namespace {
// Counts line feeds, so a last line without one is not counted.
size_t countLines(const std::string& s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '\n')); }
}  // namespace

TEST(HotkeyLog, FirstWriteCreatesFolderAndStampedLine) {
    ASSERT_FALSE(Files::exists(platform::Paths::murmeloDir()));
    // The explicit time is seconds since the Unix epoch. The second write has none, so its stamp
    // is checked only by pattern.
    HotkeyLog::write("tap on key=fn mode=auto", 1'741'079'702.517);
    HotkeyLog::write("second");
    HotkeyLog::flush();
    EXPECT_EQ(HotkeyLog::url(), platform::Paths::home() + "/.murmelo/hotkey.log");
    const auto text = Files::read(HotkeyLog::url());
    ASSERT_TRUE(text);
    // 48 bytes are the 24-byte stamp, a space and the 23-byte message.
    EXPECT_EQ(text->substr(0, 48), "2025-03-04T09:15:02.517Z tap on key=fn mode=auto");
    EXPECT_TRUE(std::regex_search(*text, std::regex("\n\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z second\n$")));
}

// The 400-line row holds 120,000 bytes but fewer than 600 lines, so nothing is cut and the append
// makes 401. The blank-line row has 700 lines and is cut to 600 with the blanks removed.
TEST(HotkeyLog, TrimBoundaries) {
    struct Case {
        const char* name;
        size_t lines;      // lines already in the file
        size_t lineBytes;  // bytes of each, line feed included
        bool blankLines;   // empty lines between them
        size_t expectLines;
    };
    const std::vector<Case> cases{
        // exactly 96,000 bytes stay as they are; the next append crosses the limit and cuts to 600
        {"exact limit then one more", 960, 100, false, 600},
        {"fewer than 600 lines but over the size", 400, 300, false, 401},
        {"empty lines are dropped", 700, 150, true, 600},
    };
    for (const auto& c : cases) {
        Files::remove(HotkeyLog::url());
        Files::makeDirs(platform::Paths::murmeloDir());
        std::string body;
        for (size_t i = 0; i < c.lines; ++i) {
            std::string line = "line " + std::to_string(i) + " ";
            // Pads with x to lineBytes-1 so the line feed brings each line to exactly lineBytes.
            line.resize(c.lineBytes - 1, 'x');
            body += line + "\n";
            if (c.blankLines) body += "\n";
        }
        Files::atomicWrite(HotkeyLog::url(), body);
        if (c.lineBytes == 100) {
            ASSERT_EQ(body.size(), 96'000u);
            HotkeyLog::trimIfNeeded(HotkeyLog::url());
            EXPECT_EQ(Files::size(HotkeyLog::url()), 96'000) << c.name << ": not trimmed at exactly the limit";
        }
        HotkeyLog::write("one more");
        HotkeyLog::flush();
        const auto text = Files::read(HotkeyLog::url());
        ASSERT_TRUE(text) << c.name;
        EXPECT_EQ(countLines(*text), c.expectLines) << c.name;
        EXPECT_EQ(text->back(), '\n') << c.name;
        EXPECT_EQ(text->find("\n\n"), std::string::npos) << c.name;
        EXPECT_NE(text->find("one more\n"), std::string::npos) << c.name;
    }
}

TEST(HotkeyLog, InvalidTextOverTheLimitIsLeftAlone) {
    Files::makeDirs(platform::Paths::murmeloDir());
    // At 97,000 bytes the file is over the limit, so only the broken byte stops the trim and the
    // file grows instead.
    std::string body(97'000, 'a');
    body[10] = static_cast<char>(0xC3);  // a lead byte followed by no continuation
    Files::atomicWrite(HotkeyLog::url(), body);
    HotkeyLog::write("x");
    HotkeyLog::flush();
    EXPECT_GT(*Files::size(HotkeyLog::url()), 97'000);
}

// Opens under the folder fail with EACCES as injected. The first write is lost without any error
// reaching the caller, and the later one lands.
TEST(HotkeyLog, WriteFailuresAreSwallowed) {
    Files::injectFailure(platform::Paths::murmeloDir(), Files::Op::open, EACCES, 2);
    HotkeyLog::write("lost");
    HotkeyLog::flush();
    HotkeyLog::write("kept");
    HotkeyLog::flush();
    const auto text = Files::read(HotkeyLog::url());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find("lost"), std::string::npos);
    EXPECT_NE(text->find("kept"), std::string::npos);
}
