/*
 * Maps each sign-in method to its button title, its subtitle and the query items that carry it to
 * the hub, and orders offered methods for a list. Each mapping switches over the five named cases;
 * a value outside them gets an empty result. The ordering filters by availability in case order,
 * then moves the last-used method to the front.
 */
#include "account/NorvaneSignInMethod.h"

#include <algorithm>

namespace murmelo::SignInMethods {

std::vector<NorvaneSignInMethod> allCases() { return murmelo::allCases<NorvaneSignInMethod>(); }

std::string title(NorvaneSignInMethod method) {
    switch (method) {
        case NorvaneSignInMethod::link: return "Email me a sign-in link";
        case NorvaneSignInMethod::google: return "Continue with Google";
        case NorvaneSignInMethod::apple: return "Continue with Apple";
        case NorvaneSignInMethod::passkey: return "Use a passkey";
        case NorvaneSignInMethod::password: return "Use a password";
    }
    // Reached only for a value outside the named cases.
    return {};
}

std::string subtitle(NorvaneSignInMethod method) {
    switch (method) {
        case NorvaneSignInMethod::link: return "One tap from your inbox, no password needed";
        case NorvaneSignInMethod::google: return "Use your Google account";
        case NorvaneSignInMethod::apple: return "Use your Apple Account";
        case NorvaneSignInMethod::passkey: return "Face ID or Touch ID, no password";
        case NorvaneSignInMethod::password: return "Sign in with your email and password";
    }
    return {};
}

std::vector<platform::URLQueryItem> hubHint(NorvaneSignInMethod method) {
    switch (method) {
        case NorvaneSignInMethod::link: return {{"door", "link"}};
        case NorvaneSignInMethod::google: return {{"provider", "google"}};
        case NorvaneSignInMethod::apple: return {{"provider", "apple"}};
        // A passkey adds no query item, so the authorize address carries no hint for it.
        case NorvaneSignInMethod::passkey: return {};
        case NorvaneSignInMethod::password: return {{"door", "password"}};
    }
    return {};
}

// Example: last=password, available={google, password, link} gives password, link, google; a last
// method not offered is left out entirely.
std::vector<NorvaneSignInMethod> ordered(std::optional<NorvaneSignInMethod> last,
                                         const std::vector<NorvaneSignInMethod>& available) {
    auto offered = [&](NorvaneSignInMethod m) { return std::find(available.begin(), available.end(), m) != available.end(); };
    std::vector<NorvaneSignInMethod> out;
    // Case order, never the order (or the repeats) of `available`.
    for (auto m : allCases())
        if (offered(m) && m != last) out.push_back(m);
    // The loop skipped `last`, so inserting it here cannot duplicate it.
    if (last && offered(*last)) out.insert(out.begin(), *last);
    return out;
}

}  // namespace murmelo::SignInMethods
