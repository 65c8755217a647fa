/*
 * Builds the keychain query for the shared keyring item and turns the status of one attribute
 * lookup into a printed line and an exit status.
 */
#include "app/probes/KeyringProbe.h"

#include "account/NorvanePro.h"
#include "platform/Bundle.h"

#include <ostream>

namespace murmelo::KeyringProbe {

// An unsigned build has no team identifier, so the group is just a dot followed by the suffix.
std::string accessGroup() {
    return platform::Bundle::teamIdentifier().value_or("") + "." + NorvanePro::keyringGroupSuffix;
}

platform::Keychain::Query query() {
    platform::Keychain::Query q;
    q.service = NorvanePro::keyringService;
    q.account = std::string(NorvanePro::keyringAccount);
    q.accessGroup = accessGroup();
    // `any` lets an item match whether or not it is synchronised.
    q.sync = platform::Keychain::Sync::any;
    q.dataProtection = true;
    return q;
}

int run(std::ostream& out) {
    platform::Keychain::Item attributes;  // asked for, then dropped: only the status matters here
    const int32_t status = platform::Keychain::copyAttributes(query(), &attributes);
    // Success and not-found both return 0, since either way the keychain answered. An unlisted
    // status returns 3.
    switch (status) {
    case platform::KeychainStatus::success:
        out << "keyring: reachable (present)" << std::endl;
        return 0;
    case platform::KeychainStatus::itemNotFound:
        out << "keyring: reachable (not on this Mac yet)" << std::endl;
        return 0;
    case platform::KeychainStatus::missingEntitlement:
        out << "keyring: REFUSED by the signature (OSStatus -34018)" << std::endl;
        return 1;
    default:
        out << "keyring: NOT MEASURED (OSStatus " << status << ")" << std::endl;
        return 3;
    }
}

}  // namespace murmelo::KeyringProbe
