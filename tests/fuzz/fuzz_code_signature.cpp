// A downloaded bundle's signature file, as the archive brings it: any bytes in
// "Contents/_CodeSignature/CodeResources" are read by the verification, the display and Gatekeeper's
// assessment without failing, and never pass as valid (no one holds a key that signed them).
#include "platform/CodeSignature.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "tests/fuzz/FuzzHome.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    murmelo::fuzz::scratchHome("code-signature");
    namespace cs = platform::CodeSignature;
    const std::string bundle = platform::Paths::home() + "/Fuzzed.app";
    platform::Files::makeDirs(bundle + "/Contents/_CodeSignature");
    platform::Files::atomicWrite(bundle + "/Contents/MacOS-file", "executable bytes");
    platform::Files::atomicWrite(bundle + "/" + cs::kSignatureFile,
                                 std::string(reinterpret_cast<const char*>(data), size));
    if (!cs::verify(bundle)) std::abort();
    (void)cs::details(bundle);
    static const std::string notary = platform::Crypto::ed25519Generate().publicKey;
    if (!cs::assess(bundle, notary)) std::abort();
    return 0;
}
