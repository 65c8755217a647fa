// The conversation readers' self-test: fixture windows of Messages, WhatsApp web and Slack built in
// code, the readers, the trimming and the source choice, in a fixed order of named cases.
#include "typing/ThreadContext.h"

#include <functional>
#include <iostream>

namespace murmelo::ThreadContext {

namespace {

Turn me(const std::string& t) { return {"me", t}; }
Turn them(const std::string& t) { return {"them", t}; }

Node node(std::vector<std::string> classes = {}, std::vector<Node> children = {}) {
    Node n;
    n.classes = std::move(classes);
    n.children = std::move(children);
    return n;
}
Node staticText(const std::string& value, std::vector<std::string> classes = {}) {
    Node n;
    n.role = "AXStaticText";
    n.value = value;
    n.classes = std::move(classes);
    return n;
}

// A Messages row: its description and a balloon on the left (x 1202 to 1582) or right (1500 to 1900).
Node row(const std::string& description, bool right) {
    Node balloon;
    balloon.role = "AXGroup";
    balloon.frame = right ? std::vector<double>{1500, 300, 400, 40} : std::vector<double>{1202, 300, 380, 40};
    Node r;
    r.role = "AXGroup";
    r.description = description;
    r.children = {balloon};
    return r;
}

// A Messages window: a chat list with a row of another chat, the transcript (a date header first) and
// the entry (738 points wide at x 1182) holding an unsent draft.
Node messagesWindow(std::vector<Node> rows, bool entry = true, bool transcript = true) {
    Node header;
    header.role = "AXStaticText";
    rows.insert(rows.begin(), header);
    Node t;
    t.identifier = "TranscriptCollectionView";
    t.children = std::move(rows);
    Node draft;
    draft.role = "AXTextArea";
    draft.value = "unsent draft words";
    draft.focused = true;
    Node box;
    box.identifier = "MessageEntryView";
    if (entry) box.frame = std::vector<double>{1182, 900, 738, 60};
    box.children = {draft};
    Node chats;
    chats.identifier = "ConversationList";
    chats.children = {row("Bo, lunch from another chat, 8:00", false)};
    Node w;
    w.role = "AXWindow";
    w.children = {chats};
    if (transcript) w.children.push_back(t);
    w.children.push_back(box);
    return w;
}

Node whatsappPage(std::vector<Node> main) {
    Node side = node({}, {node({"message-in"}, {node({"selectable-text"}, {staticText("from the chat list")})})});
    side.domID = "side";
    Node pane = node({}, std::move(main));
    pane.domID = "main";
    Node area;
    area.role = "AXWebArea";
    area.children = {side, pane};
    return area;
}

Node post(std::optional<std::string> author, const std::string& body) {
    Node m = node({"c-message_kit__hover"});
    if (author) {
        Node b = node({"c-message__sender_button"});
        b.role = "AXButton";
        b.title = *author;
        m.children.push_back(b);
    }
    Node time;
    time.role = "AXLink";
    time.children = {staticText("9:41 AM")};
    m.children.push_back(time);
    m.children.push_back(node({"p-rich_text_section"}, {staticText(body)}));
    return m;
}

// A Slack window: a web area with a toolbar holding the profile button, a sidebar outline, the channel
// pane with its messages and reply box, and optionally a thread pane with its own.
Node slackWindow(const std::optional<std::string>& profile, std::vector<Node> channel, std::vector<Node> thread = {},
                 bool focusInThread = false, bool focus = true) {
    Node toolbar;
    toolbar.role = "AXToolbar";
    if (profile) {
        Node button = node({"p-ia__nav__user__button"});
        button.role = "AXButton";
        button.description = *profile;
        toolbar.children.push_back(button);
    }
    Node sidebar;
    sidebar.role = "AXOutline";
    sidebar.children = {staticText("general")};
    Node box;
    box.role = "AXTextArea";
    box.focused = focus && !focusInThread;
    Node area;
    area.role = "AXWebArea";
    area.children = {toolbar, sidebar, node({"p-message_pane"}, {node({}, std::move(channel)), box})};
    if (!thread.empty()) {
        Node threadBox;
        threadBox.role = "AXTextArea";
        threadBox.focused = focus && focusInThread;
        area.children.push_back(node({"p-flexpane"}, {node({}, std::move(thread)), threadBox}));
    }
    Node w;
    w.role = "AXWindow";
    w.children = {area};
    return w;
}

bool holds(const std::optional<Turns>& t, const std::string& piece) {
    if (!t) return false;
    for (const auto& x : *t)
        if (x.text.find(piece) != std::string::npos) return true;
    return false;
}

}  // namespace

bool selftest() {
    const auto& dm = defaultMine();
    const std::string sam = "User: Sam";
    Turns twenty, four;
    for (int i = 1; i <= 20; ++i) twenty.push_back(i % 2 ? them(std::to_string(i)) : me(std::to_string(i)));
    for (int i = 0; i < 4; ++i) four.push_back(i % 2 ? them(std::string(601, 'a' + static_cast<char>(i))) : me(std::string(601, 'a' + static_cast<char>(i))));
    const std::string longOne = std::string(3005, 'x') + "END";
    const Node whatsapp = whatsappPage(
        {node({"message-in"}, {node({"selectable-text"}, {staticText("are you "), staticText("coming?")}),
                               staticText("9:41", {"copyable-text"})}),
         node({"message-in"}, {Node{}}),
         node({"message-out"}, {node({"quoted-mention", "selectable-text"}, {staticText("are you coming?")}),
                                node({"selectable-text"}, {staticText("yes, at 5")}),
                                staticText("9:42", {"copyable-text"})})});
    const std::vector<std::pair<std::string, std::function<bool()>>> cases = {
        {"messages-reads-the-conversation",
         [&] {
             return thread(messagesWindow({row("Ana, Sure, see you at 5, 9:41 AM", false),
                                           row("Your iMessage, On my way, 9:43 AM, Delivered", true),
                                           row("Ana, Great, 9:44 AM", false)}),
                           Source::messages, dm) == Turns{them("Sure, see you at 5"), me("On my way"), them("Great")};
         }},
        {"messages-text-message-is-mine",
         [&] { return thread(messagesWindow({row("Your Text Message, ok, Read", true)}), Source::messages, dm) == Turns{me("ok")}; }},
        {"decoy-my-label-on-the-left",
         [&] { return !thread(messagesWindow({row("Your iMessage, hi, 9:41 AM", false)}), Source::messages, dm); }},
        {"decoy-a-name-on-the-right", [&] { return !thread(messagesWindow({row("Ana, hi, 9:41 AM", true)}), Source::messages, dm); }},
        {"decoy-one-bad-row-spoils-all",
         [&] {
             return !thread(messagesWindow({row("Ana, hi, 9:41 AM", false), row("Ana, again, 9:42 AM", true)}),
                            Source::messages, dm);
         }},
        {"decoy-centered-balloon",
         [&] {
             Node r = row("Ana, hi, 9:41 AM", false);
             r.children[0].frame = std::vector<double>{1282, 300, 538, 40};  // 100 points from each side
             return !thread(messagesWindow({r}), Source::messages, dm);
         }},
        {"decoy-no-message-box", [&] { return !thread(messagesWindow({row("Ana, hi, 9:41 AM", false)}, false), Source::messages, dm); }},
        {"decoy-no-transcript",
         [&] { return !thread(messagesWindow({row("Ana, hi, 9:41 AM", false)}, true, false), Source::messages, dm); }},
        {"draft-never-sent",
         [&] {
             const auto t = thread(messagesWindow({row("Ana, hi, 9:41 AM", false)}), Source::messages, dm);
             return t && !holds(t, "unsent draft");
         }},
        {"other-chats-never-sent",
         [&] {
             const auto t = thread(messagesWindow({row("Ana, hi, 9:41 AM", false)}), Source::messages, dm);
             return t && !holds(t, "another chat");
         }},
        {"other-language-label",
         [&] {
             return thread(messagesWindow({row("Tu iMessage, hola, 9:43", true)}), Source::messages, {"Tu iMessage"}) ==
                    Turns{me("hola")};
         }},
        {"whatsapp-web-reads-the-conversation",
         [&] { return thread(whatsapp, Source::whatsappWeb) == Turns{them("are you coming?"), me("yes, at 5")}; }},
        {"whatsapp-web-no-markers-no-thread",
         [&] { return !thread(whatsappPage({node({}, {staticText("hello", {"selectable-text"})})}), Source::whatsappWeb); }},
        {"twelve-newest",
         [&] {
             const auto t = trimmed(twenty);
             return t && t->size() == 12 && t->front().text == "9" && t->back().text == "20";
         }},
        {"characters-capped-oldest-first",
         [&] {
             const auto t = trimmed(four);
             return t && t->size() == 3 && t->front() == four[1];
         }},
        {"one-long-message-keeps-its-end",
         [&] {
             const auto t = trimmed({me(longOne)});
             return t && t->size() == 1 && t->front().text.size() == 2000 && t->front().text.substr(1997) == "END";
         }},
        {"nothing-is-nil", [&] { return !trimmed({}) && !trimmed({me(""), them("")}); }},
        {"source-messages", [] { return source("messages", "com.apple.MobileSMS") == Source::messages; }},
        {"source-whatsapp-web", [] { return source("whatsapp", "com.google.Chrome") == Source::whatsappWeb; }},
        {"source-whatsapp-app-unread", [] { return !source("whatsapp", "net.whatsapp.WhatsApp"); }},
        {"source-mail-none", [] { return !source("mail", "com.apple.mail"); }},
        {"source-slack-app", [] { return source("slack", "com.tinyspeck.slackmacgap") == Source::slack; }},
        {"source-slack-web", [] { return source("slack", "com.google.Chrome") == Source::slack; }},
        {"slack-reads-the-conversation",
         [&] {
             return thread(slackWindow(sam, {post("Kim", "hi"), post("Sam", "hello"), post({}, "again"), post("Kim", "ok")}),
                           Source::slack) == Turns{them("hi"), me("hello"), me("again"), them("ok")};
         }},
        {"slack-thread-pane",
         [&] {
             return thread(slackWindow(sam, {post("Kim", "channel"), post("Sam", "mine")}, {post("Lee", "q"), post("Sam", "a")}, true),
                           Source::slack) == Turns{them("q"), me("a")};
         }},
        {"slack-decoy-none-of-his-visible",
         [&] { return !thread(slackWindow(sam, {post("Kim", "hi"), post("Lee", "yo")}), Source::slack); }},
        {"slack-decoy-full-name-against-short", [&] { return !thread(slackWindow(sam, {post("Sam Lee", "hi")}), Source::slack); }},
        {"slack-decoy-a-longer-name-beside-his",
         [&] { return !thread(slackWindow(sam, {post("Sam", "hi"), post("Sam Lee", "yo")}), Source::slack); }},
        {"slack-decoy-same-name-other-case",
         [&] { return !thread(slackWindow(sam, {post("Sam", "hi"), post("sam", "yo")}), Source::slack); }},
        {"slack-decoy-no-profile", [&] { return !thread(slackWindow(std::nullopt, {post("Sam", "hi")}), Source::slack); }},
        {"slack-decoy-profile-without-name", [&] { return !thread(slackWindow("Sam", {post("Sam", "hi")}), Source::slack); }},
        {"slack-decoy-no-focus", [&] { return !thread(slackWindow(sam, {post("Sam", "hi")}, {}, false, false), Source::slack); }},
        {"slack-leading-follow-on-left-out",
         [&] { return thread(slackWindow(sam, {post({}, "orphan"), post("Sam", "mine")}), Source::slack) == Turns{me("mine")}; }},
    };
    std::vector<std::string> failed;
    for (const auto& [name, run] : cases)
        if (!run()) failed.push_back(name);
    if (!failed.empty()) {
        std::string names;
        for (size_t i = 0; i < failed.size(); ++i) names += (i ? ", " : "") + failed[i];
        std::cout << "FAIL thread-context: " << names << "\n";
        std::cout.flush();
        return false;
    }
    const auto labels = mineLabels();  // a set: sorted
    std::string shown;
    for (const auto& l : labels) shown += (shown.empty() ? "" : " / ") + l;
    std::cout << "PASS thread-context: Messages, WhatsApp web and Slack read with who said it, 14 decoys send "
                 "nothing, 12 messages and 2,000 characters at most (system labels: "
              << (labels.empty() ? "NOT MEASURED" : shown) << ")\n";
    std::cout.flush();
    return true;
}

}  // namespace murmelo::ThreadContext
