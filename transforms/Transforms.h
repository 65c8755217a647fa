#pragma once
// The text transforms' own self-test: the model and its built-ins, the transforms file, the runner's
// memory, the selection's rules on a scripted desktop and the AI-plans lines. It touches neither the
// person's files nor their selection.
namespace murmelo::Transforms {

// Prints "FAIL transforms/<check>" for each failed check and one PASS or FAIL line.
bool selftest();

}  // namespace murmelo::Transforms
