// Zidor Flow's settings file, written by another app: the shortcut entry and its microphone choice.
#include "input/MicRoute.h"
#include "input/ZidorKey.h"
#include "platform/JsonText.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const nlohmann::json j = platform::JsonText::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (j.is_discarded() || !j.is_object()) return 0;
    (void)murmelo::ZidorKey::action(j);
    if (auto removed = murmelo::ZidorKey::setting(std::nullopt, j)) (void)murmelo::ZidorKey::setting(std::string("popo"), *removed);
    (void)murmelo::MicRoute::zidorChoice(j);
    return 0;
}
