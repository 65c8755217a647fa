/*
 * Provides one Services-menu handler that reads the pasteboard text and passes it, tagged "menu",
 * to the improveNow hook on the main loop.
 */
#include "typing/ImproveService.h"

#include "platform/RunLoop.h"

namespace murmelo {

std::function<void(const std::string&, const std::optional<std::string>&)> ImproveService::improveNow;

ImproveService& ImproveService::shared() {
    static ImproveService one;
    return one;
}

void ImproveService::improveText(platform::Pasteboard& pasteboard, const std::optional<std::string>&,
                                 std::optional<std::string>*) {
    const std::optional<std::string> pasted = pasteboard.string();
    // The text is captured by value, so the pasteboard need not outlive the handler. improveNow is
    // read only when the task runs, so it can be set after the provider is created.
    platform::RunLoop::main().post([pasted] {
        if (improveNow) improveNow("menu", pasted);
    });
}

std::shared_ptr<platform::Services::Provider> ImproveService::provider() {
    auto p = std::make_shared<platform::Services::Provider>();
    p->name = "ImproveService";
    p->handlers.emplace_back(selector, [this](platform::Pasteboard& pb, const std::optional<std::string>& userData,
                                              std::optional<std::string>* error) { improveText(pb, userData, error); });
    return p;
}

}  // namespace murmelo
