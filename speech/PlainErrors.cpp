/*
 * Turns exceptions into one plain line for the person while the technical details go to the log,
 * and tells whether text still looks like a raw system error. plain keeps a DictationError's own
 * message; any other exception is bridged to a domain and code, logged with the fallback and
 * what(), and replaced by the fallback. The exception_ptr form rethrows to reach that path.
 * plainSelftest checks both with a framework-style error and with each DictationError case.
 */
#include "input/DictationError.h"
#include "platform/DomainError.h"
#include "platform/Log.h"
#include "speech/DictationSupport.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cxxabi.h>
#include <iostream>
#include <memory>
#include <typeinfo>
#include <vector>

namespace murmelo::DictationSupport {
namespace {

// Case-sensitive matches for three dotted words of two or more letters ("ab.cd.ef"), "Error
// Domain=", "error -50", or "code=3" / "code 3".
constexpr const char* rawPattern =
    "\\b[A-Za-z]{2,}\\.[A-Za-z]{2,}\\.[A-Za-z]{2,}|Error Domain=|\\berror -?\\d+|\\bcode[ =]-?\\d+";
// Lower-case dotted identifiers only; used to check our own messages.
constexpr const char* identifierPattern = "\\b[a-z]{2,}\\.[a-z]{2,}\\.[a-z]{2,}";

// The pattern is compiled on each call; a compile or search failure answers false, that is, not
// raw.
bool matches(const char* pattern, const std::string& text) {
    UErrorCode st = U_ZERO_ERROR;
    // The matcher keeps a reference to its input: the string must outlive it.
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
    std::unique_ptr<icu::RegexMatcher> m(new icu::RegexMatcher(icu::UnicodeString::fromUTF8(pattern), input, 0, st));
    if (U_FAILURE(st)) return false;
    const bool found = m->find(st);
    return U_SUCCESS(st) && found;
}

// The error as the platform's error object: its domain and code. Our framework stand-ins raise
// DomainErrors; anything else is named by its type, code 1.
std::pair<std::string, long> bridge(const std::exception& e) {
    // A DomainError supplies its own domain and code.
    if (auto d = dynamic_cast<const platform::DomainError*>(&e)) return {d->domain(), d->code()};
    int st = 0;
    // The demangled type name is used when demangling succeeds, otherwise the raw typeid name;
    // std::free accepts the null that a failed demangle returns.
    char* name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &st);
    std::string domain = st == 0 && name ? name : typeid(e).name();
    std::free(name);
    return {domain, 1};
}

// The Mac's description of a framework error that carries no text of its own.
std::string frameworkDescription(const std::string& domain, long code) {
    // The apostrophe is U+2019, a right single quotation mark.
    return "The operation couldn\u2019t be completed. (" + domain + " error " + std::to_string(code) + ".)";
}

}  // namespace

std::string plain(const std::exception& error, const std::string& fallback) {
    // Our own errors pass through unchanged and are not logged.
    if (auto d = dynamic_cast<const DictationError*>(&error)) return d->message();
    const auto [domain, code] = bridge(error);
    // Written as plain text: Log::line takes no format, so a percent sign stays as it is.
    platform::Log::line("Murmelo: " + fallback + " [" + domain + " " + std::to_string(code) + ": " + error.what() + "]");
    // The person sees the fallback whatever the error's own text says.
    return fallback;
}

std::string plain(std::exception_ptr error, const std::string& fallback) {
    // A null exception_ptr gives the fallback without writing to the log.
    if (!error) return fallback;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return plain(e, fallback);
    } catch (...) {
        // An exception not derived from std::exception is logged as unknown with code 0.
        platform::Log::line("Murmelo: " + fallback + " [unknown 0: an error of no known kind]");
        return fallback;
    }
}

bool looksRaw(const std::string& text) { return matches(rawPattern, text); }

bool plainSelftest() {
    std::vector<std::string> failures;
    const std::string domain = "com.apple.coreaudio.avfaudio";
    const platform::DomainError framework(domain, -10868, frameworkDescription(domain, -10868));
    const std::string description = framework.what();
    // Guards the test: if the description did not show the domain, the checks below would pass
    // without proving anything.
    if (description.find("com.apple") == std::string::npos)
        failures.push_back("decoy: the framework error does not show its domain, so this proves nothing");
    const std::string fallback = "Murmelo could not start listening. Try again.";
    const std::string shown = plain(framework, fallback);
    // Fails when the shown text differs from the fallback or leaks the domain prefix or the code.
    if (shown != fallback || shown.find("com.") != std::string::npos || shown.find("-10868") != std::string::npos)
        failures.push_back("a framework error reached the person as \"" + shown + "\"");
    if (!looksRaw(description) || !looksRaw("us.zoom.xos is not running")) failures.push_back("looksRaw missed a raw reason");
    if (looksRaw("the accuracy model stopped unexpectedly") || looksRaw("Ready. Every dictation gets the second pass."))
        failures.push_back("looksRaw flagged a plain sentence");
    const DictationError denied(DictationError::Case::micDenied);
    if (plain(denied, fallback) != denied.message()) failures.push_back("our own error was replaced");
    using C = DictationError::Case;
    const std::vector<DictationError> own = {
        DictationError(C::micDenied),          DictationError(C::micUnavailable),
        DictationError(C::speechDenied),       DictationError(C::noConverter),
        DictationError(C::noCompatibleFormat), DictationError::localeUnavailable("en-US"),
        DictationError::onDeviceUnavailable("en-US"), DictationError::needsMacOS26("Ask your day"),
    };
    // Each of our own messages must not contain a lower-case dotted identifier.
    for (const auto& e : own)
        if (matches(identifierPattern, e.message()))
            failures.push_back(e.caseText() + " names an identifier: " + e.message());
    for (const auto& f : failures) std::cout << "FAIL plain-errors: " << f << "\n";
    if (failures.empty())
        std::cout << "PASS plain-errors: framework errors read as one plain line, our own keep their fix, no message "
                     "names a bundle id\n";
    return failures.empty();
}

}  // namespace murmelo::DictationSupport
