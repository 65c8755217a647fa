#pragma once
// The ways the account hub lets the person prove who they are. The app passes the choice to the hub
// as a hint in the authorize address; a list of methods shows the last one used first.
#include "core/RawText.h"
#include "platform/URLComponents.h"

#include <optional>
#include <string>
#include <vector>

namespace murmelo {

enum class NorvaneSignInMethod { link, google, apple, passkey, password };

template <>
struct RawWords<NorvaneSignInMethod> {
    static constexpr std::pair<NorvaneSignInMethod, std::string_view> table[] = {
        {NorvaneSignInMethod::link, "link"},
        {NorvaneSignInMethod::google, "google"},
        {NorvaneSignInMethod::apple, "apple"},
        {NorvaneSignInMethod::passkey, "passkey"},
        {NorvaneSignInMethod::password, "password"},
    };
};

namespace SignInMethods {

std::vector<NorvaneSignInMethod> allCases();
std::string title(NorvaneSignInMethod method);
std::string subtitle(NorvaneSignInMethod method);
// The query items the authorize address carries for the method (none for a passkey).
std::vector<platform::URLQueryItem> hubHint(NorvaneSignInMethod method);
// Every available method in case order, the last one used moved to the front when it is available.
std::vector<NorvaneSignInMethod> ordered(std::optional<NorvaneSignInMethod> last,
                                         const std::vector<NorvaneSignInMethod>& available = allCases());

}  // namespace SignInMethods

}  // namespace murmelo
