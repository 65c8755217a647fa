// The typing records as the AI-plans request carries them: JSON round trips, refusals of a fix with a
// bad member, lenient day counts, saturating sums, and the request body keeping the camel-case names.
#include "speech/Seats.h"
#include "typing/DayCounts.h"
#include "typing/TypedFix.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>

namespace murmelo {
namespace {

using nlohmann::json;

// kFix is the expected JSON form of the fix below: five members, with partial as a boolean and at
// as an integer.
const json kFix = {{"typed", "teh"}, {"meant", "the"}, {"kind", "slip"}, {"partial", true}, {"at", 42}};

TEST(TypedFixRecord, RoundTripAndEquality) {
    const TypedFix fix{"teh", "the", "slip", true, 42};
    EXPECT_EQ(json(fix), kFix);
    EXPECT_EQ(kFix.get<TypedFix>(), fix);
    const TypedFix big{"a", "b", "c", false, std::numeric_limits<int64_t>::min()};
    // The smallest 64-bit value must survive the round trip unchanged.
    EXPECT_EQ(json(big).get<TypedFix>(), big);

    TypedFix other = fix;
    other.partial = false;
    EXPECT_NE(fix, other);
    other = fix;
    other.at = 43;
    EXPECT_NE(fix, other);
    // Canonically equivalent texts are equal: precomposed and decomposed.
    EXPECT_EQ((TypedFix{"caf\u00E9", "x", "k", false, 1}), (TypedFix{"cafe\u0301", "x", "k", false, 1}));
    EXPECT_NE((TypedFix{"cafe", "x", "k", false, 1}), (TypedFix{"caf\u00E9", "x", "k", false, 1}));
}

TEST(TypedFixRecord, ABadMemberRefusesTheWholeFixNamingIt) {
    struct Row {
        const char* member;
        json value;  // null: left out
        bool remove;
    };
    // Each row either removes one member or replaces it with a wrong type. at must be an integer
    // that fits in 64 signed bits, so 1.5, "42" and the largest unsigned value are all refused.
    // partial accepts only a real boolean.
    const std::vector<Row> rows = {
        {"typed", nullptr, true},  {"typed", nullptr, false}, {"typed", 5, false},
        {"meant", nullptr, true},  {"meant", json::array(), false},
        {"kind", nullptr, true},   {"kind", false, false},
        {"partial", nullptr, true}, {"partial", 1, false},     {"partial", "true", false},
        {"at", nullptr, true},     {"at", nullptr, false},     {"at", 1.5, false},  {"at", "42", false},
        {"at", std::numeric_limits<uint64_t>::max(), false},
    };
    for (const auto& r : rows) {
        json j = kFix;
        if (r.remove) {
            j.erase(r.member);
        } else {
            j[r.member] = r.value;
        }
        // out is prefilled so the test can see that a refused read wrote nothing into it.
        TypedFix out{"untouched", "", "", false, 7};
        try {
            from_json(j, out);
            ADD_FAILURE() << j.dump() << " was read";
        } catch (const std::invalid_argument& e) {
            // The error message must name the bad member in double quotes.
            EXPECT_NE(std::string(e.what()).find(std::string("\"") + r.member + "\""), std::string::npos) << e.what();
        }
        EXPECT_EQ(out.typed, "untouched") << j.dump();  // nothing partial
    }
    EXPECT_THROW(json::array().get<TypedFix>(), std::invalid_argument);
}

TEST(DayCountsRecord, ReadingWritingAndSums) {
    EXPECT_EQ(json(DayCounts{}),
              (json{{"words", 0}, {"repairs", 0}, {"autoMade", 0}, {"autoUndone", 0}, {"backspaces", 0}}));
    struct Row {
        json in;
        DayCounts want;
    };
    // Reading is lenient: a missing member, or one holding a string, null, a fraction or an
    // out-of-range number, reads as 0. Negative values are kept and unknown members are ignored.
    const std::vector<Row> rows = {
        {json::object(), {}},
        {{{"autoMade", 3}}, {0, 0, 3, 0, 0}},
        {{{"words", "many"}, {"repairs", 2}}, {0, 2, 0, 0, 0}},
        {{{"words", nullptr}, {"backspaces", 2.5}, {"autoUndone", -4}}, {0, 0, 0, -4, 0}},
        {{{"words", std::numeric_limits<uint64_t>::max()}}, {}},
        {{{"words", 1}, {"repairs", 2}, {"autoMade", 3}, {"autoUndone", 4}, {"backspaces", 5}, {"extra", 9}},
         {1, 2, 3, 4, 5}},
    };
    for (const auto& r : rows) EXPECT_EQ(r.in.get<DayCounts>(), r.want) << r.in.dump();
    // Anything other than a JSON object is refused as a whole.
    for (const json& bad : {json::array(), json(3), json("x"), json(nullptr)})
        EXPECT_THROW(bad.get<DayCounts>(), std::invalid_argument) << bad.dump();

    const DayCounts r{1, 2, 3, 4, 5}, s{10, 20, 30, 40, 50};
    EXPECT_EQ(DayCounts{} + r, r);
    EXPECT_EQ(r + s, s + r);
    EXPECT_EQ(r + s, (DayCounts{11, 22, 33, 44, 55}));
    EXPECT_EQ(json(r).get<DayCounts>(), r);
    // Near the 64-bit limit a sum stops at the limit rather than turning negative.
    const int64_t max = std::numeric_limits<int64_t>::max(), min = std::numeric_limits<int64_t>::min();
    // Sums saturate at the limit. max-1 plus 5 stops at max rather than wrapping negative, and min
    // plus -1 stays at min.
    EXPECT_EQ((DayCounts{max - 1, 0, 0, 0, min} + DayCounts{5, 0, 0, 0, -1}), (DayCounts{max, 0, 0, 0, min}));
}

TEST(TypingRecordsInRequest, EncodeIntoTheRequestWithTheirOwnNames) {
    Seats::Request request;
    request.task = "proofread";
    request.text = "hi";
    // Unset optional members are left out of the request body entirely.
    EXPECT_FALSE(request.json().contains("fixes"));
    EXPECT_FALSE(request.json().contains("prefer"));
    EXPECT_FALSE(request.json().contains("counters"));

    const TypedFix fix{"teh", "the", "slip", false, 3};
    request.fixes = json::array({fix});
    request.prefer = json::array({fix, fix});
    request.counters = json{{"2026-12-15", DayCounts{1, 2, 3, 4, 5}}};
    const json body = request.json();
    EXPECT_EQ(body.at("fixes").at(0).get<TypedFix>(), fix);
    EXPECT_EQ(body.at("prefer").size(), 2u);
    const json& day = body.at("counters").at("2026-12-15");
    EXPECT_EQ(day.at("autoMade"), 3);
    EXPECT_EQ(day.at("autoUndone"), 4);
    // Counter names stay camel-case in the body, with no snake-case copy alongside them.
    EXPECT_FALSE(day.contains("auto_made"));
}

}  // namespace
}  // namespace murmelo
