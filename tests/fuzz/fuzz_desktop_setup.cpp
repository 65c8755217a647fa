// A desktop set-up file names apps, fields and grants; any text must be refused with one line or
// applied whole.
#include "platform/DesktopSetup.h"
#include "platform/DocumentApps.h"
#include "platform/FocusedField.h"
#include "platform/RunningApps.h"
#include "platform/SystemLoad.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    if (!platform::DesktopSetup::apply(text, error) && error.find_first_of("\r\n") != std::string::npos) std::abort();
    platform::AX::Script::reset();
    platform::RunningApps::reset();
    platform::DocumentApps::Script::reset();
    platform::System::resetLoad();
    return 0;
}
