#pragma once
// The drag helper: a small panel docked under System Settings from which the person drags the app
// into a privacy list that only gains apps that way. This holds the helper's vocabulary (the four
// lists it serves and their names on this system, its two looks, the host app's skin, what it asks)
// and the one controller with its state. Main thread only; the vocabulary is plain values.
#include "core/RawText.h"
#include "platform/Color.h"
#include "platform/Screens.h"
#include "platform/Window.h"

#include <QImage>
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>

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

    // ---- following System Settings ----
    // One on-screen window as the window server lists it; the frame is in window-server coordinates
    // (origin at the top-left of the first screen, y down).
    struct WindowInfo {
        pid_t pid = 0;
        std::string owner;  // empty when the window server names no owner
        int layer = 0;      // 0 ordinary, higher for floating panels, menus and system prompts
        platform::Rect frame;
        bool operator==(const WindowInfo& o) const {
            return pid == o.pid && owner == o.owner && layer == o.layer && frame.x == o.frame.x &&
                   frame.y == o.frame.y && frame.width == o.frame.width && frame.height == o.frame.height;
        }
    };
    // Owners whose windows are authorization or system prompts.
    static const std::vector<std::string>& authOwnerNames();

    static constexpr double sidebarWidth = 222;
    static constexpr double panelHeight = 132;
    static constexpr double minWidth = 460;
    static constexpr double maxWidth = 600;
    static constexpr double glassWidth = 380;
    static constexpr double glassHeight = 84;
    static constexpr double tuck = 18;
    static constexpr double yieldSettle = 1.5;
    static constexpr double screenInset = 8;
    static constexpr double sidebarGap = 32;
    static constexpr double windowMargin = 24;
    static constexpr double insideLift = 14;
    static constexpr double frameTolerance = 0.75;
    static constexpr double dialogMinWidth = 120;
    static constexpr double dialogMinHeight = 80;
    static constexpr double mainWindowMinSide = 300;  // the main window is wider and taller than this
    static constexpr double followInterval = 0.2;
    static constexpr double grantShownFor = 1.6;
    static constexpr double arrivalFallback = 0.9;

    // The window server's list in its dictionary form (each entry an object with "kCGWindowOwnerPID",
    // "kCGWindowBounds" {"X","Y","Width","Height"}, "kCGWindowOwnerName", "kCGWindowLayer"), read
    // front to back: entries without a 32-bit pid or whole bounds are skipped, a name that is not
    // text reads empty, a layer that is not a whole number reads 0. Not a list: empty.
    static std::vector<WindowInfo> windowInfos(const nlohmann::json& list);
    // Every on-screen window now (desktop elements left out), front to back; empty without a list.
    static std::vector<WindowInfo> onScreenWindows();
    static std::optional<pid_t> settingsPID();
    // The process holding secure keyboard entry, when it is a pid above 0.
    static std::optional<pid_t> secureInputPID();
    // Why the panel must stand aside, or none. Pure.
    static std::optional<std::string> yieldReason(const std::vector<WindowInfo>& windows,
                                                  std::optional<pid_t> settingsPID, pid_t ownPID,
                                                  std::optional<pid_t> secureInputPID);
    // The System Settings main window's window-server frame in `windows` (none: the current list).
    static std::optional<platform::Rect> settingsWindowFrame(std::optional<std::vector<WindowInfo>> windows = {});
    // The main window among `windows` of `pid`: layer 0, over 300 by 300, the largest (earlier on ties).
    static std::optional<platform::Rect> mainWindowFrame(const std::vector<WindowInfo>& windows, pid_t pid);
    // Window-server rectangle to screen coordinates (bottom-left origin of the first screen).
    static platform::Rect appKitRect(platform::Rect cg);
    static platform::Rect appKitRect(platform::Rect cg, const std::vector<platform::Screen>& screens);
    // And back: a screen rectangle in window-server coordinates.
    static platform::Rect windowServerRect(platform::Rect screen, const std::vector<platform::Screen>& screens);
    // The index of the screen that shows most of `frame` (the earlier one on equal areas); none without screens.
    static std::optional<size_t> screenIndexFor(platform::Rect frame, const std::vector<platform::Screen>& screens);
    // The panel frame under window `under` inside visible frame `in`. Pure.
    static platform::Rect place(double height, platform::Rect under, platform::Rect in,
                                std::optional<double> width = std::nullopt);
    // Every value differs by less than the frame tolerance (0.75 point). Pure.
    static bool sameFrame(platform::Rect a, platform::Rect b);
    struct Seams {
        // The frame tolerance `sameFrame` uses; a self-test decoy sets it to 0.
        static double& tolerance();
    };

    // ---- opening System Settings ----
    // Quit and reopen System Settings only when it runs and the helper last sent it elsewhere or never.
    static bool shouldRelaunch(bool settingsRunning, std::optional<Pane> lastOpened, Pane target);
    // Opens the pane (quitting System Settings first when it shows another), then runs `then` on the
    // main loop whether or not the URL opened.
    static void openPane(Pane pane, std::optional<std::function<void()>> then = std::nullopt);
    static constexpr double quitWait = 1.5;
    static constexpr double quitPoll = 0.1;
    // The app to the front with its first visible window that can be main (else the first visible one).
    static void returnToApp();

    // ---- the dragged item ----
    // The name of a drag target given by path: an app bundle's display name, else its bundle name,
    // else the last path component (without ".app" for a bundle).
    static std::string displayName(const std::string& url);
    // The same from an already read information list of the bundle (none: no bundle could be read).
    static std::string displayName(const std::string& url, const std::optional<nlohmann::json>& info);
    struct ItemProvider {
        std::string path;           // the file itself, never a copy
        std::string suggestedName;  // its last path component
        std::vector<std::string> registeredTypes;  // "public.file-url"
        std::string fileURL;        // the "file://" form written under that type
    };
    // For the file at `url`; none: the running app's bundle.
    static ItemProvider dragProvider(std::optional<std::string> url = std::nullopt);

    // One console line, tagged "[qm.permission-drag] ".
    static void log(const std::string& message);

    // The content of `panel` drawn into an image of its bounds; none without content or image.
    static std::optional<QImage> picture(const QMDragHelperPanel& panel);

    // The self-checks of the helper's vocabulary, geometry and rules; prints one summary line and
    // answers true when nothing failed.
    static bool selftest();
    static const char* selftestOKLine;

    static QMPermissionDragHelper& shared();

    QMPermissionDragHelper(const QMPermissionDragHelper&) = delete;
    QMPermissionDragHelper& operator=(const QMPermissionDragHelper&) = delete;

    // True while a panel exists, on screen or not.
    bool isShowing() const { return panel != nullptr; }

    using Accent = std::function<platform::Color(bool dark)>;
    struct Presentation {
        std::optional<std::string> appName;
        Pane pane = Pane::accessibility;
        Mode mode = Mode::add;
        std::optional<std::string> target;  // the file dragged; none: the running app's bundle
        std::optional<Accent> accent;
        std::optional<Style> style;
        std::optional<Skin> skin;
        bool openSettings = false;
        std::optional<std::function<bool()>> probe;
        std::optional<std::function<void()>> onBack;
        std::optional<std::function<void()>> onGranted;
        std::optional<Arrival> arrival;
    };
    // Starts a showing (or keeps the one for the same pane while it asks `add` or the same mode).
    // The panel goes on screen from the follow step, once System Settings is in front with its window.
    void present(Presentation p);
    // Hides only when `pane` is the one shown.
    void hide(Pane pane);
    // Shows the granted state and hides 1.6 s later, then runs the showing's granted action. With a
    // pane it acts only when that pane is shown; nothing while already confirming or hidden.
    void confirmGranted(std::optional<Pane> ifFor = std::nullopt);
    // Fades the panel in after the caller's row has landed in it.
    void revealAfterArrival();
    struct Departure {
        std::optional<QImage> picture;
        platform::Rect frame;
    };
    // While the panel is visible: its picture and frame.
    std::optional<Departure> departure() const;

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
    // One follow step (timer and `present`).
    void tick();
    void putOnScreen();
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
