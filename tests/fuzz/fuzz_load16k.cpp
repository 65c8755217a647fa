// Any audio file read as 16 kHz mono (re-hearing's kept recordings, the command line's files).
#include "speech/EarlyRefine.h"
#include "tests/fuzz/FuzzHome.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include <fcntl.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = murmelo::fuzz::scratchHome("load16k") + "/input";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return 0;
    const bool whole = write(fd, data, size) == ssize_t(size);
    close(fd);
    if (whole) {
        const auto samples = murmelo::EarlyRefine::load16k(path);
        if (samples) (void)samples->size();
    }
    unlink(path.c_str());
    return 0;
}
