#pragma once
// The Services-menu entry "Improve with Murmelo": the application's services provider. Its one
// handler takes the selected text off the pasteboard and starts improving on demand later on the main
// loop; it never writes text back to the calling app and never reports an error.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Services.h"

namespace murmelo {

class ImproveService {
public:
    static constexpr const char* selector = "improveText:userData:error:";

    static ImproveService& shared();

    // The Services-menu handler.
    void improveText(platform::Pasteboard& pasteboard, const std::optional<std::string>& userData,
                     std::optional<std::string>* error);
    // This service as the provider the platform calls.
    std::shared_ptr<platform::Services::Provider> provider();

    // What a pick starts: improving on demand with this trigger and the pasted text. The launch sets
    // it to the controller; unset, a pick does nothing.
    static std::function<void(const std::string& via, const std::optional<std::string>& pasted)> improveNow;
};

}  // namespace murmelo
