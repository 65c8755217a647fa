#pragma once
// The apps typing assistance knows: the fixed table, the ones the person chose to watch (plus any
// extra bundles set from outside), and the browsers and web-content apps whose pages count through
// their web hosts. Instant text also treats each web-content app as web-like (replacements there
// are typed, not set).
#include <set>
#include <string>
#include <vector>

namespace murmelo {

// A watched app: which bundles and web hosts count as it, and how a replacement goes in.
struct TypeAssistApp {
    std::string id;
    std::string name;
    std::vector<std::string> bundles;
    std::vector<std::string> hosts;
    bool wholeField = false;  // the message is the whole field: setting "AXValue" and Command-A are allowed
    std::vector<std::string> boxes;  // descriptions of one-line fields that count as the message box
    bool typed = false;       // replacements are typed with key events, not written
    bool operator==(const TypeAssistApp&) const = default;
};

namespace TypeAssistApps {

// The maker's app that wraps WhatsApp's web page.
inline constexpr const char* skellan = "com.norvane.wa-web-chromium";
inline constexpr const char* slack = "com.tinyspeck.slackmacgap";
// The web apps' public hosts.
inline constexpr const char* whatsAppHost = "web.whatsapp.com";
inline constexpr const char* gmailHost = "mail.google.com";
inline constexpr const char* slackHost = "app.slack.com";

// Messages, WhatsApp, Mail, Gmail in your browser, Slack: every list of apps follows this order.
const std::vector<TypeAssistApp>& all();
// Watched when the person never chose: messages, whatsapp, slack.
const std::set<std::string>& defaultOn();
// The six browsers: the maker's WhatsApp web wrapper, Chrome, Safari, Arc, Edge and Brave.
const std::set<std::string>& browsers();
// The browsers and the Slack app.
const std::set<std::string>& webPages();

// The watched apps, in table order, then an "Extra" app holding the extra bundles that are not
// browsers (in stored order) when there are any. Reads the settings on every call.
std::vector<TypeAssistApp> enabled();
// A front app with this bundle is watched: a watched app lists it, or it is a browser while some
// watched app lives on a web page.
bool watches(const std::string& bundle);

}  // namespace TypeAssistApps
}  // namespace murmelo
