// Cutting the helper's output into lines, and which lines count.
#include "speech/RefinerLines.h"

#include <gtest/gtest.h>

namespace murmelo {
namespace {

TEST(RefinerLines, PiecesJoinIntoLinesAtNewlines) {
    RefinerLines b;
    // The first piece has no newline, so nothing comes back and the bytes stay buffered until a
    // later piece ends the line.
    EXPECT_TRUE(b.append("@@KQ {\"id\":").empty());
    EXPECT_TRUE(b.append("\"1\"}").empty());
    // This piece finishes the buffered line and two more; the trailing "rest" has no newline, so
    // it is held back and counts as 4 pending bytes.
    EXPECT_EQ(b.append("\nnoise\n@@KQ {}\nrest"), (std::vector<std::string>{"@@KQ {\"id\":\"1\"}", "noise", "@@KQ {}"}));
    EXPECT_EQ(b.pending(), 4u);
    // clear drops the held "rest", so the next line comes out as "x" and not "restx".
    b.clear();
    EXPECT_EQ(b.append("x\n"), std::vector<std::string>{"x"});
}

// Forty 64 KiB chunks make 2,621,440 bytes with no newline, yet pending stays within maxLine, so
// the buffer is bounded. When a newline finally arrives, the overlong line is returned in a form
// that does not decode. The next full line still decodes normally.
TEST(RefinerLines, ALineThatNeverEndsIsCappedAndDroppedToItsNewline) {
    RefinerLines b;
    const std::string chunk(64 * 1024, 'a');
    for (int i = 0; i < 40; ++i) EXPECT_TRUE(b.append(chunk).empty());  // 2.5 MiB without a newline
    EXPECT_LE(b.pending(), RefinerLines::maxLine);
    const auto lines = b.append("tail\n@@KQ {\"id\":\"2\",\"text\":\"ok\"}\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(RefinerLines::decode(lines[0]), std::nullopt);
    ASSERT_TRUE(RefinerLines::decode(lines[1]));
    EXPECT_EQ((*RefinerLines::decode(lines[1]))["text"], "ok");
    // Both newlines were consumed, so nothing is left pending after the overlong line.
    EXPECT_EQ(b.pending(), 0u);
}

TEST(RefinerLines, ALineAtTheCapStillCounts) {
    RefinerLines b;
    const std::string head = "@@KQ {\"text\":\"";
    const std::string tail = "\"}";
    // The line is exactly maxLine bytes long before its newline: the prefix, the filler, and the
    // closing quote and brace.
    const std::string line = head + std::string(RefinerLines::maxLine - head.size() - tail.size(), 'a') + tail;
    const auto lines = b.append(line + "\n");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(RefinerLines::decode(lines[0]));
    // At maxLine + 1 bytes, the line is returned as an empty string instead of being cut, so a
    // line of exactly maxLine bytes is the largest one that counts.
    EXPECT_EQ(b.append(line + "b\n").front(), "");  // one byte over: dropped
}

// A line decodes only if it starts with "@@KQ" and exactly one blank, and the rest is a JSON
// object in valid UTF-8. A lone 0xff byte fails, and so does a truncated two-byte sequence (0xc3).
// The 300-deep brackets are an array and not an object, so that line fails too.
TEST(RefinerLines, OnlyUtf8PrefixedObjectLinesDecode) {
    struct Row {
        std::string line;
        bool decodes;
    };
    // Each row's text is cut to 40 bytes in the failure message, which keeps the 605-byte nesting
    // row readable.
    for (const Row& r : std::vector<Row>{{"@@KQ {\"a\":1}", true},
                                          {"@@KQ {\"text\":\"Zo\xc3\xab\"}", true},
                                          {"@@KQ {\"text\":\"\xff\"}", false},
                                          {"@@KQ {\"text\":\"\xc3\"}", false},
                                          {"{\"a\":1}", false},
                                          {"@@KQ{\"a\":1}", false},
                                          {" @@KQ {\"a\":1}", false},
                                          {"@@KQ [1]", false},
                                          {"@@KQ \"text\"", false},
                                          {"@@KQ {\"a\":", false},
                                          {"@@KQ " + std::string(300, '[') + std::string(300, ']'), false},
                                          {"", false}})
        EXPECT_EQ(RefinerLines::decode(r.line).has_value(), r.decodes) << r.line.substr(0, 40);
}

}  // namespace
}  // namespace murmelo
