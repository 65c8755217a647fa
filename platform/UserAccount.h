#pragma once
// The current user's account record: its home folder and the directory service's GUID. The host's
// password database answers the home; the GUID is absent unless a test or scenario sets one (Linux
// has no such record). Both can be overridden.
#include <optional>
#include <string>

namespace platform::UserAccount {

std::optional<std::string> recordHome();  // the account database's home of the current user id
std::optional<std::string> guid();        // upper-case text, or none
unsigned userID();
std::string loginName();

void setRecordHome(std::optional<std::string> home);  // override (nullopt = no record)
void setGUID(std::optional<std::string> guid);
void resetToDefaults();

}  // namespace platform::UserAccount
