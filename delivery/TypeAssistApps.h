#pragma once
// The apps whose windows hold web pages: the browsers, and Slack. Typing assistance watches them; instant
// text treats each as web-like (replacements there are typed, not set).
#include <set>
#include <string>

namespace murmelo::TypeAssistApps {

// The maker's app that wraps WhatsApp's web page.
inline constexpr const char* skellan = "com.norvane.wa-web-chromium";
// The six browsers: the maker's WhatsApp web wrapper, Chrome, Safari, Arc, Edge and Brave.
const std::set<std::string>& browsers();
// The browsers and the Slack app.
const std::set<std::string>& webPages();

}  // namespace murmelo::TypeAssistApps
