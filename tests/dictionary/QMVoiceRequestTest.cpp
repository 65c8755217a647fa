/*
 * Checks QMVoiceRequest::Body, which is built from text, raw audio bytes, an audio type, a
 * vocabulary, a client name and optional fields, and its json() encoding. The tests cover which
 * keys are sent, base64 audio, the caps on vocabulary and spellings, equality, and failure on text
 * that is not UTF-8. The last test swaps an encoder rule through rules() to show that the decoy
 * self-check notices.
 */
#include "dictionary/QMVoiceRequest.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

using namespace murmelo;
using nlohmann::json;
using QMVoiceRequest::Body;
using Correction = QMVoiceDictionary::Correction;

namespace {

// When json() fails, the expectation is marked and "null" is parsed, so callers compare against a
// null value instead of throwing.
json encoded(const Body& body) {
    auto text = body.json();
    EXPECT_TRUE(text.has_value());
    return json::parse(text.value_or("null"));
}

std::vector<std::string> words(int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back("w" + std::to_string(i));
    return out;
}

std::vector<Correction> pairs(int count) {
    std::vector<Correction> out;
    // Each pair carries a true third field, which the encoder must leave out of the JSON.
    for (int i = 0; i < count; ++i) out.push_back({"h" + std::to_string(i), "I" + std::to_string(i), true});
    return out;
}

// Restores the standard rules when the test's scope ends, even on an early return from a failed
// ASSERT, so a swapped rule never reaches later tests.
struct RulesBack {
    ~RulesBack() { QMVoiceRequest::rules() = QMVoiceRequest::standardRules(); }
};

}  // namespace

TEST(QMVoiceRequest, AMinimalBodySendsTheSixFieldsAndNothingElse) {
    const json o = encoded(Body("", "", "flac", {}, "mac"));
    EXPECT_EQ(o, (json{{"task", "dictation"}, {"text", ""},  {"audio", ""},
                       {"audio_type", "flac"}, {"vocabulary", json::array()}, {"client", "mac"}}));
}

TEST(QMVoiceRequest, EverySetFieldIsSentUnderItsOwnKeyEvenWhenFalseEmptyOrZero) {
    const Body body("hello", "abc", "flac", {"Zanbel"}, "bench",
                    {.polish = false, .style = "", .take = "T-1", .keep = true, .platform = "mac", .device = "D",
                     .epoch = 0, .hearing = "whisper", .background = false, .spellings = std::vector<Correction>{}});
    const json o = encoded(body);
    // A minimal body's six fields plus the ten options set here make 6 + 10 = 16; false, empty and
    // zero still count as set.
    EXPECT_EQ(o.size(), 16u);
    EXPECT_EQ(o["polish"], false);
    EXPECT_EQ(o["style"], "");
    EXPECT_EQ(o["take"], "T-1");
    EXPECT_EQ(o["keep"], true);
    EXPECT_EQ(o["platform"], "mac");
    EXPECT_EQ(o["device"], "D");
    EXPECT_EQ(o["epoch"], 0);
    EXPECT_EQ(o["hearing"], "whisper");
    EXPECT_EQ(o["background"], false);
    EXPECT_EQ(o["spellings"], json::array());
    EXPECT_EQ(o["client"], "bench");
    // The three bytes "abc" fill exactly one base64 group, so they give four characters with no
    // padding.
    EXPECT_EQ(o["audio"], "YWJj");
}

TEST(QMVoiceRequest, TheEpochKeepsAllSixtyFourBits) {
    const json o = encoded(Body("", "", "flac", {}, "mac", {.epoch = INT64_MIN}));
    EXPECT_EQ(o["epoch"].get<int64_t>(), INT64_MIN);
}

TEST(QMVoiceRequest, AudioIsStandardPaddedBase64WithoutLineBreaks) {
    // Padding and alphabet cases. Two bytes end in one "=" and one byte ends in two. The third
    // case's text uses only + and /, the standard alphabet's last two characters. 100 bytes need
    // 34 groups, which give 136 characters.
    const struct {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"", ""},
        {std::string("\x01\x02", 2), "AQI="},
        {std::string("\x00", 1), "AA=="},
        {"\xfb\xff\xbf", "+/+/"},
        {std::string(100, '\xff'), std::string(132, '/') + "/w=="},
    };
    for (const auto& c : cases) {
        const std::string audio = Body("", c.bytes, "flac", {}, "mac").audio;
        EXPECT_EQ(audio, c.text) << c.bytes.size() << " bytes";
        // 136 characters pass the 76 at which MIME-style encoders break lines, so any line break
        // would show up here.
        EXPECT_EQ(audio.find('\n'), std::string::npos);
    }
}

TEST(QMVoiceRequest, TheVocabularyAndSpellingsStopAtTheirLimitsInTheGivenOrder) {
    // 1000 names and 300 spellings are the most sent. One more of each is cut from the end, so the
    // last ones kept are w999 and pair 299.
    const struct {
        int names;
        int spellings;
        size_t sentNames;
        size_t sentSpellings;
    } cases[] = {{1000, 300, 1000, 300}, {1001, 301, 1000, 300}, {5, 2, 5, 2}};
    for (const auto& c : cases) {
        const Body body("", "", "flac", words(c.names), "mac", {.spellings = pairs(c.spellings)});
        ASSERT_EQ(body.vocabulary.size(), c.sentNames);
        EXPECT_EQ(body.vocabulary.back(), "w" + std::to_string(c.sentNames - 1));
        ASSERT_TRUE(body.spellings);
        ASSERT_EQ(body.spellings->size(), c.sentSpellings);
        EXPECT_EQ(body.spellings->back(),
                  (std::vector<std::string>{"h" + std::to_string(c.sentSpellings - 1), "I" + std::to_string(c.sentSpellings - 1)}));
        const json o = encoded(body);
        EXPECT_EQ(o["vocabulary"].size(), c.sentNames);
        // Spellings go out as two-element arrays, heard first and intended second.
        EXPECT_EQ(o["spellings"][0], json::array({"h0", "I0"}));
    }
}

TEST(QMVoiceRequest, AbsentSpellingsSendNoKeyAndACorrectionsCaseFlagIsNotSent) {
    // Without spellings the key is absent, not null; with spellings, the case flag never appears
    // anywhere in the text.
    EXPECT_FALSE(encoded(Body("", "", "flac", {}, "mac")).contains("spellings"));
    const json o = encoded(Body("", "", "flac", {}, "mac", {.spellings = std::vector<Correction>{{"a", "B", true}}}));
    EXPECT_EQ(o["spellings"], json::array({json::array({"a", "B"})}));
    EXPECT_EQ(o.dump().find("matchCase"), std::string::npos);
}

TEST(QMVoiceRequest, BodiesCompareFieldByField) {
    const Body a("hi", "x", "flac", {"A"}, "mac", {.hearing = "nemotron"});
    EXPECT_EQ(a, Body("hi", "x", "flac", {"A"}, "mac", {.hearing = "nemotron"}));
    // The optional hearing field takes part in equality.
    EXPECT_NE(a, Body("hi", "x", "flac", {"A"}, "mac"));
}

TEST(QMVoiceRequest, ATextThatIsNotUtf8CannotBeEncoded) {
    EXPECT_FALSE(Body("bad \xff byte", "", "flac", {}, "mac").json());
    // Invalid UTF-8 in the text, or in any vocabulary word, makes json() give nothing.
    EXPECT_FALSE(Body("", "", "flac", {"\xc3"}, "mac").json());
}

TEST(QMVoiceRequest, ChecksPassInOrderAndTheDecoyCatchesUnsetFieldsSentAsNull) {
    std::vector<std::pair<std::string, bool>> seen;
    QMVoiceRequest::checks([&](const std::string& n, bool ok) { seen.emplace_back(n, ok); });
    const std::vector<std::pair<std::string, bool>> all = {{"request: the fields the service reads", true},
                                                           {"request: DECOY a field not set is not sent", true},
                                                           {"request: the person's spellings as pairs", true}};
    EXPECT_EQ(seen, all);

    RulesBack back;
    // With every unset field written, an unset keep encodes as null, and of the three checks only
    // the decoy reports failure.
    QMVoiceRequest::rules().writesUnset = [](std::string_view) { return true; };  // the old rule: null for unset
    EXPECT_TRUE(encoded(Body("", "", "flac", {}, "mac"))["keep"].is_null());
    std::vector<std::string> failed;
    QMVoiceRequest::checks([&](const std::string& n, bool ok) {
        if (!ok) failed.push_back(n);
    });
    EXPECT_EQ(failed, std::vector<std::string>{"request: DECOY a field not set is not sent"});
}
