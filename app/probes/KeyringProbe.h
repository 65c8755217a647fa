#pragma once
// "--selftest-keyring": can this build reach the keyring item the maker's apps share? One copy-matching
// of the item's attributes (never its secret), asked of the keychain directly rather than through the
// account gate, and only the status kept: reachable, refused by the signature, or not measured.
#include "platform/Keychain.h"

#include <iosfwd>
#include <string>

namespace murmelo::KeyringProbe {

// The signing team's identifier (none for unsigned code counts as empty), a dot, and the keyring's
// group suffix.
std::string accessGroup();
// Generic password, the keyring's service and account, the access group, synchronised or not, the
// data-protection keychain.
platform::Keychain::Query query();

// Prints the one line and returns the status: 0 reachable, 1 refused by the signature, 3 otherwise.
int run(std::ostream& out);

}  // namespace murmelo::KeyringProbe
