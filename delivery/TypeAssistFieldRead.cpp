// Reading the focused field of a watched app: which fields count, which watched app a browser page
// belongs to, the focus session, the frame in the window system's screen space, and the sparse miss
// lines of the typing-assistance log.
#include "delivery/TypeAssistField.h"

#include "delivery/TypeAssistApps.h"
#include "delivery/TypeAssistLog.h"
#include "platform/AXTree.h"
#include "platform/Clock.h"
#include "platform/Events.h"
#include "platform/Screens.h"
#include "platform/Workspace.h"

#include <algorithm>

namespace murmelo {

namespace AX = platform::AX;

std::optional<AX::Element> TypeAssistField::lastElement;
int TypeAssistField::sessions = 0;
double TypeAssistField::lastMiss = 0;
std::optional<TypeAssistField::HostLookup> TypeAssistField::hostCache;

namespace {

// An attribute read as text; a failed read or another kind of value reads as empty.
std::string textOf(const AX::Element& e, const std::string& attribute) {
    AX::AttributeValue v;
    if (AX::copyAttributeValue(e, attribute, v) != AX::errSuccess || v.kind != AX::AttributeValue::Kind::text) return {};
    return v.text;
}

// The frame with its origin at the lower left of the first screen, y up; none unless both values are
// there, of their kinds, with a positive size, and there is a screen.
std::optional<std::vector<double>> frameOf(const AX::Element& e) {
    AX::AttributeValue pos, size;
    if (AX::copyAttributeValue(e, "AXPosition", pos) != AX::errSuccess || pos.kind != AX::AttributeValue::Kind::point)
        return std::nullopt;
    if (AX::copyAttributeValue(e, "AXSize", size) != AX::errSuccess || size.kind != AX::AttributeValue::Kind::size)
        return std::nullopt;
    const auto screens = platform::Screens::all();
    if (screens.empty() || !(size.width > 0) || !(size.height > 0)) return std::nullopt;
    const double h = screens.front().frame.height;
    return std::vector<double>{pos.x, h - pos.y - size.height, size.width, size.height};
}

const TypeAssistApp* withHost(const std::vector<TypeAssistApp>& apps, const std::string& host) {
    for (const auto& a : apps)
        if (std::find(a.hosts.begin(), a.hosts.end(), host) != a.hosts.end()) return &a;
    return nullptr;
}

}  // namespace

void TypeAssistField::miss(const std::string& code, const std::string& app, const std::string& how) {
    const double now = platform::Clock::uptime();
    if (now - lastMiss <= missGap) return;
    lastMiss = now;
    TypeAssistLog::note("read", code, app, 0, std::nullopt, std::nullopt, how);
}

std::optional<TypeAssistField> TypeAssistField::reading(bool anywhere) {
    // 1. Trust, secure entry, a front app with a bundle identifier.
    if (!AX::isProcessTrusted() || platform::Events::isSecureInputEnabled()) return std::nullopt;
    const auto front = platform::Workspace::frontmostApplication();
    if (!front || !front->bundleIdentifier) return std::nullopt;
    const std::string bundle = *front->bundleIdentifier;
    const int32_t pid = static_cast<int32_t>(front->pid);
    // 2.-4. The watched app, or a browser whose pages may belong to one.
    const auto apps = TypeAssistApps::enabled();
    std::optional<TypeAssistApp> app;
    for (const auto& a : apps)
        if (std::find(a.bundles.begin(), a.bundles.end(), bundle) != a.bundles.end()) {
            app = a;
            break;
        }
    const bool browser = TypeAssistApps::browsers().count(bundle) > 0;
    if (!anywhere && !app) {
        const bool someHosts = std::any_of(apps.begin(), apps.end(), [](const auto& a) { return !a.hosts.empty(); });
        if (!browser || !someHosts) return std::nullopt;
    }
    const std::string logName = app ? app->id : "web";
    // 5. Web content shows its tree only once asked, once per process.
    if ((TypeAssistApps::webPages().count(bundle) || anywhere) && treeAsked.insert(pid).second)
        AX::setManualAccessibility(static_cast<pid_t>(pid), true);
    // 6. The focused element.
    const auto element = focused(pid);
    if (!element) {
        miss("no-focus", logName, "");
        return std::nullopt;
    }
    // 7.-9. Which fields count.
    AX::setMessagingTimeout(*element, timeout);
    const std::string role = textOf(*element, "AXRole");
    const std::string subrole = AX::subrole(*element, timeout).value_or("");
    if (subrole == "AXSecureTextField" || subrole == "AXSearchField") return std::nullopt;
    bool accepted = roles().count(role) > 0;
    if (!accepted && role == "AXTextField") {
        const std::string description = textOf(*element, "AXDescription");
        accepted = anywhere ||
                   (app && std::find(app->boxes.begin(), app->boxes.end(), description) != app->boxes.end());
    }
    if (!accepted) {
        miss("no-box", logName, subrole.empty() ? role : role + "/" + subrole);
        return std::nullopt;
    }
    // 10. The focus session.
    if (!lastElement || !(*lastElement == *element)) {
        lastElement = element;
        ++sessions;
    }
    // 11. A browser page: its host, looked up at most every 1.5 s within one session.
    if (!app && browser) {
        const double now = platform::Clock::uptime();
        std::optional<std::string> host;
        if (hostCache && hostCache->session == sessions && now - hostCache->at <= hostGoodFor) {
            host = hostCache->host;
        } else {
            host = webHost(*element, std::nullopt);
            hostCache = HostLookup{sessions, host, now};
        }
        if (host)
            if (const auto* a = withHost(apps, *host)) app = *a;
    }
    // 12. Anywhere else: a made-up app, typed into.
    if (!app) {
        if (!anywhere) {
            miss("other-site", "web", role);
            return std::nullopt;
        }
        app = TypeAssistApp{"other", front->localizedName.value_or("this app"), {bundle}, {}, false, {}, true};
    }
    // 13. A password field may have taken the keys meanwhile.
    if (platform::Events::isSecureInputEnabled()) return std::nullopt;
    // 14. The text and the selection.
    const std::u16string value = AX::valueUnits(*element, timeout).value_or(u"");
    if (static_cast<int64_t>(value.size()) > maxLength) return std::nullopt;
    const auto selection = range(*element);
    if (!selection || selection->location + selection->length > static_cast<int64_t>(value.size())) return std::nullopt;
    // 15.-16. The record.
    TypeAssistField f;
    f.element = *element;
    f.pid = pid;
    f.app = *app;
    f.text = value;
    f.cursor = selection->location;
    f.selected = selection->length;
    f.frame = frameOf(*element);
    f.session = sessions;
    return f;
}

std::optional<TypeAssistField> TypeAssistField::again(const TypeAssistField& field) {
    auto now = reading(field.app.id == "other");
    if (!now) {
        lastElement.reset();
        return std::nullopt;
    }
    if (now->pid == field.pid && (now->key() == field.key() || now->element == field.element)) return now;
    return std::nullopt;
}

}  // namespace murmelo
