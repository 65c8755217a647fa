/*
 * True only when the system is at least version 26 and the language model reports itself
 * available.
 */
#include "core/LocalModel.h"

#include "platform/LanguageModel.h"
#include "platform/System.h"

namespace murmelo::LocalModel {

bool isAvailable() { return platform::System::atLeast(26) && platform::LanguageModel::availability().available; }

}  // namespace murmelo::LocalModel
