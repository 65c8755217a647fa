#pragma once
// Scratch preference suites of self-tests: what they are called, removing a finished one, and
// sweeping away what an interrupted run left behind.
#include <string>

namespace murmelo::SelftestDefaults {

constexpr const char* dottedPrefix = "murmelo.selftest.";
constexpr const char* hyphenPrefix = "murmelo-selftest-";
constexpr double sweepAgeSeconds = 60.0;

bool isSelftest(const std::string& name);
// Remove one finished scratch suite (its domain and its file). Names without a scratch prefix are
// left alone. Never fails outward.
void discard(const std::string& name);
// Delete the files of scratch suites last written more than 60 s ago. Never fails outward.
void sweepLeftovers();

}  // namespace murmelo::SelftestDefaults
