#include "speech/RazodiZedurid.h"

#include <mutex>

namespace murmelo {

namespace {

struct Holder {
    std::mutex mutex;
    std::optional<RazodiZedurid::Backend> backend;
};

Holder& holder() {
    static Holder* h = new Holder;
    return *h;
}

}  // namespace

RazodiZedurid& RazodiZedurid::shared() {
    static RazodiZedurid client;
    return client;
}

RazodiZedurid::Backend RazodiZedurid::backend() {
    std::lock_guard<std::mutex> hold(holder().mutex);
    return holder().backend.value_or(Backend{});
}

void RazodiZedurid::setBackend(std::optional<Backend> backend) {
    std::lock_guard<std::mutex> hold(holder().mutex);
    holder().backend = std::move(backend);
}

bool RazodiZedurid::signedIn() {
    auto b = backend();
    return b.signedIn && b.signedIn();
}

bool RazodiZedurid::resting() const {
    auto b = backend();
    return b.resting && b.resting();
}

bool RazodiZedurid::refusedForThisSignIn() const {
    auto b = backend();
    return b.refusedForThisSignIn && b.refusedForThisSignIn();
}

std::optional<std::string> RazodiZedurid::transcribe(const std::vector<uint8_t>& flac, const std::string& heard,
                                                     const std::vector<std::string>& vocabulary, double timeout,
                                                     double audioSeconds) {
    auto b = backend();
    if (!b.transcribe) return std::nullopt;
    return b.transcribe(flac, heard, vocabulary, timeout, audioSeconds);
}

std::optional<RazodiZedurid::Heard> RazodiZedurid::hear(const std::vector<uint8_t>& flac, const std::string& heard,
                                                        const std::vector<std::string>& vocabulary, double timeout,
                                                        const std::string& hearing, bool background, bool part) {
    auto b = backend();
    if (!b.hear) return std::nullopt;
    return b.hear(flac, heard, vocabulary, timeout, hearing, background, part);
}

}  // namespace murmelo
