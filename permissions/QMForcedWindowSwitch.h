#pragma once
// The test-Mac switch every configured probe answers through: on a virtual test Mac a trusted
// test-window file beside the permission record forces chosen readings off for a while, claimed by
// one process (windows "a" and "b") or for all (windows "c" and "d"). On any other Mac it touches no
// file. Main thread only.
#include "permissions/QMSurvivalCore.h"

#include <optional>
#include <string>

namespace murmelo::QMForcedWindowSwitch {

// The record's folder, or "~/." + slugBeforeConfigure while the wizard still has the default product.
std::string dir();
std::string markerURL();  // dir + "/permission-test-window.json"
std::string claimURL();   // dir + "/permission-test-window.claim"
// A regular file (not followed through a link) owned by this user id.
bool trusted(const std::string& path);

// Read once per process.
const std::string& hwModel();
bool isVM();
std::optional<std::string>& slugBeforeConfigure();

// The claim file's process id: trimmed text of a 32-bit signed decimal; nothing otherwise.
std::optional<pid_t> parseClaim(const std::string& text);

// The probe's reading `real` for permission `id`, through the window in force.
bool reading(bool real, const std::string& id);

// A fresh process as far as the switch knows (tests: the model read again, no cached window).
void resetForTests();

}  // namespace murmelo::QMForcedWindowSwitch
