#include "speech/CloudClassifyCLI.h"

#include "platform/Files.h"
#include "speech/CloudSpeechFailure.h"

#include <charconv>

namespace murmelo::CloudSpeech {

int classifyCLI(const std::vector<std::string>& values, std::ostream& out) {
    int status = 0;
    const std::string* text = values.empty() ? nullptr : &values[0];
    const char* end = text ? text->data() + text->size() : nullptr;
    if (!text || text->empty() || std::from_chars(text->data(), end, status).ptr != end) {
        out << "usage: --cloud-classify <status> [<body file>]" << std::endl;
        return 2;
    }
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
