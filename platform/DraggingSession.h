#pragma once
// Dragging sessions started by our own views: the pasteboard items they carry, the drag image and its
// frame, the mouse event that started them and the source, which is asked for its operation mask when
// the drag reaches a target. Tests drop a session on a target (one of our windows, System Settings'
// privacy list, Finder) and read what the target received and the operation, in a drop log.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Event.h"
#include "platform/Pasteboard.h"
#include "platform/Window.h"

namespace platform {

// Drag operations with the Mac's values.
namespace DragOperation {
constexpr uint64_t none = 0;
constexpr uint64_t copy = 1;
constexpr uint64_t link = 2;
constexpr uint64_t generic = 4;
}  // namespace DragOperation

// The source of a drag; it must outlive the session's drop.
class DraggingSource {
public:
    virtual ~DraggingSource() = default;
    // The operations offered at a target outside this application, or inside it.
    virtual uint64_t operationMask(bool outsideApplication) const = 0;
};

namespace DraggingSessions {

struct DragImage {
    std::string png;    // the image's bytes; empty for the generic icon
    bool generic = true;
    Rect frame;         // in the source view's coordinates
};

struct Session {
    int number = 0;
    std::vector<Pasteboard::Item> items;
    DragImage image;
    MouseEvent event;
    DraggingSource* source = nullptr;
    bool dropped = false;
};

// ---- product API ----
// Begins a session; answers its number.
int begin(std::vector<Pasteboard::Item> items, DragImage image, const MouseEvent& event, DraggingSource& source);

// ---- script and observe (tests) ----
enum class Target { ownWindow, settingsList, finder };
struct Drop {
    Target target;
    uint64_t operation = DragOperation::none;   // what the source offered there
    std::vector<Pasteboard::Item> received;     // the items, when an operation was offered
};
std::vector<Session> sessions();
// Drops the latest session that has not been dropped on `target`; nothing when there is none.
std::optional<Drop> dropLatest(Target target);
std::vector<Drop> drops();
void reset();

}  // namespace DraggingSessions
}  // namespace platform
