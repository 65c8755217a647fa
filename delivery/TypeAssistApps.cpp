/*
 * Lists the apps that typing assistance can watch and decides whether a front app's bundle is
 * watched. A fixed table gives each app's bundles, web hosts and write behaviour. `enabled`
 * filters the table by the stored choice and adds an "Extra" entry for extra bundles that are not
 * browsers. `watches` matches a bundle against that list, or counts a browser when some enabled
 * app has a web host.
 */
#include "delivery/TypeAssistApps.h"

#include "delivery/TypeAssistPrefs.h"

#include <algorithm>

namespace murmelo::TypeAssistApps {

const std::vector<TypeAssistApp>& all() {
    // Field order: id, name, bundles, hosts, wholeField, boxes, typed. An entry with no bundles is
    // reached only through a browser and its host.
    static const std::vector<TypeAssistApp> table = {
        {"messages", "Messages", {"com.apple.MobileSMS"}, {}, true, {"Message"}, false},
        {"whatsapp", "WhatsApp", {"net.whatsapp.WhatsApp"}, {whatsAppHost}, true, {}, true},
        {"mail", "Mail", {"com.apple.mail"}, {}, false, {}, false},
        {"gmail", "Gmail in your browser", {}, {gmailHost}, false, {}, false},
        {"slack", "Slack", {slack}, {slackHost}, true, {}, true},
    };
    return table;
}

const std::set<std::string>& defaultOn() {
    static const std::set<std::string> s = {"messages", "whatsapp", "slack"};
    return s;
}

const std::set<std::string>& browsers() {
    static const std::set<std::string> s = {std::string(skellan), "com.google.Chrome", "com.apple.Safari",
                                            "company.thebrowser.Browser", "com.microsoft.edgemac", "com.brave.Browser"};
    return s;
}

const std::set<std::string>& webPages() {
    // Built once from a copy of the browser set, with the Slack bundle added.
    static const std::set<std::string> s = [] {
        auto pages = browsers();
        pages.insert(slack);
        return pages;
    }();
    return s;
}

std::vector<TypeAssistApp> enabled() {
    const auto chosen = TypeAssistPrefs::apps();
    std::vector<TypeAssistApp> out;
    for (const auto& app : all())
        if (chosen.count(app.id)) out.push_back(app);
    std::vector<std::string> extra;
    for (auto& bundle : TypeAssistPrefs::extraBundles())
        if (!browsers().count(bundle)) extra.push_back(std::move(bundle));
    // The extra entry treats the whole field as the message, writes by accessibility rather than
    // by keys, and has no hosts.
    if (!extra.empty()) out.push_back({"extra", "Extra", std::move(extra), {}, true, {}, false});
    return out;
}

bool watches(const std::string& bundle) {
    const auto apps = enabled();
    const auto lists = [&](const TypeAssistApp& a) {
        return std::find(a.bundles.begin(), a.bundles.end(), bundle) != a.bundles.end();
    };
    if (std::any_of(apps.begin(), apps.end(), lists)) return true;
    // An enabled app with hosts is needed; the extra entry alone never makes a browser count.
    return browsers().count(bundle) > 0 &&
           std::any_of(apps.begin(), apps.end(), [](const TypeAssistApp& a) { return !a.hosts.empty(); });
}

}  // namespace murmelo::TypeAssistApps
