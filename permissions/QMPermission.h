#pragma once
// One privacy permission of the catalogue an app configures the wizard with: the copy the person
// reads, the System Settings list where it is switched on, how it is read and asked for, and hints
// for the screens. The texts speak of the Accessibility list by the name the running system gives it.
#include "platform/Bundle.h"
#include "permissions/QMPermissionProbes.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace murmelo {

class QMPermission {
public:
    using Probe = std::function<bool()>;
    using Request = std::function<void()>;
    // The picture at the head of the permission's step for one appearance (true: dark); a new
    // widget the caller owns.
    using Hero = std::function<QWidget*(bool dark)>;

    // Arguments in the catalogue's initialiser order. Title, benefit, bullets, boundary, cost of
    // skipping and row note pass through `paneWord` with this entry's own settings link.
    QMPermission(std::string id, std::string title, std::string benefit, std::vector<std::string> bullets,
                 std::string boundary, std::string settingsURL, Probe probe, std::optional<Probe> checkboxProbe = std::nullopt,
                 std::optional<Request> request = std::nullopt, bool isOptional = false,
                 std::optional<std::string> costOfSkipping = std::nullopt, std::vector<std::string> rowsToTick = {},
                 std::optional<std::string> rowNote = std::nullopt, bool rowsAreAllRequired = true,
                 std::optional<std::string> dialogImageName = std::nullopt, std::optional<Hero> hero = std::nullopt,
                 bool requiresManualDrag = false, bool restartsOnStaleGrant = true);

    // Stored order.
    std::string id;
    std::string title;
    std::string benefit;
    std::vector<std::string> bullets;
    std::string boundary;
    std::string settingsURL;
    Probe probe;
    std::optional<Probe> checkboxProbe;
    std::optional<Request> request;
    bool isOptional;
    std::optional<std::string> costOfSkipping;
    std::vector<std::string> rowsToTick;
    std::optional<std::string> dialogImageName;
    std::optional<Hero> hero;
    bool requiresManualDrag;
    bool rowsAreAllRequired;
    std::optional<std::string> rowNote;
    bool restartsOnStaleGrant;

    // The list the person must find: "Input Monitoring" when routed there; the Accessibility list's
    // current name for an Accessibility entry; else the title. Read afresh on each call.
    std::string paneTitle() const;
    // The Input Monitoring link when routed there, else the entry's own link.
    std::string openURL() const;
    // An Accessibility entry while the process is trusted for accessibility and listen-event access
    // is denied.
    bool routesToInputMonitoring() const;
    // A copy with another reading; every other field is kept.
    QMPermission replacingProbe(Probe newProbe) const;

    // Names the Accessibility list by `name` in a text meant for the list at `pane`: every whole,
    // case-sensitive word "Accessibility" is replaced, only for the Accessibility link and only when
    // the name differs.
    static std::string paneWord(const std::string& text, const std::string& pane);
    static std::string paneWord(const std::string& text, const std::string& pane, const std::string& name);

    // The dialog picture for one appearance: "<name>-dark" or "<name>-light", else the bare name;
    // PNG bytes, nothing when neither exists.
    static std::optional<std::string> resolveDialogImage(const std::string& name, bool dark);
};

}  // namespace murmelo
