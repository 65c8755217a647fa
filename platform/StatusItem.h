#pragma once
// The menu bar's status items as models: the symbol shown (its name, template flag and tint), the
// accessibility text, the menu a click opens, the autosave name that keeps the item's place, and
// whether it shows. The status bar keeps every item made and a log of what changed on them, which
// tests read; a test may also take an item's button away, as the system can.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class Menu;

struct StatusItemImage {
    std::string symbolName;
    bool isTemplate = false;
    std::optional<std::string> tint;  // a system colour's name; none: the menu bar's own colour
    std::string accessibilityDescription;
    bool operator==(const StatusItemImage&) const = default;
};

class StatusItem {
public:
    // The item's button exists unless a test took it away.
    bool hasButton() const { return hasButton_; }
    void setImage(const StatusItemImage& image);
    const std::optional<StatusItemImage>& image() const { return image_; }
    void setMenu(std::shared_ptr<Menu> menu);
    const std::shared_ptr<Menu>& menu() const { return menu_; }
    void setAutosaveName(const std::string& name);
    const std::string& autosaveName() const { return autosaveName_; }
    void setVisible(bool visible);
    bool isVisible() const { return visible_; }
    int number() const { return number_; }

private:
    friend struct StatusBarAccess;
    int number_ = 0;
    bool hasButton_ = true;
    bool visible_ = true;
    std::string autosaveName_;
    std::optional<StatusItemImage> image_;
    std::shared_ptr<Menu> menu_;
};

namespace StatusBar {
// A new item of variable length in the system status bar.
std::shared_ptr<StatusItem> add();
// Every item made so far (the bar holds them), oldest first.
std::vector<std::shared_ptr<StatusItem>> items();
}  // namespace StatusBar

namespace StatusBarScript {
// The next item made has no button.
void nextItemWithoutButton();
// One line per change: "item 1 added", "item 1 image waveform template", "item 1 menu 12 items", ...
std::vector<std::string> log();
void reset();
}  // namespace StatusBarScript

}  // namespace platform
