// Audio files a file take reads whole (any file the person or a bench names).
#include "platform/AudioFile.h"
#include "platform/DomainError.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char path[] = "/tmp/murmelo-fuzz-audio-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return 0;
    const bool whole = write(fd, data, size) == ssize_t(size);
    close(fd);
    if (whole) {
        try {
            const auto d = platform::AudioFileReader::readWhole(path);
            (void)d.frames.size();
        } catch (const platform::DomainError&) {
        }
    }
    unlink(path);
    return 0;
}
