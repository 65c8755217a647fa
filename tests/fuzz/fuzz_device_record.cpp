// The reconnect kit's device record "device.json" with any content: reading never fails, a record
// that reads writes back a file that reads as the same record, and the move check on it answers.
#include "reconnect/QMDeviceMove.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/System.h"
#include "tests/fuzz/FuzzHome.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    murmelo::fuzz::scratchHome("device-record");
    using murmelo::QMDeviceMove;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto decoded = QMDeviceMove::Record::decode(text);
    if (decoded) {
        const auto again = QMDeviceMove::Record::decode(decoded->encoded());
        if (again != decoded) std::abort();
        if (decoded->deviceName && decoded->deviceName->empty()) std::abort();
    }
    QMDeviceMove::recordURLOverride = platform::Paths::home() + "/device.json";
    if (!platform::Files::atomicWrite(*QMDeviceMove::recordURLOverride, text)) return 0;
    if (QMDeviceMove::load("demo") != decoded) std::abort();
    platform::System::setPlatformUUID("AAAA-1111");
    const auto [result, current] = QMDeviceMove::detect("demo");
    if (!current) std::abort();
    if ((result == QMDeviceMove::Result::firstRun()) != !decoded.has_value()) std::abort();
    return 0;
}
