#pragma once
// A scratch home folder for the fuzz targets that read files at their usual places under $HOME: made
// once per fuzzing process, before the first input, in $TMPDIR (else /tmp). The code under test gets
// its temporary folder inside it, and the whole folder goes when the process exits normally; one that
// dies on a finding leaves its home in place to look at.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace murmelo::fuzz {

inline std::string& scratchHomePath() {
    static std::string path;
    return path;
}

// Answers the folder.
inline const std::string& scratchHome(const char* name) {
    static const bool made = [name] {
        const char* base = std::getenv("TMPDIR");
        std::string dir = std::string(base && *base ? base : "/tmp") + "/murmelo-fuzz-" + name + "-XXXXXX";
        if (!mkdtemp(dir.data())) std::abort();
        scratchHomePath() = dir;
        const std::string temporary = dir + "/tmp";
        std::filesystem::create_directory(temporary);
        setenv("HOME", dir.c_str(), 1);
        setenv("TMPDIR", temporary.c_str(), 1);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratchHomePath(), ignored);
        });
        return true;
    }();
    (void)made;
    return scratchHomePath();
}

}  // namespace murmelo::fuzz
