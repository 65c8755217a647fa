#pragma once
// A scratch home folder for the fuzz targets that read files at their usual places under $HOME:
// made once per fuzzing process, before the first input.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace murmelo::fuzz {

inline void scratchHome(const char* name) {
    static const bool made = [name] {
        char dir[64];
        std::snprintf(dir, sizeof dir, "/tmp/murmelo-fuzz-%s-XXXXXX", name);
        if (!mkdtemp(dir)) std::abort();
        setenv("HOME", dir, 1);
        unsetenv("TMPDIR");
        return true;
    }();
    (void)made;
}

}  // namespace murmelo::fuzz
