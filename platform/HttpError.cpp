/*
 * Turns a URL error code into its spelling and into the sentence shown to the person, each with a
 * switch over every enumerator. The unknown case breaks out to a shared fallback after the switch.
 * That fallback also catches any integer cast into URLError that has no enumerator, so both
 * functions return a string for every input.
 */
#include "platform/HttpError.h"

namespace platform {

std::string_view urlErrorName(URLError code) {
    // One name per enumerator, so the console and the observation log print the code the way the
    // Mac spells it.
    switch (code) {
        case URLError::cancelled: return "cancelled";
        case URLError::badURL: return "badURL";
        case URLError::timedOut: return "timedOut";
        case URLError::unsupportedURL: return "unsupportedURL";
        case URLError::cannotFindHost: return "cannotFindHost";
        case URLError::cannotConnectToHost: return "cannotConnectToHost";
        case URLError::networkConnectionLost: return "networkConnectionLost";
        case URLError::dnsLookupFailed: return "dnsLookupFailed";
        case URLError::httpTooManyRedirects: return "httpTooManyRedirects";
        case URLError::notConnectedToInternet: return "notConnectedToInternet";
        case URLError::badServerResponse: return "badServerResponse";
        case URLError::cannotParseResponse: return "cannotParseResponse";
        case URLError::internationalRoamingOff: return "internationalRoamingOff";
        case URLError::dataNotAllowed: return "dataNotAllowed";
        case URLError::secureConnectionFailed: return "secureConnectionFailed";
        // unknown, like any value outside the enumeration, reaches the return below.
        case URLError::unknown: break;
    }
    return "unknown";
}

std::string_view localizedDescription(URLError code) {
    // Some codes share a sentence. badURL and unsupportedURL both read "unsupported URL", and
    // cannotFindHost and dnsLookupFailed give the same hostname sentence, so the text alone cannot
    // tell these codes apart.
    switch (code) {
        case URLError::cancelled: return "cancelled";
        case URLError::badURL: return "unsupported URL";
        case URLError::timedOut: return "The request timed out.";
        case URLError::unsupportedURL: return "unsupported URL";
        case URLError::cannotFindHost: return "A server with the specified hostname could not be found.";
        case URLError::cannotConnectToHost: return "Could not connect to the server.";
        case URLError::networkConnectionLost: return "The network connection was lost.";
        case URLError::dnsLookupFailed: return "A server with the specified hostname could not be found.";
        case URLError::httpTooManyRedirects: return "too many HTTP redirects";
        case URLError::notConnectedToInternet: return "The Internet connection appears to be offline.";
        case URLError::badServerResponse: return "The server returned an invalid response.";
        case URLError::cannotParseResponse: return "The data couldn't be read because it isn't in the correct format.";
        case URLError::internationalRoamingOff: return "International roaming is currently off.";
        case URLError::dataNotAllowed: return "A data connection is not currently allowed.";
        case URLError::secureConnectionFailed:
            return "An SSL error has occurred and a secure connection to the server cannot be made.";
        case URLError::unknown: break;
    }
    return "An unknown error occurred.";
}

}  // namespace platform
