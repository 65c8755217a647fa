#pragma once
// How a libcurl failure becomes the Mac's URL error. Kept apart from the session so the codes that a
// loopback peer cannot produce (name look-up, certificates) are checked as a table.
#include "platform/HttpError.h"

#include <cstddef>
#include <string_view>

namespace platform::HttpCurl {

struct Facts {
    bool headCut = false;  // a status line came but the head never ended
    bool overCap = false;  // the answer passed the request's size cap
    size_t cap = 0;
    bool resendRefused = false;  // libcurl asked to send the body again (a rewind, a new connection) and was refused
};

// `curlCode` is a CURLcode other than CURLE_OK; `text` is libcurl's message for it.
HttpError failure(int curlCode, std::string_view text, const Facts& facts);

}  // namespace platform::HttpCurl
