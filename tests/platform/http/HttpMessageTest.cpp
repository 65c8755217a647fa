/*
 * Tests the pieces under the HTTP client without a network. HttpMessage::check refuses requests
 * before they are sent, and the secret-header redaction serves the log. HeadReader parses answer
 * heads across redirects, HttpCurl::failure maps libcurl codes and Facts onto URLError, and
 * URLError keeps fixed numeric values and names. Each test walks a table of cases and puts the
 * case name in any failure message.
 */
#include "platform/HttpCurl.h"
#include "platform/HttpMessage.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

namespace {

using platform::HttpRequest;
using platform::URLError;

// One row for the check test: refused holds the expected code, or nothing when the request must
// pass.
struct CheckCase {
    const char* name;
    HttpRequest request;
    std::optional<URLError> refused;
};

HttpRequest req(std::string method, std::string url, platform::HttpHeaders headers = {}) {
    HttpRequest r;
    r.method = std::move(method);
    r.url = std::move(url);
    r.headers = std::move(headers);
    return r;
}

// GET, PUT, POST and HEAD pass, while DELETE and a lower-case get are refused. ftp and file are
// unsupportedURL, while a missing scheme or host is badURL. CR, LF or NUL in the URL or in a
// header value, and an empty header name or one with a colon, are also badURL. Every refusal must
// carry a detail.
TEST(HttpMessage, RequestsThatCannotBeSentAreRefusedBeforeSending) {
    const CheckCase cases[] = {
        {"plain GET", req("GET", "http://127.0.0.1:8080/v1/models"), std::nullopt},
        {"PUT with headers", req("PUT", "https://example.test/x", {{"x-product", "brisol"}}), std::nullopt},
        {"empty header value", req("POST", "http://127.0.0.1/x", {{"x-empty", ""}}), std::nullopt},
        {"ipv6 literal", req("HEAD", "http://[::1]:9/x"), std::nullopt},
        {"unknown method", req("DELETE", "http://127.0.0.1/x"), URLError::badURL},
        {"lower-case method", req("get", "http://127.0.0.1/x"), URLError::badURL},
        {"no scheme", req("GET", "127.0.0.1/x"), URLError::badURL},
        {"ftp", req("GET", "ftp://127.0.0.1/x"), URLError::unsupportedURL},
        {"file", req("GET", "file:///etc/passwd"), URLError::unsupportedURL},
        {"no host", req("GET", "http:///x"), URLError::badURL},
        {"user but no host", req("GET", "http://user@/x"), URLError::badURL},
        {"space in URL", req("GET", "http://127.0.0.1/a b"), URLError::badURL},
        {"line feed in URL", req("GET", "http://127.0.0.1/a\nHost: evil"), URLError::badURL},
        {"CR in header value", req("GET", "http://127.0.0.1/", {{"x-a", "v\r\nx-b: injected"}}), URLError::badURL},
        {"LF in header value", req("GET", "http://127.0.0.1/", {{"x-a", "v\nx-b: injected"}}), URLError::badURL},
        {"NUL in header value", req("GET", "http://127.0.0.1/", {{"x-a", std::string("v\0w", 3)}}), URLError::badURL},
        {"colon in header name", req("GET", "http://127.0.0.1/", {{"x-a: b", "c"}}), URLError::badURL},
        {"empty header name", req("GET", "http://127.0.0.1/", {{"", "c"}}), URLError::badURL},
    };
    for (const auto& c : cases) {
        auto got = platform::HttpMessage::check(c.request);
        if (c.refused) {
            ASSERT_TRUE(got.has_value()) << c.name;
            EXPECT_EQ(got->code, *c.refused) << c.name;
            EXPECT_FALSE(got->detail.empty()) << c.name;
        } else {
            // gtest builds the streamed message only when the check fails, and that happens only
            // when got holds a value, so reading got->detail there is reached only with a value.
            EXPECT_FALSE(got.has_value()) << c.name << ": " << got->detail;
        }
    }
    // A zero time limit is refused as well, whatever the code.
    HttpRequest zero = req("GET", "http://127.0.0.1/");
    zero.timeout = 0;
    EXPECT_TRUE(platform::HttpMessage::check(zero).has_value());
}

// Secret header names match in any case. A name that only begins with api-key, such as
// api-key-hint, is not secret. redactedHeaders keeps the given order and case, joins entries with
// "; " and replaces each secret value with <redacted>.
TEST(HttpMessage, SecretHeadersAreRedactedWhateverTheirCase) {
    const struct {
        const char* name;
        bool secret;
    } cases[] = {
        {"authorization", true},    {"Authorization", true}, {"x-norvane-account", true}, {"X-Norvane-Account", true},
        {"xi-api-key", true},       {"x-api-key", true},     {"X-API-KEY", true},         {"x-product", false},
        {"anthropic-version", false}, {"api-key-hint", false}, {"content-type", false}, {"X-Fb-Key", true},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::HttpMessage::isSecretHeader(c.name), c.secret) << c.name;
    const auto text = platform::HttpMessage::redactedHeaders(
        {{"Authorization", "Bearer sk-live-123"}, {"x-product", "brisol"}, {"x-api-key", "k-9"}});
    EXPECT_EQ(text, "Authorization: <redacted>; x-product: brisol; x-api-key: <redacted>");
}

// feed returns false for a line it does not take as a header, such as one before any status line
// or one with no colon. A new status line starts a new head and drops the redirect's headers. Only
// the final answer's Retry-After and murmelo-direct remain, with the spaces around the value
// trimmed.
TEST(HttpMessage, HeadReaderKeepsOnlyTheLastAnswersHeaders) {
    platform::HttpMessage::HeadReader head;
    EXPECT_FALSE(head.feed("Location: /early\r\n"));  // a header before any status line is not one
    head.feed("HTTP/1.1 302 Found\r\n");
    head.feed("Location: /next\r\n");
    head.feed("\r\n");
    EXPECT_TRUE(head.complete());
    head.feed("HTTP/1.1 200 OK\r\n");
    EXPECT_FALSE(head.complete());
    head.feed("Retry-After:  30 \r\n");
    head.feed("murmelo-direct: 1\r\n");
    EXPECT_FALSE(head.feed("garbage without colon\r\n"));
    head.feed("\r\n");
    EXPECT_TRUE(head.complete());
    EXPECT_EQ(head.headers(), (platform::HttpHeaders{{"Retry-After", "30"}, {"murmelo-direct", "1"}}));
    EXPECT_EQ(platform::findHeader(head.headers(), "retry-after"), "30");
    EXPECT_EQ(platform::findHeader(head.headers(), "location"), std::nullopt);
}

// failure maps a libcurl code, its text and Facts onto a URLError. Resets and empty replies become
// networkConnectionLost, broken framing or versions badServerResponse, and TLS codes
// secureConnectionFailed. Facts change the result for the same code. CURLE_RECV_ERROR becomes
// badServerResponse with the first flag set, and CURLE_WRITE_ERROR is badServerResponse only with
// the second flag and a cap. The fourth flag turns an abort or a failed connect into
// networkConnectionLost.
TEST(HttpCurl, FailuresTakeTheMacsCodes) {
    using platform::HttpCurl::Facts;
    const struct {
        CURLcode code;
        const char* text;
        Facts facts;
        URLError want;
    } cases[] = {
        {CURLE_COULDNT_RESOLVE_HOST, "Could not resolve host", {}, URLError::cannotFindHost},
        {CURLE_COULDNT_CONNECT, "Connection refused", {}, URLError::cannotConnectToHost},
        {CURLE_OPERATION_TIMEDOUT, "timeout", {}, URLError::timedOut},
        {CURLE_SEND_ERROR, "Connection reset by peer", {}, URLError::networkConnectionLost},
        {CURLE_RECV_ERROR, "Connection reset by peer", {}, URLError::networkConnectionLost},
        {CURLE_GOT_NOTHING, "Empty reply from server", {}, URLError::networkConnectionLost},
        {CURLE_RECV_ERROR, "closed mid-head", {true, false, 0}, URLError::badServerResponse},
        {CURLE_RECV_ERROR, "Malformed encoding found in chunked-encoding", {}, URLError::badServerResponse},
        {CURLE_PARTIAL_FILE, "transfer closed with 95 bytes remaining", {}, URLError::badServerResponse},
        {CURLE_UNSUPPORTED_PROTOCOL, "Received HTTP/0.9 when not allowed", {}, URLError::badServerResponse},
        {CURLE_WEIRD_SERVER_REPLY, "Unsupported HTTP version", {}, URLError::badServerResponse},
        {CURLE_WRITE_ERROR, "Failure writing output", {false, true, 1024}, URLError::badServerResponse},
        {CURLE_WRITE_ERROR, "Failure writing output", {}, URLError::unknown},
        {CURLE_FILESIZE_EXCEEDED, "Maximum file size exceeded", {false, false, 1024}, URLError::badServerResponse},
        {CURLE_SSL_CONNECT_ERROR, "wrong version number", {}, URLError::secureConnectionFailed},
        {CURLE_PEER_FAILED_VERIFICATION, "unable to get local issuer", {}, URLError::secureConnectionFailed},
        {CURLE_SSL_CACERT_BADFILE, "error setting certificate file", {}, URLError::secureConnectionFailed},
        {CURLE_TOO_MANY_REDIRECTS, "Maximum (16) redirects followed", {}, URLError::httpTooManyRedirects},
        {CURLE_SEND_FAIL_REWIND, "necessary data rewind wasn't possible", {}, URLError::networkConnectionLost},
        {CURLE_ABORTED_BY_CALLBACK, "setsockopt callback returned error", {false, false, 0, true},
         URLError::networkConnectionLost},
        {CURLE_COULDNT_CONNECT, "Failed to connect", {false, false, 0, true}, URLError::networkConnectionLost},
        {CURLE_OUT_OF_MEMORY, "Out of memory", {}, URLError::unknown},
    };
    for (const auto& c : cases) {
        auto e = platform::HttpCurl::failure(c.code, c.text, c.facts);
        EXPECT_EQ(e.code, c.want) << c.text << " (" << c.code << ")";
    }
    // The detail names the cap from the third Facts field, here 1024. answerTooLarge is set for a
    // write error that comes with the second Facts flag, and not for one with empty Facts.
    EXPECT_EQ(platform::HttpCurl::failure(CURLE_FILESIZE_EXCEEDED, "x", {false, false, 1024}).detail,
              "answer too large: the answer is larger than 1024 bytes");
    EXPECT_TRUE(platform::HttpCurl::failure(CURLE_WRITE_ERROR, "x", {false, true, 1024}).answerTooLarge);
    EXPECT_FALSE(platform::HttpCurl::failure(CURLE_WRITE_ERROR, "x", {}).answerTooLarge);
}

// Each URLError keeps its fixed negative value and its name; a value outside the listed ones is
// named "unknown".
TEST(URLErrorCodes, KeepTheMacsValuesAndNames) {
    const struct {
        URLError code;
        int value;
        const char* name;
    } cases[] = {
        {URLError::cancelled, -999, "cancelled"},
        {URLError::timedOut, -1001, "timedOut"},
        {URLError::cannotFindHost, -1003, "cannotFindHost"},
        {URLError::cannotConnectToHost, -1004, "cannotConnectToHost"},
        {URLError::networkConnectionLost, -1005, "networkConnectionLost"},
        {URLError::dnsLookupFailed, -1006, "dnsLookupFailed"},
        {URLError::notConnectedToInternet, -1009, "notConnectedToInternet"},
        {URLError::badServerResponse, -1011, "badServerResponse"},
        {URLError::internationalRoamingOff, -1018, "internationalRoamingOff"},
        {URLError::dataNotAllowed, -1020, "dataNotAllowed"},
        {URLError::secureConnectionFailed, -1200, "secureConnectionFailed"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<int>(c.code), c.value) << c.name;
        EXPECT_EQ(platform::urlErrorName(c.code), c.name);
    }
    EXPECT_EQ(platform::urlErrorName(static_cast<URLError>(-4242)), "unknown");
}

}  // namespace
