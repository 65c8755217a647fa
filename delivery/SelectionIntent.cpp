/*
 * Turns an intent into its log word and its description; the constructor drops any note for
 * replace, so replace ignores instructions.
 */
#include "delivery/SelectionIntent.h"

namespace murmelo {

std::string SelectionIntent::code() const {
    if (replace_) return "replace";
    return instruction_ ? "improve-instructed" : "improve";
}

std::string SelectionIntent::describe() const {
    if (replace_) return "replace";
    if (!instruction_) return "improve";
    // The note is placed between quotes as it is, without escaping.
    return "improve(\"" + *instruction_ + "\")";
}

}  // namespace murmelo
