#pragma once
// The person's preferred languages (NSLocale.preferredLanguages), most preferred first, and the
// choice of a localization among those a resource offers (Bundle.preferredLocalizations). Here the
// list is a value tests set; it reads ["en"] until they do.
#include <optional>
#include <string>
#include <vector>

namespace platform::Locale {

std::vector<std::string> preferredLanguages();
// The first preferred language the offered codes hold exactly, else by its base language ("es-ES"
// takes "es"); none when no preferred language is offered.
std::optional<std::string> preferredLocalization(const std::vector<std::string>& offered);

namespace Script {
void setPreferredLanguages(std::vector<std::string> languages);
void reset();  // ["en"]
}  // namespace Script

}  // namespace platform::Locale
