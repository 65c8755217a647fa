/*
 * Checks how QMUpdateExperience::bundleName picks a name: the display name if it is text, else the
 * bundle name if it is text, else the bundle folder's file name without its extension. Each row
 * sets the bundle path and both information keys, then compares the result.
 */
#include "update/QMUpdateExperience.h"

#include <gtest/gtest.h>

#include "platform/Bundle.h"

using namespace murmelo;

namespace {

struct NameCase {
  const char* label;
  std::optional<std::string> displayName;
  std::optional<std::string> name;
  bool nameIsNumber;
  const char* bundlePath;
  const char* expected;
};

class BundleNameTest : public ::testing::TestWithParam<NameCase> {
 protected:
  // Bundle state is global, so each case restores the defaults to keep the rows independent.
  void TearDown() override { platform::Bundle::resetToDefaults(); }
};

TEST_P(BundleNameTest, TakesTheFirstTextOfDisplayNameNameAndFileName) {
  const NameCase& c = GetParam();
  platform::Bundle::setBundlePath(c.bundlePath);
  platform::Bundle::setInfo("CFBundleDisplayName", c.displayName);
  platform::Bundle::setInfo("CFBundleName", c.name);
  // Setting a number after setInfo replaces the text value, so the lookup must skip it and fall
  // through to the file name.
  if (c.nameIsNumber) platform::Bundle::setInfoNumber("CFBundleName", 7);
  EXPECT_EQ(QMUpdateExperience::bundleName(), c.expected) << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    Sources, BundleNameTest,
    ::testing::Values(
        NameCase{"display name wins", "Murmelo Beta", "Murmelo", false, "/Applications/Murmelo.app", "Murmelo Beta"},
        NameCase{"bundle name next", std::nullopt, "Murmelo", false, "/Applications/Other.app", "Murmelo"},
        NameCase{"a number is not a text", std::nullopt, std::nullopt, true, "/Applications/Murmelo Dev.app",
                 "Murmelo Dev"},
        NameCase{"file name without extension", std::nullopt, std::nullopt, false, "/Users/a/Build/Murmelo.app/",
                 "Murmelo"},
        NameCase{"an empty display name is still a text", "", "Murmelo", false, "/Applications/Murmelo.app", ""}));

}  // namespace
