/*
 * Handles the drag tile's mouse input. `receive` hands each mouse event to its handler. A left
 * press records its window point, and a drag past 3 points starts one dragging session whose item
 * is the file URL, with the file's icon centred under the pointer. A right press pops up a
 * one-item menu whose target reaches back to the view only while the view lives. `fileURLString`
 * builds the percent-encoded URL text used both here and by the item provider.
 */
#include "draghelper/QMFileDragSourceView.h"

#include "platform/InstalledApps.h"
#include "platform/Menu.h"
#include "platform/URLOpener.h"

#include <cmath>

namespace murmelo {

namespace {
// The menu's target: the view while it lives.
class ShowInFinder : public platform::MenuTarget {
public:
    // alive_ expires when the view is destroyed together with its shared flag. A menu that
    // outlives the view then does nothing and answers false.
    ShowInFinder(QMFileDragSourceView* view, std::weak_ptr<bool> alive) : view_(view), alive_(std::move(alive)) {}
    bool perform(const std::string&, platform::MenuItem&) override {
        if (alive_.expired()) return false;
        view_->showInFinder();
        return true;
    }

private:
    QMFileDragSourceView* view_;
    std::weak_ptr<bool> alive_;
};
}  // namespace

QMFileDragSourceView::QMFileDragSourceView(platform::Rect frame)
    : platform::View(viewClassName, Kind::control, frame) {
    // Records, under this class name, that the view takes the first click.
    platform::ViewClasses::setAnswer(viewClassName, acceptsFirstMouse());
}

QMFileDragSourceView::~QMFileDragSourceView() { *alive_ = false; }

// Subtracts the frame origin of this view and of each superview. For example, a view at (10, 20)
// inside one at (100, 50) maps the window point (130, 80) to (20, 10).
platform::Point QMFileDragSourceView::local(platform::Point p) const {
    for (const platform::View* v = this; v; v = v->superview()) {
        p.x -= v->frame().x;
        p.y -= v->frame().y;
    }
    return p;
}

void QMFileDragSourceView::receive(const platform::MouseEvent& e) {
    // The base view handles the event first; only the four mouse types below reach a handler here.
    platform::View::receive(e);
    switch (e.type) {
        case platform::AppEventType::leftMouseDown: mouseDown(e); break;
        case platform::AppEventType::leftMouseUp: mouseUp(e); break;
        case platform::AppEventType::leftMouseDragged: mouseDragged(e); break;
        case platform::AppEventType::rightMouseDown: rightMouseDown(e); break;
        default: break;
    }
}

void QMFileDragSourceView::mouseDown(const platform::MouseEvent& e) { downAt = e.locationInWindow; }

// Clearing the press means a later drag with no new press starts nothing.
void QMFileDragSourceView::mouseUp(const platform::MouseEvent&) { downAt.reset(); }

void QMFileDragSourceView::mouseDragged(const platform::MouseEvent& e) {
    if (!url || !downAt) return;
    const double moved = std::hypot(e.locationInWindow.x - downAt->x, e.locationInWindow.y - downAt->y);
    // The distance is a straight line: a move of exactly 3 points starts nothing, while a move of
    // (3, 4), which is 5 points, starts the drag.
    if (moved <= dragThreshold) return;
    // Clearing the press means one press starts at most one drag.
    downAt.reset();
    const auto icon = platform::InstalledApps::iconForFile(*url);
    const platform::Point at = local(e.locationInWindow);
    // The 48-point image is centred on the pointer. For example, a pointer at (30, 30) in view
    // coordinates gives an image origin of (6, 6).
    platform::DraggingSessions::DragImage image{icon.png, icon.generic,
                                                {at.x - imageSize / 2, at.y - imageSize / 2, imageSize, imageSize}};
    platform::DraggingSessions::begin({pasteboardItem(*url)}, std::move(image), e, *this);
}

void QMFileDragSourceView::rightMouseDown(const platform::MouseEvent& e) {
    if (!url) {
        // With no file there is no menu; the click is only counted.
        ++rightClicksPassedOn;
        return;
    }
    auto menu = std::make_shared<platform::Menu>();
    auto item = platform::MenuItem::make(showInFinderTitle, "showInFinder:");
    // The item has no key equivalent and no modifiers.
    item->keyEquivalent.clear();
    item->keyEquivalentModifierMask = 0;
    item->target = std::make_shared<ShowInFinder>(this, alive_);
    menu->add(item);
    platform::ContextMenus::popUp(menu, e, viewClassName);
}

void QMFileDragSourceView::showInFinder() {
    if (url) platform::URLOpener::revealInFileViewer({*url});
}

uint64_t QMFileDragSourceView::operationMask(bool outsideApplication) const {
    namespace Op = platform::DragOperation;
    // A value of 7 outside the app; inside it no operation is offered, so the file cannot be
    // dropped onto the app itself.
    return outsideApplication ? (Op::copy | Op::link | Op::generic) : Op::none;
}

platform::Pasteboard::Item QMFileDragSourceView::pasteboardItem(const std::string& path) {
    return {{fileURLType, fileURLString(path)}};
}

std::string QMFileDragSourceView::fileURLString(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           std::string_view("-._~!$&'()*+,;=:@/").find(static_cast<char>(c)) != std::string_view::npos;
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            // The high four bits of the byte pick the first digit, and the low four bits pick the
            // second.
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    return out;
}

}  // namespace murmelo
