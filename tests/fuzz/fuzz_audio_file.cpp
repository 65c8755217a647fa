// Audio files a file take reads whole (any file the person or a bench names), and the same bytes through
// the reader of kept takes and second hearings.
#include "platform/AudioFile.h"
#include "tests/fuzz/FuzzHome.h"
#include "platform/DomainError.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = murmelo::fuzz::scratchHome("audio") + "/input";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return 0;
    const bool whole = write(fd, data, size) == ssize_t(size);
    close(fd);
    if (whole) {
        // What any reader gives back is within the real range; a refusal is one line.
        auto inRange = [](const platform::AudioFileData& d) {
            return d.sampleRate >= platform::AudioFileReader::kLeastRate &&
                   d.sampleRate <= platform::AudioFileReader::kMostRate && d.channels >= 1 &&
                   d.channels <= platform::AudioFileReader::kMostChannels && d.frames.size() == d.channels;
        };
        try {
            const auto d = platform::AudioFileReader::readWhole(path);
            if (!inRange(d)) std::abort();
        } catch (const platform::DomainError& e) {
            if (std::string(e.what()).find('\n') != std::string::npos) std::abort();
        }
        std::string why;
        if (const auto d = platform::AudioFileReader::read(path, why)) {
            if (!inRange(*d)) std::abort();
        } else if (why.empty() || why.find('\n') != std::string::npos) {
            std::abort();
        }
        (void)platform::AudioFileReader::info(path);
    }
    unlink(path.c_str());
    return 0;
}
