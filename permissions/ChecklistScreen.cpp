/*
 * Builds the checklist sentences. askLine picks a phrasing from the required and optional counts
 * and spells counts up to nine as words. subtitleText joins the result to the product's lead line
 * or its name.
 */
#include "permissions/ChecklistScreen.h"

#include <algorithm>

namespace murmelo::ChecklistScreen {

std::string spelled(long long n) {
    static const char* const words[] = {"zero", "one", "two", "three", "four",
                                        "five", "six", "seven", "eight", "nine"};
    // For example, 3 gives "three" and 12 gives "12"; negative numbers also fall through to
    // digits.
    if (n >= 0 && n <= 9) return words[n];
    return std::to_string(n);
}

std::string askLine(long long required, long long optional) {
    // A negative count is a caller's slip: it counts as none rather than printing "-1 permissions".
    required = std::max(0LL, required);
    optional = std::max(0LL, optional);
    // With 2 required and 1 optional this gives "needs two permissions from macOS, and one more is
    // optional. Here is what each one is for."
    const std::string more = optional > 0 ? ", and " + spelled(optional) + " more " + (optional == 1 ? "is" : "are") +
                                                " optional. Here is what each one is for."
                                          : "";
    // With nothing required, only the optional permissions are named; zero of both falls through
    // to "needs zero permissions from macOS. Here is what each one is for."
    if (required == 0 && optional == 1) return "works better with one optional permission from macOS. Here is what it adds.";
    if (required == 0 && optional > 1)
        return "works better with " + spelled(optional) + " optional permissions from macOS. Here is what each one adds.";
    if (required == 1) {
        if (optional > 0) return "needs one permission from macOS" + more;
        return "needs one permission from macOS. Here is what it is for.";
    }
    if (optional > 0) return "needs " + spelled(required) + " permissions from macOS" + more;
    return "needs " + spelled(required) + " permissions from macOS. Here is what each one is for.";
}

std::string subtitleText(const QMWizardProduct& product, long long permissionCount, long long optionalCount,
                         bool hasSteps) {
    const auto lead = product.leadLine();
    if (hasSteps) {
        const std::string steps = "Take each step below in order; each one turns Done by itself.";
        return lead ? *lead + " " + steps : steps;
    }
    // Required is the total less the optional ones, floored at zero: 5 in all with 2 optional asks
    // for "three" required.
    const long long required = std::max(0LL, permissionCount - optionalCount);
    const std::string ask = askLine(required, optionalCount);
    // With a lead line the ask follows "It"; without one it follows the product's name, so both
    // read as one sentence.
    return lead ? *lead + " It " + ask : product.name + " " + ask;
}

}  // namespace murmelo::ChecklistScreen
