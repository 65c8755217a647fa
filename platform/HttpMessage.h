#pragma once
// The parts of one HTTP exchange: the request as the caller builds it and the answer as it came back.
// Header names compare without regard to case; values are kept byte for byte.
#include "platform/HttpError.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct HttpHeader {
    std::string name;
    std::string value;
    bool operator==(const HttpHeader&) const = default;
};
using HttpHeaders = std::vector<HttpHeader>;

// The first value under `name` (any case), or nothing.
std::optional<std::string> findHeader(const HttpHeaders& headers, std::string_view name);

// What the client measured of one transaction of a request. Moments are wall-clock seconds since 1970
// (the platform::Clock::now() form); each is empty when the transfer never reached it or the client
// cannot tell it.
struct HttpTransactionMetrics {
    enum class FetchType { unknown, networkLoad, localCache };
    std::optional<double> requestStart;   // just before the request's first byte was written
    std::optional<double> requestEnd;     // the request's last byte (its body's, when it has one) was written
    std::optional<double> responseStart;  // the answer's first byte arrived
    bool reusedConnection = false;
    std::optional<std::string> networkProtocolName;  // "http/1.1", "h2"; empty when unknown
    FetchType fetchType = FetchType::unknown;
};

// Every transaction of one request in order (a followed redirect adds one before the last); empty when
// the request ended before anything was sent (a refused request, offline, cancelled before it started).
struct HttpTaskMetrics {
    std::vector<HttpTransactionMetrics> transactions;
};

struct HttpRequest {
    std::string method = "GET";  // GET, HEAD, POST or PUT
    std::string url;
    HttpHeaders headers;
    std::string body;  // raw bytes; sent for POST and PUT
    double timeout = 60;  // seconds on platform::Clock, counted from the send
    // Largest answer body kept; a longer one fails as badServerResponse without being held (its status
    // and head are kept).
    size_t maxAnswerBytes = kDefaultMaxAnswerBytes;
    // Handed the request's metrics once when it ends, whatever the outcome, just before the outcome is
    // handed on. It runs on the client's own thread (the caller's, for a request refused before it was
    // sent): it must be quick and never wait.
    std::function<void(const HttpTaskMetrics&)> metrics;

    static constexpr size_t kDefaultMaxAnswerBytes = 8u << 20;
};

struct HttpResponse {
    int status = 0;  // 0 when no HTTP answer came
    HttpHeaders headers;
    std::string body;
    // Metrics of the exchange.
    bool connectionReused = false;
    std::string protocol;  // "http/1.1", "h2", or "" without an answer
    double seconds = 0;    // from the send to the end, on platform::Clock

    std::optional<std::string> header(std::string_view name) const { return findHeader(headers, name); }
};

// The outcome of one request: an answer (any status, a refused redirect's 3xx included), or no HTTP
// answer at all, with `response.status` 0 and the error set. An answer over the size cap is both: the
// error (badServerResponse, `answerTooLarge`) with the answer's status and head, and no body.
struct HttpResult {
    HttpResponse response;
    std::optional<HttpError> error;
    bool answered() const { return !error.has_value(); }
};

namespace HttpMessage {

// Why the request cannot be sent as built (method, URL scheme and form, header names and values), or
// nothing when it can. Checked before any connection is made.
std::optional<HttpError> check(const HttpRequest& request);

// Whether a header carries a secret that no log may show: "authorization", "x-norvane-account", the
// feedback service's ingest key "x-fb-key" and any name ending in "-api-key".
bool isSecretHeader(std::string_view name);
// "name: value" lines for a log, secret values replaced by "<redacted>".
std::string redactedHeaders(const HttpHeaders& headers);

// Reads an answer's head line by line as it arrives (the status line, then "Name: value" lines, then the
// empty line). A later status line (an interim 1xx answer or a followed redirect) starts over.
class HeadReader {
public:
    // One line with or without its CR LF. Returns false for a line that is not a header line.
    bool feed(std::string_view line);
    bool sawStatusLine() const { return sawStatus_; }
    bool complete() const { return complete_; }
    const HttpHeaders& headers() const { return headers_; }

private:
    HttpHeaders headers_;
    bool sawStatus_ = false;
    bool complete_ = false;
};

}  // namespace HttpMessage

}  // namespace platform
