#include "speech/CloudClassifyCLI.h"

#include "platform/Files.h"
#include "speech/CloudSpeechFailure.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <system_error>

namespace murmelo::CloudSpeech {

int classifyCLI(const std::vector<std::string>& values, std::ostream& out) {
    // A 64-bit decimal integer, as the command line has always read it; a number too long for that
    // is no status at all.
    int64_t wide = 0;
    const std::string* text = values.empty() ? nullptr : &values[0];
    const char* begin = text ? text->data() : nullptr;
    const char* end = text ? begin + text->size() : nullptr;
    if (text && text->size() > 1 && *begin == '+' && begin[1] != '-') ++begin;
    const auto parsed = text ? std::from_chars(begin, end, wide) : std::from_chars_result{};
    if (!text || text->empty() || parsed.ec != std::errc() || parsed.ptr != end) {
        out << "usage: --cloud-classify <status> [<body file>]" << std::endl;
        return 2;
    }
    // Every status beyond an int is outside the answer ranges and classes the same as the nearest int.
    const int status = static_cast<int>(std::clamp<int64_t>(wide, INT_MIN, INT_MAX));
    if (status == 200) {
        out << "ok pauses=no refunds=no" << std::endl;
        return 0;
    }
    std::optional<std::string> body;
    if (values.size() > 1) body = platform::Files::read(values[1]);
    std::optional<std::string_view> view;
    if (body) view = *body;
    const Failure f = classify(status, view, std::nullopt);
    out << family(f) << " pauses=" << (pausesTheCloud(f) ? "yes" : "no") << " refunds=" << (refused(f) ? "yes" : "no")
        << std::endl;
    return 0;
}

}  // namespace murmelo::CloudSpeech
