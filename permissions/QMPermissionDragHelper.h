#pragma once
// The drag helper: a small panel docked under System Settings from which the person drags the app
// into a privacy list that only gains apps that way. This holds the helper's vocabulary (the four
// lists it serves and their names on this system, its two looks, the host app's skin, what it asks)
// and the one controller with its state. Main thread only; the vocabulary is plain values.
#include "core/RawText.h"
#include "platform/Window.h"

#include <QImage>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace murmelo {

class QMDragHelperPanel;
class QMDragHelperModel;

class QMPermissionDragHelper {
public:
    // The privacy lists the helper serves, in `allCases` order.
    enum class Pane { accessibility, screenRecording, inputMonitoring, fullDiskAccess };
    // A rounded card the width of the list column, or a compact glass strip.
    enum class Style { card, glass };
    // What the helper asks: drag the app into the list, or the person looked and it is not listed.
    enum class Mode { add, notInList };

    // The host app's look for the helper.
    struct Skin {
        double cornerScale = 1.0;            // multiplies the glass skin's corner radii
        bool alwaysDark = false;             // the panel always uses the dark appearance
        std::optional<uint32_t> groundHex;   // 0xRRGGBB in the low 24 bits, under the glass when always dark
        bool operator==(const Skin&) const = default;

        static const Skin standard;
        static const Skin ternwick;  // the maker's remote-desktop apps
        // Ternwick for one of the configured remote-desktop identifiers (exact text), else standard.
        static Skin forBundle(const std::optional<std::string>& bundleID);
    };

    // Called with the frame of the panel in screen coordinates and an optional picture of it.
    using Arrival = std::function<void(platform::Rect frame, const std::optional<QImage>& picture)>;

    static constexpr const char* settingsBundleID = "com.apple.systempreferences";
    static constexpr const char* styleDefaultsKey = "QMDragPanelStyle";
    static constexpr Style drovemarkStyle = Style::glass;
    static constexpr const char* settingsURLPrefix = "x-apple.systempreferences:com.apple.preference.security?";
    // A start date earlier than any showing.
    static constexpr double distantPast = -62135596800.0;

    // ---- panes ----
    static std::string anchor(Pane pane);
    static std::string settingsURL(Pane pane);
    // The list's name as the running system shows it.
    static std::string title(Pane pane);
    // From macOS 27 the Accessibility list is "Device Control and Data Access".
    static std::string title(Pane pane, int osMajor);
    // The pane whose settings URL equals `url` as a whole text, first in `allCases` order.
    static std::optional<Pane> paneForSettingsURL(std::string_view url);

    // ---- styles ----
    // An explicit style wins; no setting gives glass; exactly "card" gives card; any other text glass.
    static Style resolvedStyle(std::optional<Style> explicitStyle, const std::optional<std::string>& setting);
    // The standard defaults' text under "QMDragPanelStyle"; nothing when absent or not a text.
    static std::optional<std::string> styleSetting();

    // ---- the remote-desktop identifiers that select the Ternwick skin (set by the app at launch) ----
    static void setRemoteDesktopBundleIDs(std::vector<std::string> ids);
    static const std::vector<std::string>& remoteDesktopBundleIDs();

    // The pane the helper last opened in System Settings; none at start, only ever set.
    static std::optional<Pane> lastOpenedPane();
    static void setLastOpenedPane(Pane pane);

    static QMPermissionDragHelper& shared();

    QMPermissionDragHelper(const QMPermissionDragHelper&) = delete;
    QMPermissionDragHelper& operator=(const QMPermissionDragHelper&) = delete;

    // True while a panel exists, on screen or not.
    bool isShowing() const { return panel != nullptr; }

    // Ends the showing at once: the timer stops, the panel goes, the showing's state is dropped.
    // Neither the back action nor the granted action runs. Safe from the panel's own handlers: the
    // panel is closed at once and freed on the next turn of the main loop.
    void hide();

    // The controller's fields, in order, with their start values.
    std::unique_ptr<QMDragHelperPanel> panel;   // the current showing's panel
    std::optional<uint64_t> timer;              // the 0.2 s follow timer (a main-loop timer id)
    std::shared_ptr<QMDragHelperModel> model;   // the showing's model, also its identity
    std::optional<Pane> pane;                   // the pane shown
    std::optional<std::function<bool()>> probe; // true once the grant has arrived
    std::optional<std::function<void()>> onGranted;
    double shownAt = distantPast;
    std::optional<double> lastSeenSettings;
    int ticks = 0;
    bool confirming = false;
    Style style = Style::glass;
    std::optional<Arrival> pendingArrival;
    int arrivalGeneration = 0;
    std::optional<Arrival> landingArrival;
    std::optional<double> yieldedAt;
    std::optional<std::string> lastYieldReason;

private:
    QMPermissionDragHelper();
    ~QMPermissionDragHelper();
};

template <>
struct RawWords<QMPermissionDragHelper::Pane> {
    static constexpr std::pair<QMPermissionDragHelper::Pane, std::string_view> table[] = {
        {QMPermissionDragHelper::Pane::accessibility, "accessibility"},
        {QMPermissionDragHelper::Pane::screenRecording, "screenRecording"},
        {QMPermissionDragHelper::Pane::inputMonitoring, "inputMonitoring"},
        {QMPermissionDragHelper::Pane::fullDiskAccess, "fullDiskAccess"},
    };
};

template <>
struct RawWords<QMPermissionDragHelper::Style> {
    static constexpr std::pair<QMPermissionDragHelper::Style, std::string_view> table[] = {
        {QMPermissionDragHelper::Style::card, "card"},
        {QMPermissionDragHelper::Style::glass, "glass"},
    };
};

template <>
struct RawWords<QMPermissionDragHelper::Mode> {
    static constexpr std::pair<QMPermissionDragHelper::Mode, std::string_view> table[] = {
        {QMPermissionDragHelper::Mode::add, "add"},
        {QMPermissionDragHelper::Mode::notInList, "notInList"},
    };
};

}  // namespace murmelo
