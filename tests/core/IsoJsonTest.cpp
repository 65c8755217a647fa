/*
 * Tests the date and JSON helpers. formatDate renders seconds since the epoch as UTC text ending
 * in Z. parseDate accepts only the strict internet form with Z or a numeric offset. dateValue and
 * dateFrom round-trip a time through JSON, and decode and encode round-trip text.
 */
#include "core/IsoJson.h"

#include <gtest/gtest.h>

using namespace murmelo;

TEST(IsoJson, FormatsWholeSecondsInUtc) {
    EXPECT_EQ(IsoJson::formatDate(1'800'000'000.0), "2027-01-15T08:00:00Z");
    // The fraction .999 is dropped rather than rounded up, so both calls give the same second.
    EXPECT_EQ(IsoJson::formatDate(1'800'000'000.999), "2027-01-15T08:00:00Z");
    EXPECT_EQ(IsoJson::formatDate(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(IsoJson::formatDate(951'782'400), "2000-02-29T00:00:00Z");
}

// Both offsets name the same instant as the Z form. Each rejected string lacks one thing: a zone,
// the T, whole seconds, a real day, month or hour, no trailing space, or zero padding.
TEST(IsoJson, ParsesOnlyTheInternetForm) {
    EXPECT_EQ(IsoJson::parseDate("2026-08-04T09:00:00Z"), 1'785'834'000.0);
    EXPECT_EQ(IsoJson::parseDate("2026-08-04T11:00:00+02:00"), 1'785'834'000.0);
    EXPECT_EQ(IsoJson::parseDate("2026-08-04T04:00:00-05:00"), 1'785'834'000.0);
    for (const char* bad : {"2026-08-04T09:00:00", "2026-08-04 09:00:00Z", "2026-08-04T09:00:00.5Z",
                            "2026-02-30T09:00:00Z", "2026-13-01T00:00:00Z", "2026-08-04T24:00:00Z", "yesterday",
                            "", "2026-08-04T09:00:00Z ", "2026-8-4T09:00:00Z"})
        EXPECT_FALSE(IsoJson::parseDate(bad)) << bad;
}

TEST(IsoJson, RoundTripsAndDecodesSafely) {
    for (double t : {0.0, 1'785'834'000.0, 4'102'444'800.0})
        EXPECT_EQ(IsoJson::dateFrom(IsoJson::dateValue(t)), t);
    EXPECT_FALSE(IsoJson::dateFrom(nlohmann::json(12)));
    EXPECT_FALSE(IsoJson::decode("{not json}"));
    auto j = IsoJson::decode(R"({"b":1,"a":2})");
    ASSERT_TRUE(j);
    // Encoding sorts keys whatever their input order; the pretty form indents by two spaces.
    EXPECT_EQ(IsoJson::encode(*j), R"({"a":2,"b":1})");
    EXPECT_EQ(IsoJson::encode(*j, true), "{\n  \"a\": 2,\n  \"b\": 1\n}");
}
