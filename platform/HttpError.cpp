#include "platform/HttpError.h"

namespace platform {

std::string_view urlErrorName(URLError code) {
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
        case URLError::unknown: break;
    }
    return "unknown";
}

}  // namespace platform
