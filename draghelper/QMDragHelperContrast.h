#pragma once
// Keeps the host app's accent readable on the drag helper's own ground: contrast measured as WCAG 2
// defines it and, when an accent falls short of 3:1, blended step by step toward white (dark ground)
// or near-black (light ground) until it meets the minimum. Pure functions; no state but a seam.
#include "platform/Color.h"

#include <functional>

namespace murmelo::QMDragHelperContrast {

inline constexpr double minimumRatio = 3;
inline constexpr double blendStep = 0.08;
inline constexpr int maxBlends = 13;

// The helper's ground: 0.118, 0.118, 0.125 when dark; 0.973, 0.973, 0.976 when light; opaque sRGB.
platform::Color ground(bool dark);
// Relative luminance (0.04045 rule), 0...1; a colour without an sRGB form counts 0. Alpha ignored.
double luminance(const platform::Color& colour, bool dark = false);
// (L1 + 0.05) / (L2 + 0.05) with L1 the larger luminance: 1...21, symmetric.
double ratio(const platform::Color& a, const platform::Color& b, bool dark = false);
// A colour whose ratio to ground(dark) is at least `minimum`, in its sRGB form, or the last blend
// tried. Blend k (1, 2, ...) moves the previous result toward the target by k x 0.08, held at most
// 1; at most 13 blends; a blend that yields nothing keeps the current colour.
platform::Color legibleNS(const platform::Color& colour, bool dark, double minimum = minimumRatio);
// The same at the helper's minimum of 3.
platform::Color legible(const platform::Color& colour, bool dark);

// The fraction of blend k; replaceable so a self-test decoy can run the guard with another rule.
std::function<double(int k)>& blendFraction();
double standardBlendFraction(int k);

}  // namespace murmelo::QMDragHelperContrast
