// Another app's accessibility tree as typing assistance reads it (any bytes): the focused element's
// role, subrole and description, its value and selection, its frame, and a parent chain up to a web
// area whose address is a URL, text or neither, in a watched app, a browser or any app. A reading never
// fails outright; when it gives a record, its selection lies inside its text, the text is within the
// length limit, a frame has a positive size, and `again` of it gives the same field.
#include "delivery/TypeAssistField.h"
#include "delivery/TypeAssistLog.h"
#include "delivery/TypeAssistPrefs.h"
#include "tests/fuzz/FuzzHome.h"

#include "platform/AXTree.h"
#include "platform/Clock.h"
#include "platform/Events.h"
#include "platform/Privacy.h"
#include "platform/RunningApps.h"
#include "platform/Screens.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

struct Reader {
    const uint8_t* p;
    size_t n;
    uint8_t byte() {
        if (!n) return 0;
        --n;
        return *p++;
    }
    // A piece of text up to the next 0 byte.
    std::string text() {
        std::string s;
        while (n && *p) s.push_back(static_cast<char>(byte()));
        byte();
        return s;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace platform;
    using Value = AX::AttributeValue;
    murmelo::fuzz::scratchHome("type-assist-field");
    Clock::useVirtual();
    AX::Script::reset();
    RunningApps::reset();
    EventsScript::reset();
    Screens::reset();
    Privacy::Script::set(Privacy::accessibility, Privacy::State::granted);
    murmelo::TypeAssistField::lastElement.reset();
    murmelo::TypeAssistField::hostCache.reset();
    murmelo::TypeAssistField::treeAsked.clear();
    Reader r{data, size};

    const uint8_t kind = r.byte();
    static const char* bundles[] = {"com.apple.MobileSMS", "com.google.Chrome", "com.tinyspeck.slackmacgap", "com.x.any"};
    const pid_t pid = RunningApps::launch({.bundleIdentifier = std::string(bundles[kind % 4]), .localizedName = r.text()});
    if (kind & 4) murmelo::TypeAssistPrefs::setApps({"messages", "gmail", "slack"});
    const auto el = AX::Script::focusField(pid, r.text());
    AX::Script::setAttribute(el, "AXRole", Value::ofText(r.text()));
    const std::string subrole = r.text();
    if (!subrole.empty()) AX::Script::setSubrole(el, subrole);
    const std::string description = r.text();
    AX::Script::setAttribute(el, "AXDescription", (kind & 8) ? Value::other() : Value::ofText(description));
    if (kind & 16) AX::Script::setValueNotText(el);
    const int64_t at = static_cast<int8_t>(r.byte()), length = static_cast<int8_t>(r.byte());
    if (kind & 32) AX::Script::setSelectionNotRange(el);
    else AX::Script::setSelection(el, {at, length});
    AX::Script::setAttribute(el, "AXPosition", Value::ofPoint(static_cast<int8_t>(r.byte()), static_cast<int8_t>(r.byte())));
    AX::Script::setAttribute(el, "AXSize", (kind & 64) ? Value::ofPoint(1, 1)
                                                       : Value::ofSize(static_cast<int8_t>(r.byte()), static_cast<int8_t>(r.byte())));
    if (kind & 128) Screens::set({});
    // A chain of parents up to a web area, or to something that is not an element.
    const int depth = r.byte() % 70;
    AX::Element child = el;
    for (int i = 0; i < depth; ++i) {
        const auto up = AX::Script::makeElement(pid, "AXGroup");
        AX::Script::setAttribute(child, "AXParent", Value::ofElement(up));
        child = up;
    }
    const uint8_t top = r.byte();
    const std::string url = r.text();
    if (top % 3 == 0) AX::Script::setAttribute(child, "AXParent", Value::ofText(url));
    else {
        const auto area = AX::Script::makeElement(pid, "AXWebArea");
        AX::Script::setAttribute(area, "AXURL", top % 3 == 1 ? Value::ofURL(url) : Value::ofText(url));
        AX::Script::setAttribute(child, "AXParent", Value::ofElement(area));
    }
    EventsScript::setSecureInputAtQuery(r.byte() % 4);

    for (bool anywhere : {false, true}) {
        const auto got = murmelo::TypeAssistField::read(anywhere);
        if (!got) continue;
        if (got->cursor < 0 || got->selected < 0 ||
            got->cursor + got->selected > static_cast<int64_t>(got->text.size()) ||
            static_cast<int64_t>(got->text.size()) > murmelo::TypeAssistField::maxLength)
            std::abort();
        if (got->frame && ((*got->frame)[2] <= 0 || (*got->frame)[3] <= 0)) std::abort();
        const auto again = murmelo::TypeAssistField::again(*got);
        if (again && again->key() != got->key()) std::abort();
    }
    murmelo::TypeAssistLog::waitForQueue();
    EventsScript::setSecureInputAtQuery(0);
    return 0;
}
