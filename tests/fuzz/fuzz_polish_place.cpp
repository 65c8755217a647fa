// Text a person typed or pasted as a web site, and a page address read from another app, both any
// bytes: the typed-site reader, the key test, the host table and the URL host never crash, and an
// accepted site never keeps a blank, a scheme, a path, a query, a fragment or a port.
#include "platform/URLHost.h"
#include "polish/PolishPlace.h"
#include "polish/PolishPrefs.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    if (auto host = murmelo::PolishPrefs::host(input)) {
        if (host->empty() || host->find_first_of(" /?#:") != std::string::npos) std::abort();
        (void)murmelo::PolishPlaces::forHost(*host);
    }
    (void)murmelo::PolishPrefs::isHost(input);
    (void)murmelo::PolishPlaces::forHost(input);
    (void)murmelo::PolishPlaces::forApp(input);
    (void)platform::urlHost(input);
    return 0;
}
