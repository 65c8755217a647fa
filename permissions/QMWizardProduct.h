#pragma once
// The product the permission wizard sets up: every product word the kit shows comes from here.
#include "permissions/QMOwnedBundleFolder.h"

#include <optional>
#include <string>
#include <vector>

namespace murmelo {

class QMWizardProduct {
public:
    // A headline that is empty or only white space is stored as absent; any other is kept as given.
    QMWizardProduct(std::string name, std::string slug, std::optional<std::string> reopenHint = std::nullopt,
                    std::optional<std::string> summaryLead = std::nullopt,
                    std::optional<std::string> headline = std::nullopt,
                    std::vector<std::string> legacyBundleIdentifiers = {},
                    std::vector<QMOwnedBundleFolder> ownedBundleFolders = {});

    std::string name;
    std::string slug;
    std::optional<std::string> reopenHint;
    std::optional<std::string> summaryLead;
    std::optional<std::string> headline;
    std::vector<std::string> legacyBundleIdentifiers;
    std::vector<QMOwnedBundleFolder> ownedBundleFolders;

    // The headline when there is one, else "Set up " + name.
    std::string setupHeading() const;
    // The trimmed summary lead when it is not empty; else nothing without a headline; else
    // "Set up " + name + ".".
    std::optional<std::string> leadLine() const;
    // Where the person finds the app again: the hint, else name + " Settings".
    std::string reopenPlace() const;
    // The running bundle's display name, else its bundle name (each only when held as text), else name.
    std::string bundleDisplayName() const;
};

// White space and newlines removed from both ends (the system's trimming set, ASCII and Unicode).
std::string qmTrimmed(const std::string& text);

}  // namespace murmelo
