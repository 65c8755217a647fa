#pragma once
// Turns a press-and-move over the drag helper's tile into a file drag of the item System Settings
// adds to a privacy list: the item's real file URL on the pasteboard, never a copy, and a right-click
// that shows the file in Finder. It takes the very first click on the helper's panel, which never
// takes focus from System Settings. Main thread only.
#include "platform/AppWindow.h"
#include "platform/DraggingSession.h"
#include "platform/Pasteboard.h"

#include <memory>
#include <optional>
#include <string>

namespace murmelo {

class QMFileDragSourceView : public platform::View, public platform::DraggingSource {
public:
    static constexpr const char* viewClassName = "QMFileDragSourceView";
    static constexpr const char* fileURLType = "public.file-url";
    static constexpr const char* showInFinderTitle = "Show in Finder";
    static constexpr double dragThreshold = 3;  // points the pointer must move beyond
    static constexpr double imageSize = 48;

    explicit QMFileDragSourceView(platform::Rect frame);
    ~QMFileDragSourceView() override;

    // The dragged file's path; none makes the view inert.
    std::optional<std::string> url;
    // Where the left button went down (window coordinates); none while no press is pending.
    std::optional<platform::Point> downAt;

    // Always true: the first click on the panel counts as a press.
    static bool acceptsFirstMouse() { return true; }
    void mouseDown(const platform::MouseEvent& e);
    void mouseUp(const platform::MouseEvent& e);
    // Starts one drag once a pending press has moved more than 3 points.
    void mouseDragged(const platform::MouseEvent& e);
    // With a file: pops up "Show in Finder"; without, goes on to the base handling.
    void rightMouseDown(const platform::MouseEvent& e);
    // Reveals exactly that one file; nothing without one.
    void showInFinder();
    // Copy, link and generic (7) outside the application; none inside it.
    uint64_t operationMask(bool outsideApplication) const override;
    // One item whose only entry is the file URL's absolute string under "public.file-url".
    static platform::Pasteboard::Item pasteboardItem(const std::string& path);
    // "file://" and the path, percent-encoded as a file URL's path is.
    static std::string fileURLString(const std::string& path);

    // Events the window hands the view go to the handlers above.
    void receive(const platform::MouseEvent& e) override;
    // Right-clicks passed on to the base handling (no file to offer).
    int rightClicksPassedOn = 0;

private:
    // The view's location of a window point.
    platform::Point local(platform::Point inWindow) const;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace murmelo
