// Hearing requests of the accuracy helper: ids, the pending table, time limits and withdrawal by tag.
#include "speech/Refiner.h"

#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Paths.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace murmelo {

namespace {
// The scratch format: the samples as little-endian 32-bit floats, no header.
std::string rawFloats(const std::vector<float>& samples) {
    std::string bytes(samples.size() * 4, '\0');
    for (size_t i = 0; i < samples.size(); ++i) {
        uint32_t u = 0;
        std::memcpy(&u, &samples[i], 4);
        for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<char>((u >> (8 * b)) & 0xFF);
    }
    return bytes;
}

// A new owner-only file; a half-written one is removed. No fsync: the file lives for one request.
bool writeScratch(const std::string& path, const std::string& bytes) {
    if (platform::Files::shouldFail(path, platform::Files::Op::open)) return false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool ok = !platform::Files::shouldFail(path, platform::Files::Op::write) && platform::Files::writeAll(fd, bytes);
    ::close(fd);
    if (!ok) ::unlink(path.c_str());
    return ok;
}
}  // namespace

void Refiner::refine(const std::vector<float>& samples, const std::string& prompt, const std::string& language,
                     double timeout, const std::optional<std::string>& tag, Done done) {
    if (!isReady() || samples.size() < minimumSamples) return done(std::nullopt);
    const std::string path = platform::Paths::join(scratch(), platform::Crypto::uuidString() + ".f32");
    if (!writeScratch(path, rawFloats(samples))) return done(std::nullopt);
    refine(path, prompt, language, timeout, tag, [path, done = std::move(done)](std::optional<Reply> reply) {
        platform::Files::remove(path);
        done(std::move(reply));
    });
}

void Refiner::refine(const std::string& audioPath, const std::string& prompt, const std::string& language,
                     double timeout, const std::optional<std::string>& tag, Done done) {
    q_.async([w = weak_from_this(), audioPath, prompt, language, timeout, tag, done = std::move(done)]() mutable {
        auto self = w.lock();
        if (!self || !self->proc_) return done(std::nullopt);
        const std::string id = std::to_string(++self->nextID_);
        if (tag) self->tagged_[*tag] = id;
        self->pending_[id] = std::move(done);
        // The limit is armed before the request leaves: anyone who sees it sent sees its clock running.
        self->q_.asyncAfter(timeout, [w, id] {
            auto s = w.lock();
            if (!s || !s->pending_.count(id)) return;
            s->answer(id, std::nullopt);
            s->send({{"op", "cancel"}, {"id", id}});
        });
        self->send({{"op", "refine"}, {"id", id}, {"audio", audioPath}, {"prompt", prompt}, {"language", language}});
    });
}

void Refiner::cancel(const std::string& tag) {
    q_.async([w = weak_from_this(), tag] {
        auto self = w.lock();
        if (!self) return;
        auto it = self->tagged_.find(tag);
        if (it == self->tagged_.end()) return;
        const std::string id = it->second;
        self->tagged_.erase(it);
        if (!self->pending_.count(id)) return;
        self->answer(id, std::nullopt);
        self->send({{"op", "cancel"}, {"id", id}});
    });
}

}  // namespace murmelo
