#pragma once
// Failures of an HTTP request as the Mac's URL-loading error codes (the same integer values), so the
// product's tables of failure classes compare against the codes they know.
#include <string>
#include <string_view>

namespace platform {

enum class URLError : int {
    unknown = -1,
    cancelled = -999,
    badURL = -1000,
    timedOut = -1001,
    unsupportedURL = -1002,
    cannotFindHost = -1003,
    cannotConnectToHost = -1004,
    networkConnectionLost = -1005,
    dnsLookupFailed = -1006,
    httpTooManyRedirects = -1007,
    notConnectedToInternet = -1009,
    badServerResponse = -1011,
    cannotParseResponse = -1017,
    internationalRoamingOff = -1018,
    dataNotAllowed = -1020,
    secureConnectionFailed = -1200,
};

// The code's name as the Mac spells it ("timedOut"); "unknown" for any other value.
std::string_view urlErrorName(URLError code);

// The sentence the Mac's URL loading gives for the code (its localized description, in English), for
// messages shown to the person; it names no address.
std::string_view localizedDescription(URLError code);

// "No HTTP answer": the code and a one-line reason for the console and the observation log.
struct HttpError {
    URLError code = URLError::unknown;
    std::string detail;
    // The answer passed the request's size cap; its status and head are kept beside this error.
    bool answerTooLarge = false;
};

}  // namespace platform
