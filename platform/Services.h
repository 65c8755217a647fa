#pragma once
// The Services menu as AppKit offers it: the services our bundle's information list declares (menu
// title, message and the data kinds it is sent), the one services provider of the application, and
// the system's refresh of the services (NSUpdateDynamicServices), which is counted. The script face
// plays the system: the person picks a service in another app's Services menu, the selection goes on
// a named pasteboard, and the provider's handler for "<message>:userData:error:" is called with it.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Pasteboard.h"

namespace platform::Services {

// One "NSServices" entry of the information list.
struct Declaration {
    std::string menuItem;                // "NSMenuItem" -> "default"
    std::string message;                 // "NSMessage": the handler's selector without its labels
    std::vector<std::string> sendTypes;  // "NSSendTypes"
    bool operator==(const Declaration&) const = default;
};

// A provider: its handlers by full selector ("improveText:userData:error:"). A handler gets the
// pasteboard, the service's user data and an error slot it may fill.
using Handler = std::function<void(Pasteboard& pasteboard, const std::optional<std::string>& userData,
                                   std::optional<std::string>* error)>;
struct Provider {
    std::string name;
    std::vector<std::pair<std::string, Handler>> handlers;
};

// ---- product API ----
// NSApp.servicesProvider = provider (replaces the one before).
void setServicesProvider(std::shared_ptr<Provider> provider);
std::shared_ptr<Provider> servicesProvider();
// NSUpdateDynamicServices().
void updateDynamicServices();

// The bundle's declared services (the information list's "NSServices").
std::vector<Declaration> declared();

// ---- script API (tests) ----
void setDeclared(std::vector<Declaration> services);
int updateCount();
// The person picks `menuItem` with `text` selected in another app (none: the app sent no text). The
// system puts the text on a fresh named pasteboard and calls the provider's handler. Answers what the
// system would report: "" when the handler ran without filling the error slot, the error text when
// it filled it, "no service" when no declared service has that title, "no provider" when none is set
// or it lacks the handler, "not sent" when the text's kind is not among the service's send types.
std::string invoke(const std::string& menuItem, const std::optional<std::string>& text,
                   const std::optional<std::string>& userData = std::nullopt);
// The pasteboard the last invocation used (tests read what the handler left on it).
std::shared_ptr<Pasteboard> lastPasteboard();
void reset();

}  // namespace platform::Services
