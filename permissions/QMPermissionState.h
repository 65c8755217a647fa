#pragma once
// The permission record: one JSON file per product ("~/.<slug>/permissions.json") that says which
// permissions the app declares, which read held at the last write, which the person skipped, and
// which ids this identity has ever held. Only the installed copy writes the default record; a lock
// file beside it makes each read-merge-write exclusive across processes. Main thread only.
#include "permissions/QMPermission.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace murmelo::QMPermissionState {

// ---- process state ----
std::string& fileName();                        // "permissions.json"
std::optional<std::string>& fileURLOverride();  // replaces the whole location; guards off while set
std::set<std::string>& storedHeldOnce();
std::set<std::string>& heldOnce();
std::set<std::string>& confirmedLost();
// The team of this process's signature: absent when unreadable, "" for an ad hoc copy. Read once.
const std::optional<std::string>& ownTeamID();
// Back to a fresh process (tests).
void resetProcessState();

std::string heldOnceMirrorKey();   // "QMPermissionWizard.heldOnce." + slug
std::string launchedBeforeKey();   // "QMPermissionWizard.launchedInstalled." + slug

// The record's path; the dot folder is created (0700) each time the path is computed.
std::string fileURL();

// Probes every permission once, merges the held-once ids with the record on disk under the lock and
// replaces the record. Nothing happens for a command-line question or a copy that is not the
// installed one (unless an override location is set). Errors leave the old file: a record that is
// there but cannot be read ends the write with one console line (the next write tries again); one
// that is no record is copied aside owner-only (one console line) before it is replaced, and left in
// place when even that fails.
void write(const std::vector<QMPermission>& permissions, const std::set<std::string>& skipped);

// Another writer's file: JSON whose top level is an object without an array of objects under
// "permissions". Text that is not JSON, or JSON that is no object, is never foreign.
bool isForeignRecord(const std::string& data);
bool defaultFileHeldByAnotherWriter();
// The record's "bundle_id" when it is text that differs from this app's identifier.
std::optional<std::string> recordWrittenByOtherIdentity();
// The ids a record shows held; nothing from another identity's record.
std::set<std::string> grantedIDs(const std::string& record, const std::optional<std::string>& ownBundleID);
void confirmLoss(const std::vector<std::string>& ids);

}  // namespace murmelo::QMPermissionState
