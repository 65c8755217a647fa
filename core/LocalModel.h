#pragma once
// Whether the on-device language model can be used here: macOS 26 or later and the model reporting
// itself available. Every on-device model pass (cleanup, the selection judge, day questions) asks this
// one rule. Any thread.
namespace murmelo::LocalModel {

bool isAvailable();

}  // namespace murmelo::LocalModel
