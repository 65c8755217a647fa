// The capture behind the conversation reading: a walk of another app's window that counts its
// elements, watches a deadline and gives every request 0.05 s, so a chat window of thousands of
// elements or a hung app can never hold the person up; a walk that runs out of budget drops its tree.
#include "typing/ThreadContext.h"

#include "platform/AXTree.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/Task.h"

#include <memory>

namespace murmelo::ThreadContext {

namespace AX = platform::AX;
using platform::Clock;

const std::vector<std::string>& attributes() {
    static const std::vector<std::string> names = {
        "AXRole",        "AXSubrole", "AXIdentifier", "AXDOMIdentifier", "AXDescription", "AXValue",
        "AXDOMClassList", "AXPosition", "AXSize",      "AXChildren",      "AXTitle",
    };
    return names;
}

namespace {

std::string textOf(const AX::AttributeValue& v) { return v.kind == AX::AttributeValue::Kind::text ? v.text : std::string(); }

// The parts of a window that never hold the open conversation: the list of chats, the sidebar.
bool pruned(const Node& node, Source source) {
    switch (source) {
    case Source::messages:
        return node.identifier == "ConversationList" || node.identifier == "CKConversationListCollectionView";
    case Source::whatsappWeb:
        return node.domID == "side" || node.domID == "pane-side";
    case Source::slack:
        return node.role == "AXOutline";
    }
    return false;
}

struct Walk {
    Source source;
    double deadline;
    std::optional<AX::Element> focus;
    int visited = 0;
    bool stopped = false;

    std::optional<Node> walk(const AX::Element& element, int depth) {
        // Counted before any request, so an element whose attributes fail still spends budget.
        ++visited;
        if (visited > maxNodes || Clock::uptime() > deadline) {
            stopped = true;
            return std::nullopt;
        }
        AX::setMessagingTimeout(element, requestTimeout);
        std::optional<std::vector<AX::AttributeValue>> answers;
        if (AX::copyMultipleAttributeValues(element, attributes(), answers) != AX::errSuccess || !answers ||
            answers->size() != attributes().size())
            return std::nullopt;
        const auto& a = *answers;
        using Kind = AX::AttributeValue::Kind;
        Node node;
        node.role = textOf(a[0]);
        const bool secure = textOf(a[1]) == "AXSecureTextField";
        node.identifier = textOf(a[2]);
        node.domID = textOf(a[3]);
        node.description = textOf(a[4]);
        if (!secure) node.value = textOf(a[5]);
        if (a[6].kind == Kind::texts) node.classes = a[6].texts;
        if (a[7].kind == Kind::point && a[8].kind == Kind::size)
            node.frame = std::vector<double>{a[7].x, a[7].y, a[8].width, a[8].height};
        node.title = textOf(a[10]);
        node.focused = focus && *focus == element;
        if (pruned(node, source) || depth > depthLimit || a[9].kind != Kind::elements) return node;
        for (const auto& child : a[9].elements) {
            if (auto n = walk(child, depth + 1)) node.children.push_back(std::move(*n));
            if (stopped) return std::nullopt;
        }
        return node;
    }
};

}  // namespace

std::optional<Node> capture(pid_t pid, Source source, double deadline) {
    const AX::Element app = AX::applicationElement(pid);
    AX::setMessagingTimeout(app, requestTimeout);
    AX::AttributeValue window;
    if (AX::copyAttributeValue(app, "AXFocusedWindow", window) != AX::errSuccess ||
        window.kind != AX::AttributeValue::Kind::element)
        return std::nullopt;
    Walk w{source, deadline, std::nullopt};
    AX::AttributeValue focus;
    if (AX::copyAttributeValue(app, "AXFocusedUIElement", focus) == AX::errSuccess &&
        focus.kind == AX::AttributeValue::Kind::element)
        w.focus = focus.element;
    auto root = w.walk(window.element, 0);
    if (w.stopped) return std::nullopt;
    return root;
}

namespace {

std::optional<Turns> readNow(pid_t pid, Source source, double start, const std::set<std::string>& labels) {
    // No prompt here: an app without the grant simply goes without a conversation.
    if (!AX::isProcessTrusted()) return std::nullopt;
    const double deadline = start + readBudget;
    const auto root = capture(pid, source, deadline);
    if (!root) return std::nullopt;
    // A capture that finished late is not read.
    if (Clock::uptime() > deadline) return std::nullopt;
    return thread(*root, source, labels.empty() ? defaultMine() : labels);
}

}  // namespace

void read(pid_t pid, Source source, std::function<void(std::optional<Turns>)> done) {
    const double start = Clock::uptime();
    std::set<std::string> labels;
    if (source == Source::messages) labels = mineLabels();
    const bool toMain = platform::RunLoop::isMainThread();
    platform::Task::detached([pid, source, start, labels = std::move(labels), toMain, done = std::move(done)] {
        auto turns = readNow(pid, source, start, labels);
        if (toMain)
            platform::RunLoop::main().post([done, turns = std::move(turns)] { done(turns); });
        else
            done(std::move(turns));
    });
}

}  // namespace murmelo::ThreadContext
