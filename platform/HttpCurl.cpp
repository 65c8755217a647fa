#include "platform/HttpCurl.h"

#include <curl/curl.h>

#include <cctype>
#include <string>

namespace platform::HttpCurl {

namespace {

bool mentions(std::string_view text, std::string_view word) {
    std::string t(text);
    for (auto& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t.find(word) != std::string::npos;
}

}  // namespace

HttpError failure(int curlCode, std::string_view textView, const Facts& facts) {
    const std::string text(textView);
    // The connection went away after the body began to leave; sending it again could bill it twice.
    if (curlCode == CURLE_SEND_FAIL_REWIND || facts.resendRefused)
        return {URLError::networkConnectionLost, "the connection was lost after the upload began"};
    switch (static_cast<CURLcode>(curlCode)) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return {URLError::cannotFindHost, text};
        case CURLE_COULDNT_CONNECT: return {URLError::cannotConnectToHost, text};
        case CURLE_OPERATION_TIMEDOUT: return {URLError::timedOut, text};
        case CURLE_ABORTED_BY_CALLBACK: return {URLError::cancelled, text};
        case CURLE_TOO_MANY_REDIRECTS: return {URLError::httpTooManyRedirects, text};
        case CURLE_URL_MALFORMAT: return {URLError::badURL, text};
        case CURLE_WRITE_ERROR:
        case CURLE_FILESIZE_EXCEEDED:
            if (facts.overCap || curlCode == CURLE_FILESIZE_EXCEEDED)
                return {URLError::badServerResponse,
                        "answer too large: the answer is larger than " + std::to_string(facts.cap) + " bytes", true};
            return {URLError::unknown, text};
        // The scheme was checked before sending, so an unsupported protocol now is an answer that
        // is not HTTP (libcurl refuses headerless HTTP/0.9).
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING:
        case CURLE_PARTIAL_FILE: return {URLError::badServerResponse, text};
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_HTTP3:
            // A head cut off mid-way or a broken chunk is a bad answer; a connection that dropped
            // (before or after the upload began) is a lost connection.
            if (facts.headCut || mentions(text, "chunk")) return {URLError::badServerResponse, text};
            return {URLError::networkConnectionLost, text};
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_USE_SSL_FAILED: return {URLError::secureConnectionFailed, text};
        default: return {URLError::unknown, text};
    }
}

}  // namespace platform::HttpCurl

