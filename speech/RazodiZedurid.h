#pragma once
// The client of the maker's hearing server, as far as cloud transcription asks of it: whether it can
// be used now and one hearing of a whole take. What answers is a replaceable backend: signed out with
// no answer until the server-hearing client is put behind it (tests script their own).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace murmelo {

class RazodiZedurid {
public:
    struct Heard {
        std::string text;
        std::optional<std::string> hearer;
    };
    struct Backend {
        std::function<bool()> signedIn;
        std::function<bool()> resting;
        std::function<bool()> refusedForThisSignIn;
        // (flac, heard, vocabulary, timeout, audioSeconds) -> text
        std::function<std::optional<std::string>(const std::vector<uint8_t>&, const std::string&,
                                                 const std::vector<std::string>&, double, double)>
            transcribe;
        // (flac, heard, vocabulary, timeout, hearing, background, part) -> text and hearer
        std::function<std::optional<Heard>(const std::vector<uint8_t>&, const std::string&,
                                           const std::vector<std::string>&, double, const std::string&, bool, bool)>
            hear;
    };

    static RazodiZedurid& shared();
    static bool signedIn();
    bool resting() const;
    bool refusedForThisSignIn() const;
    std::optional<std::string> transcribe(const std::vector<uint8_t>& flac, const std::string& heard,
                                          const std::vector<std::string>& vocabulary, double timeout,
                                          double audioSeconds);
    std::optional<Heard> hear(const std::vector<uint8_t>& flac, const std::string& heard,
                              const std::vector<std::string>& vocabulary, double timeout, const std::string& hearing,
                              bool background, bool part);

    // Replaces what answers; nothing puts back "signed out, no answer".
    static void setBackend(std::optional<Backend> backend);

private:
    static Backend backend();
};

}  // namespace murmelo
