#pragma once
// The permission wizard's stale-grant machinery in the app: the quiet restart behind the shared ask,
// the live work that holds it, the self-test's scratch defaults, and the "--permission-check" verb.
#include <functional>

namespace murmelo::StaleGrantWiring {

// The app's wizard configuration (product, brand, permission list, fresh-process check), given
// whether it writes the record: the app's own permission list. Unset, the verb answers unconfigured.
extern std::function<void(bool writeState)> configureWizard;

// At launch: the shared ask restarts quietly instead of prompting for a grant a fresh copy holds,
// live work holds the quiet restart, and the self-test discards its scratch suite.
void wire();

// Verb 5: configures the wizard without writing its record, then answers which permissions this
// copy holds; the status to end with.
int permissionCheckVerb();

}  // namespace murmelo::StaleGrantWiring
