/*
 * Checks the nesting guard of JsonText: nestsWithin counts brackets and braces outside strings
 * against a limit of 256 levels, and parse turns away text that is too deep the same way it turns
 * away malformed text, by returning a discarded value.
 */
#include "platform/JsonText.h"

#include <gtest/gtest.h>

#include <string>

namespace {
// Puts depth copies of open before depth copies of close; for example, nested(2) is "[[]]".
std::string nested(int depth, const std::string& open = "[", const std::string& close = "]") {
    std::string s;
    for (int i = 0; i < depth; ++i) s += open;
    for (int i = 0; i < depth; ++i) s += close;
    return s;
}
}  // namespace

TEST(JsonText, NestingLimit) {
    const struct {
        std::string text;
        bool within;
    } cases[] = {
        {"{}", true},
        {nested(256), true},
        {nested(257), false},
        {"{\"a\":" + nested(256) + "}", false},                      // the object counts as a level
        {"\"" + std::string(1000, '[') + "\"", true},                  // brackets inside a string do not count
        {"[\"\\\"" + std::string(1000, '{') + "\"]", true},           // nor after an escaped quote
        {std::string(300, '[') + std::string(300, ']'), false},
        {"]]]]" + nested(10), true},                                    // stray closers never go negative
    };
    // The first 40 characters are enough to tell the cases apart without printing texts a thousand
    // characters long.
    for (const auto& c : cases) EXPECT_EQ(platform::JsonText::nestsWithin(c.text), c.within) << c.text.substr(0, 40);
}

TEST(JsonText, DeepTextIsRefusedLikeBrokenText) {
    // 100000 levels is far past the 256-level limit, and parse answers with a discarded value
    // rather than recursing that deep.
    EXPECT_TRUE(platform::JsonText::parse(nested(100000, "{\"a\":", "}")).is_discarded());
    EXPECT_TRUE(platform::JsonText::parse(nested(100000)).is_discarded());
    EXPECT_TRUE(platform::JsonText::parse("{not json").is_discarded());
    const auto ok = platform::JsonText::parse("{\"a\":[1,2,{\"b\":\"]]]\"}]}");
    ASSERT_FALSE(ok.is_discarded());
    // The brackets inside the string value are data and do not close any level.
    EXPECT_EQ(ok["a"][2]["b"], "]]]");
}
