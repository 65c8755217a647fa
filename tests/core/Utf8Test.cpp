/*
 * Checks murmelo::isWellFormedUtf8 against a table of named byte strings, each with the expected
 * verdict. The case name is streamed into a failing expectation, so a failure report shows which
 * row went wrong.
 */
#include "core/Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One table row: a label for failure messages, the raw bytes under test, and whether they must be
// accepted.
struct Case {
    const char* name;
    std::string bytes;
    bool wellFormed;
};

TEST(Utf8, AcceptsWholeSequencesAndRefusesEveryIllFormedKind) {
    // The accepted rows probe boundaries: an embedded NUL kept by the explicit length 3, the
    // highest scalar, and both sides of the surrogate gap. The refused rows cover truncation, a
    // lead byte with no continuation, overlong forms, a surrogate, a value past the range, and
    // forbidden lead bytes.
    const Case cases[] = {
        {"empty", "", true},
        {"ascii with a NUL", std::string("a\0b", 3), true},
        {"two, three and four bytes", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA4", true},
        {"highest scalar", "\xF4\x8F\xBF\xBF", true},
        {"last before surrogates, first after", "\xED\x9F\xBF\xEE\x80\x80", true},
        {"lone continuation byte", "\x80", false},
        {"cut short at the end", "ok \xE2\x82", false},
        {"lead without continuation", "\xC3 ", false},
        {"overlong two bytes", "\xC0\xAF", false},
        {"overlong three bytes", "\xE0\x80\xAF", false},
        {"overlong four bytes", "\xF0\x80\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false},
        {"F5 lead", "\xF5\x80\x80\x80", false},
        {"FF byte", "\xFF", false},
    };
    for (const auto& c : cases) EXPECT_EQ(murmelo::isWellFormedUtf8(c.bytes), c.wellFormed) << c.name;
}

}  // namespace
