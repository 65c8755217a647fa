#pragma once
// Where an engine listens: the chosen microphone, or an audio file read whole and fed at the pace of
// speech (benches, tests, local runs; needs no microphone access).
#include <string>

namespace murmelo {

struct DictationSource {
    enum class Kind { microphone, file };
    Kind kind = Kind::microphone;
    std::string url;  // the file's path, for file sources

    static DictationSource microphone() { return {}; }
    static DictationSource file(std::string path) { return {Kind::file, std::move(path)}; }
    bool isFile() const { return kind == Kind::file; }
};

}  // namespace murmelo
