// A preference domain file as another program (or a broken disk) may leave it: read, then written.
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "tests/fuzz/FuzzHome.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    murmelo::fuzz::scratchHome("prefs");
    const std::string domain = "com.example.fuzzed";
    const std::string path = platform::Defaults::filePath(domain);
    // Creates the parent folder first, so that the atomic write below has a folder to land in.
    platform::Files::makeDirs(platform::Paths::parent(path));
    platform::Files::atomicWrite(path, std::string(reinterpret_cast<const char*>(data), size));
    // The fuzzed bytes are now the whole domain file, so this object reads them as another
    // program's file.
    platform::Defaults d(domain);
    (void)d.string("k");
    (void)d.array("a");
    (void)d.dictionary("d");
    (void)platform::Defaults::persistentDomain(domain);
    // Writes on top of whatever the fuzzed file read as.
    d.setString("written", "v");
    // Removes every file in the domain's folder, so the next input starts without this run's file.
    for (const auto& name : platform::Files::list(platform::Paths::parent(path))) platform::Files::remove(platform::Paths::join(platform::Paths::parent(path), name));
    return 0;
}
