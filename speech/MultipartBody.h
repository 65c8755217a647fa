#pragma once
// A multipart/form-data body as the speech services take it: text parts, then one file part, then
// the closing line. Shared by every request that uploads a take's audio with a few text fields.
#include <string>
#include <string_view>

namespace murmelo {

class MultipartBody {
public:
    explicit MultipartBody(std::string boundary);

    // "--boundary CRLF Content-Disposition: form-data; name="<name>" CRLF CRLF <value> CRLF"
    void text(std::string_view name, std::string_view value);
    // The file part with its name, file name and content type.
    void file(std::string_view name, std::string_view fileName, std::string_view contentType, std::string_view bytes);
    // The body with its closing "--boundary--" CRLF; the writer is spent afterwards.
    std::string finish() &&;

    // "multipart/form-data; boundary=<boundary>"
    std::string contentType() const;
    const std::string& boundary() const { return boundary_; }

    // "<prefix>" followed by a fresh upper-case UUID: a new one for every request.
    static std::string freshBoundary(std::string_view prefix);

private:
    std::string boundary_;
    std::string body_;
};

}  // namespace murmelo
