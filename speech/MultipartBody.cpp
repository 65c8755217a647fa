/*
 * Builds a multipart/form-data body by appending parts to one string in call order. Each part
 * opens with "--boundary" CRLF, has its headers and a blank line, then its content and CRLF.
 * finish() must come last: it adds the closing "--boundary--" line and moves the string out.
 */
#include "speech/MultipartBody.h"

#include "platform/Crypto.h"

namespace murmelo {

namespace {
constexpr std::string_view kLineEnd = "\r\n";
}

MultipartBody::MultipartBody(std::string boundary) : boundary_(std::move(boundary)) {}

void MultipartBody::text(std::string_view name, std::string_view value) {
    body_.append("--").append(boundary_).append(kLineEnd);
    body_.append("Content-Disposition: form-data; name=\"").append(name).append("\"").append(kLineEnd);
    // The empty line marks where the headers end. The value goes in unescaped, so it must not
    // contain the boundary line.
    body_.append(kLineEnd).append(value).append(kLineEnd);
}

void MultipartBody::file(std::string_view name, std::string_view fileName, std::string_view contentType,
                         std::string_view bytes) {
    body_.append("--").append(boundary_).append(kLineEnd);
    body_.append("Content-Disposition: form-data; name=\"")
        .append(name)
        .append("\"; filename=\"")
        .append(fileName)
        .append("\"")
        .append(kLineEnd);
    body_.append("Content-Type: ").append(contentType).append(kLineEnd);
    body_.append(kLineEnd).append(bytes).append(kLineEnd);
}

// Qualified for rvalues only, so it is called as std::move(body).finish(), and the moved-from
// writer is not used again.
std::string MultipartBody::finish() && {
    body_.append("--").append(boundary_).append("--").append(kLineEnd);
    return std::move(body_);
}

std::string MultipartBody::contentType() const { return "multipart/form-data; boundary=" + boundary_; }

// A fresh UUID per body makes it unlikely that the boundary shows up inside the uploaded bytes.
std::string MultipartBody::freshBoundary(std::string_view prefix) {
    return std::string(prefix) + platform::Crypto::uuidString();
}

}  // namespace murmelo
