#pragma once
// Each test runs with HOME and TMPDIR at fresh scratch folders, so no test touches the person's
// files or sees another test's.
#include <string>

namespace murmelo::test {

// The current test's scratch HOME.
std::string home();
// Make a fresh HOME (and TMPDIR inside it) and point the environment at it.
void freshHome();

}  // namespace murmelo::test
