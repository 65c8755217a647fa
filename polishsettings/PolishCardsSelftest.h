#pragma once
// The polish cards' self-test over a store of its own: the level control's wrap-around, a place write
// with its save, a typed site and a refused one, and both cards laid out in full in light and dark,
// with a squeezed label the cut-off check must catch. One "PASS "/"FAIL " line per check.
namespace murmelo::PolishCards {

bool selftest();

}  // namespace murmelo::PolishCards
