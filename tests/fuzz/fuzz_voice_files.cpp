// The voice engine files shared with the maker's other apps: the dictionary file, a taught record in
// the inbox, and the name ledger.
#include "dictionary/QMVoiceDictionary.h"
#include "dictionary/QMVoiceNames.h"
#include "platform/Files.h"
#include "tests/fuzz/FuzzHome.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path dir = [] {
        const std::filesystem::path d = murmelo::fuzz::scratchHome("voice");
        std::filesystem::create_directories(d / "inbox");
        return d;
    }();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    (void)murmelo::QMVoiceNames::decode(bytes);
    const auto file = dir / "voice.json";
    const auto inbox = dir / "inbox";
    platform::Files::atomicWrite(file.string(), bytes);
    platform::Files::atomicWrite((inbox / "taught-1.json").string(), bytes);
    (void)murmelo::QMVoiceDictionary::read(file, inbox);
    (void)murmelo::QMVoiceDictionary::pending(inbox);
    return 0;
}
