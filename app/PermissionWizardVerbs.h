#pragma once
// The permission wizard's command-line verbs: each configures the wizard with the app's own list
// without writing its record, then hands over to the wizard's own command.
#include <string>
#include <vector>

namespace murmelo::PermissionWizardVerbs {

// What the verbs need beyond configuration, as the launch sets it: the stale-grant wiring (the
// self-test's scratch defaults go away with it), the remote-desktop viewers the drag helper knows,
// and the demos' end of the process, which ends the run's counters as every verb does.
void wire();

// "--permission-lint" anywhere among the arguments: the lint, the self-tests or a demo.
int lint(const std::vector<std::string>& arguments);

// "--permission-windowshot <folder>": the wizard's window states and drag helper cards as pictures.
int windowshot(const std::string& folder);

}  // namespace murmelo::PermissionWizardVerbs
