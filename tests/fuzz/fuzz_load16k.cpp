// Any audio file read as 16 kHz mono (re-hearing's kept recordings, the command line's files).
#include "speech/EarlyRefine.h"

#include <cstddef>
#include <cstdint>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char path[] = "/tmp/murmelo-fuzz-load16k-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return 0;
    const bool whole = write(fd, data, size) == ssize_t(size);
    close(fd);
    if (whole) {
        const auto samples = murmelo::EarlyRefine::load16k(path);
        if (samples) (void)samples->size();
    }
    unlink(path);
    return 0;
}
