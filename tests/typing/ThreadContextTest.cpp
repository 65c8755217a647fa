// The visible conversation read from window snapshots: Messages rows by side and label, WhatsApp web
// messages by class, Slack posts by author around the focused box, every doubt sending nothing, and
// the trimming to 12 turns and 2000 characters.
#include "typing/ThreadContext.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace murmelo::ThreadContext {
namespace {

Turn me(const std::string& t) { return {"me", t}; }
Turn them(const std::string& t) { return {"them", t}; }

// Copies `n` and replaces its children, keeping every other field.
Node with(Node n, std::vector<Node> children) {
    n.children = std::move(children);
    return n;
}
Node classed(std::vector<std::string> classes, std::vector<Node> children = {}) {
    Node n;
    n.classes = std::move(classes);
    n.children = std::move(children);
    return n;
}
Node text(const std::string& value, std::vector<std::string> classes = {}) {
    Node n;
    n.role = "AXStaticText";
    n.value = value;
    n.classes = std::move(classes);
    return n;
}

// ---- Messages ----

// A row described as given whose balloon sits on the left or the right of the 738-point entry at 1182.
Node row(const std::string& description, bool right) {
    Node balloon;
    // Against the entry spanning 1182 to 1920, the right balloon (1500 to 1900) leaves gaps of 318
    // and 20, and the left one (1202 to 1582) leaves gaps of 20 and 338.
    balloon.frame = right ? std::vector<double>{1500, 0, 400, 40} : std::vector<double>{1202, 0, 380, 40};
    Node r;
    r.description = description;
    r.children = {Node{}, balloon};  // a first child without a frame is passed over
    return r;
}

Node messagesWindow(std::vector<Node> rows, bool entryFrame = true, bool transcript = true) {
    // The header is put first in the transcript, so every window also exercises skipping a row
    // without a description.
    Node header;  // a date header: no description
    rows.insert(rows.begin(), header);
    Node t;
    t.identifier = "TranscriptCollectionView";
    t.children = std::move(rows);
    Node draft;
    draft.role = "AXTextArea";
    draft.value = "my unsent draft";
    draft.focused = true;
    Node entry;
    entry.identifier = "MessageEntryView";
    if (entryFrame) entry.frame = std::vector<double>{1182, 0, 738, 60};
    entry.children = {draft};
    Node chats;
    chats.identifier = "ConversationList";
    // The chat list holds a readable left-side row from another chat, so it would show up as a
    // turn if the list were not excluded.
    chats.children = {row("Bo, a message from another chat, 8:00", false)};
    Node w;
    w.role = "AXWindow";
    w.children = {chats, entry};
    // The transcript goes between the chat list and the entry, matching the fixture's order.
    if (transcript) w.children.insert(w.children.begin() + 1, t);
    return w;
}

TEST(ThreadContextMessages, ReadsBySideAndLabel) {
    struct Case {
        const char* name;
        Node window;
        std::set<std::string> mine;
        std::optional<Turns> want;
    };
    // By these cases, the default labels count "Your iMessage" and "Your Text Message" as mine,
    // and any other label as theirs.
    const auto& dm = defaultMine();
    const std::vector<Case> cases = {
        {"three rows",
         messagesWindow({row("Ana, Sure, see you at 5, 9:41 AM", false),
                         row("Your iMessage, On my way, 9:43 AM, Delivered", true), row("Ana, Great, 9:44", false)}),
         dm, Turns{them("Sure, see you at 5"), me("On my way"), them("Great")}},
        {"text message is mine", messagesWindow({row("Your Text Message, ok, Read", true)}), dm, Turns{me("ok")}},
        {"my label on the left", messagesWindow({row("Your iMessage, hi, 9:41", false)}), dm, std::nullopt},
        {"a name on the right", messagesWindow({row("Ana, hi, 9:41", true)}), dm, std::nullopt},
        {"one bad row spoils all",
         messagesWindow({row("Ana, hi, 9:41", false), row("Ana, there, 9:42", true)}), dm, std::nullopt},
        {"no entry frame", messagesWindow({row("Ana, hi, 9:41", false)}, false), dm, std::nullopt},
        {"no transcript", messagesWindow({row("Ana, hi, 9:41", false)}, true, false), dm, std::nullopt},
        {"other language", messagesWindow({row("Tu iMessage, hola, 9:43", true)}), {"Tu iMessage"}, Turns{me("hola")}},
        {"rows that are only a time are skipped",
         messagesWindow({row("Ana, 9:41 AM, Delivered", false), row("no comma here", true), row("Ana, hi", false)}), dm,
         Turns{them("hi")}},
        {"only skipped rows", messagesWindow({row("Ana, Today at 9:41 AM", false)}), dm, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(messagesTurns(c.window, c.mine), c.want);
    }
}

TEST(ThreadContextMessages, DoubtfulBalloonsSendNothing) {
    Node centred = row("Ana, hi, 9:41", false);
    // The balloon spans 1192 to 1930. Gaps of 10 and -10 differ by 20, so its side cannot be told.
    centred.children[1].frame = std::vector<double>{1192, 0, 738, 40};  // gaps 10 and -10: within 24
    Node noBalloon = row("Ana, hi, 9:41", false);
    noBalloon.children[1].frame = std::vector<double>{1202, 0, 0, 40};
    Node justOutside = row("Ana, hi, 9:41", false);
    // The gaps differ by 13, too little to call a side, while the 25 of the case below is enough.
    justOutside.children[1].frame = std::vector<double>{1182 + 12.5, 0, 738 - 38, 40};  // gaps 12.5 and 25.5
    for (const auto& [name, r, reads] : std::vector<std::tuple<const char*, Node, bool>>{
             {"centred", centred, false}, {"balloon without width", noBalloon, false}, {"gaps 13 apart", justOutside, false}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(messagesTurns(messagesWindow({r}), defaultMine()).has_value(), reads);
    }
    Node leftEnough = row("Ana, hi, 9:41", false);
    leftEnough.children[1].frame = std::vector<double>{1182, 0, 738 - 25, 40};  // gaps 0 and 25
    EXPECT_EQ(messagesTurns(messagesWindow({leftEnough}), defaultMine()), Turns{them("hi")});
}

TEST(ThreadContextMessages, DraftAndOtherChatsNeverAppear) {
    // thread() goes through the whole window, so the focused draft and the chat-list row would
    // show up here if either were read.
    const auto got = thread(messagesWindow({row("Ana, hi, 9:41", false)}), Source::messages);
    ASSERT_TRUE(got);
    for (const auto& t : *got) {
        EXPECT_EQ(t.text.find("draft"), std::string::npos);
        EXPECT_EQ(t.text.find("another chat"), std::string::npos);
    }
}

TEST(ThreadContextMessages, ParseRow) {
    using P = std::optional<std::pair<std::string, std::string>>;
    // The first comma separates the label from the text. A trailing time and status words are
    // dropped, and commas inside the text survive. Rows whose text is only a date, a time or a
    // status give nullopt, as do rows with an empty label or text. "123:45" is not a time and
    // stays as text.
    struct Case {
        std::string description;
        P want;
    };
    const std::vector<Case> cases = {
        {"Ana, Sure, see you at 5, 9:41 AM", P{{"Ana", "Sure, see you at 5"}}},
        {"Your iMessage, On my way, 9:43 AM, Delivered", P{{"Your iMessage", "On my way"}}},
        {" \tAna , hi ,  Read", P{{"Ana", "hi"}}},
        {"Ana, Yesterday at 9:41 PM", std::nullopt},
        {"Ana, Mon 12 at 9:41, Not Delivered", std::nullopt},
        {"Ana, meet at 9:41, then", P{{"Ana", "meet at 9:41, then"}}},
        {"Ana, 9:41AM", std::nullopt},
        {"Ana, read", P{{"Ana", "read"}}},  // status words are case-sensitive
        {"Ana, Delivered, 9:41", std::nullopt},
        {"Ana, 123:45", P{{"Ana", "123:45"}}},
        {"no separator", std::nullopt},
        {", text", std::nullopt},
        {"Ana, \n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(parseMessagesRow(c.description), c.want);
    }
}

// ---- WhatsApp web ----

TEST(ThreadContextWhatsApp, ReadsMessagesByClass) {
    // The two selectable-text pieces join into one turn, and the copyable-text time is left out.
    const Node in = classed({"message-in"}, {classed({"selectable-text"}, {text("hey, "), text("you there?")}),
                                             text("9:41", {"copyable-text"})});
    // A quoted message inside the reply carries selectable-text too, yet only the reply's own
    // section becomes the turn's text.
    const Node quoted = classed({"quoted-mention", "selectable-text"}, {text("hey, you there?")});
    const Node out = classed({"message-out"}, {quoted, classed({"selectable-text"}, {text("yes")})});
    // A message without selectable text, like an image, adds no turn.
    const Node image = classed({"message-in"}, {Node{}});
    const Node side = with(Node{}, {classed({"message-in"}, {classed({"selectable-text"}, {text("other chat")})})});
    Node sideList = side;
    // The chat list, marked by its DOM id, is skipped with everything under it.
    sideList.domID = "pane-side";
    // A node with both classes is not taken as a message itself, but the message-out inside it is.
    const Node both = classed({"message-in", "message-out"}, {classed({"message-out"}, {classed({"selectable-text"}, {text("inner")})})});
    struct Case {
        const char* name;
        Node root;
        std::optional<Turns> want;
    };
    const std::vector<Case> cases = {
        {"a message and a quoting reply", with(Node{}, {sideList, in, image, out}), Turns{them("hey, you there?"), me("yes")}},
        {"both classes is no message", with(Node{}, {both}), Turns{me("inner")}},
        {"no message classes", with(Node{}, {text("hello", {"selectable-text"})}), std::nullopt},
        {"only the chat list", with(Node{}, {sideList}), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(whatsappWebTurns(c.root), c.want);
    }
}

// ---- Slack ----

Node post(std::optional<std::string> author, const std::string& body) {
    Node m = classed({"c-message_kit__hover"});
    // A post without an author has no sender button; the tests read it as a follow-on of the
    // previous author.
    if (author) {
        Node b = classed({"c-message__sender_button"});
        b.title = *author;
        m.children.push_back(b);
    }
    // The time sits outside the rich text section, so it never reaches the post's text.
    m.children.push_back(with(Node{}, {text("9:41 AM")}));
    m.children.push_back(classed({"p-rich_text_section"}, {text(body)}));
    return m;
}

Node box() {
    Node b;
    b.role = "AXTextArea";
    b.focused = true;
    return b;
}

Node slackWindow(const std::optional<std::string>& profile, std::vector<Node> channel, std::vector<Node> thread = {},
                 bool focusInThread = false, bool focus = true) {
    // The profile button's description carries the user's own name after "User:". Without a
    // profile, the button is left out altogether.
    Node top = classed({"p-ia__nav__user__button"});
    top.description = profile.value_or("");
    Node sidebar;
    sidebar.role = "AXOutline";
    Node channelBox = box();
    // Only one box is focused, the thread's when focusInThread is set. With focus false, neither
    // box is focused.
    channelBox.focused = focus && !focusInThread;
    Node pane = classed({"p-message_pane"}, {with(Node{}, std::move(channel)), channelBox});
    Node root = with(Node{}, {});
    if (profile) root.children.push_back(top);
    root.children.push_back(sidebar);
    root.children.push_back(pane);
    if (!thread.empty()) {
        Node threadBox = box();
        threadBox.focused = focus && focusInThread;
        // The thread pane is added only when there are thread posts, with its own box after them.
        root.children.push_back(classed({"p-flexpane"}, {with(Node{}, std::move(thread)), threadBox}));
    }
    return root;
}

TEST(ThreadContextSlack, ReadsPostsByAuthorAroundTheFocus) {
    const std::string user = "User: Sam";
    struct Case {
        const char* name;
        Node root;
        std::optional<Turns> want;
    };
    const std::vector<Case> cases = {
        {"channel", slackWindow(user, {post("Kim", "hi"), post("Sam", "hello"), post({}, "again"), post("Kim", "ok")}),
         Turns{them("hi"), me("hello"), me("again"), them("ok")}},
        {"thread pane", slackWindow(user, {post("Kim", "channel post"), post("Sam", "mine")}, {post("Lee", "q"), post("Sam", "a")}, true),
         Turns{them("q"), me("a")}},
        {"none of mine visible", slackWindow(user, {post("Kim", "hi"), post("Lee", "yo")}), std::nullopt},
        {"full name against short", slackWindow(user, {post("Sam Lee", "hi")}), std::nullopt},
        {"a longer name beside mine", slackWindow(user, {post("Sam", "hi"), post("Sam Lee", "yo")}), std::nullopt},
        {"my name as the start of another's", slackWindow("User: Sam Lee", {post("Sam Lee", "hi"), post("Sam", "yo")}), std::nullopt},
        {"same name other case", slackWindow(user, {post("Sam", "hi"), post("sam", "yo")}), std::nullopt},
        {"no profile", slackWindow(std::nullopt, {post("Sam", "hi")}), std::nullopt},
        {"profile without a name", slackWindow("User Sam", {post("Sam", "hi")}), std::nullopt},
        {"profile with an empty name", slackWindow("User:  \t", {post("Sam", "hi")}), std::nullopt},
        {"no focus", slackWindow(user, {post("Sam", "hi")}, {}, false, false), std::nullopt},
        {"leading follow-on left out", slackWindow(user, {post({}, "orphan"), post("Sam", "mine")}), Turns{me("mine")}},
        {"empty sections dropped", slackWindow(user, {post("Sam", " "), post("Sam", "x")}), Turns{me("x")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(slackTurns(c.root), c.want);
    }
}

TEST(ThreadContextSlack, SectionsJoinWithLineBreaks) {
    const Node m = classed({"c-message_kit__hover"}, {classed({"p-rich_text_section"}, {text("a "), text("b")}),
                                                       classed({"p-rich_text_section"}, {text("  ")}),
                                                       classed({"p-rich_text_section"}, {with(Node{}, {text("c")})})});
    // The pieces of a section join with nothing between them, sections join with a line break,
    // whitespace-only sections are dropped, and text nested deeper in a section is still reached.
    EXPECT_EQ(slackText(m), "a b\nc");
}

// ---- Trimming and sources ----

TEST(ThreadContext, TrimmedKeepsTheNewestWithinTheLimits) {
    Turns twenty, thirteen;
    for (int i = 1; i <= 20; ++i) twenty.push_back(i % 2 ? them(std::to_string(i)) : me(std::to_string(i)));
    // At most 12 turns are kept, the newest: from 20 that is turns 9 to 20.
    const auto t = trimmed(twenty);
    ASSERT_TRUE(t);
    ASSERT_EQ(t->size(), 12u);
    EXPECT_EQ(t->front().text, "9");
    EXPECT_EQ(t->back().text, "20");
    // Characters, not bytes: each skin-toned emoji is one character of 8 bytes.
    const std::string e = "\U0001F44D\U0001F3FD";
    std::string e500;
    for (int i = 0; i < 500; ++i) e500 += e;
    // Four turns of 500 emoji make exactly 2000 characters, so all four fit. Adding "x" makes
    // 2001, and the oldest turn, the "x", is dropped.
    EXPECT_EQ(trimmed({me(e500), them(e500), me(e500), them(e500)})->size(), 4u);                  // 2000
    EXPECT_EQ(trimmed({me("x"), me(e500), them(e500), me(e500), them(e500)})->size(), 4u);         // 2001
    const std::string six01(601, 'a');
    // 602 + 601 × 3 = 2405 characters. Dropping the oldest turn leaves 1803, within the limit, so
    // three turns remain.
    const auto four = trimmed({me(six01 + "1"), them(six01), me(six01), them(six01)});
    ASSERT_EQ(four->size(), 3u);
    EXPECT_EQ(four->front(), them(six01));
    std::string longOne(3005, 'x');
    longOne += "END";
    // A single turn over the limit keeps its last 2000 characters: of 3008, the first 1008 are cut
    // and "END" survives.
    const auto one = trimmed({me(longOne)});
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ(one->front().text.size(), 2000u);
    EXPECT_EQ(one->front().text.substr(1997), "END");
    std::string emojiLong;
    for (int i = 0; i < 2001; ++i) emojiLong += e;
    // 2001 emoji lose only the first one, so a cut never splits an emoji.
    EXPECT_EQ(trimmed({me(emojiLong)})->front().text, emojiLong.substr(e.size()));
    EXPECT_EQ(trimmed({}), std::nullopt);
    // Turns with empty text are dropped before counting, and nothing left means nullopt.
    EXPECT_EQ(trimmed({me(""), them("")}), std::nullopt);
    EXPECT_EQ(trimmed({me(""), them("x")}), (Turns{them("x")}));
}

TEST(ThreadContext, Sources) {
    struct Case {
        std::string app, bundle;
        std::optional<Source> want;
    };
    // A source needs both the app name and a matching bundle. For example, WhatsApp is read only
    // in the browser, and Slack in either its own app or the browser.
    const std::vector<Case> cases = {
        {"messages", "com.apple.MobileSMS", Source::messages}, {"messages", "com.x.other", std::nullopt},
        {"whatsapp", "com.google.Chrome", Source::whatsappWeb}, {"whatsapp", "net.whatsapp.WhatsApp", std::nullopt},
        {"mail", "com.apple.mail", std::nullopt},             {"gmail", "com.google.Chrome", std::nullopt},
        {"slack", "com.tinyspeck.slackmacgap", Source::slack}, {"slack", "com.google.Chrome", Source::slack},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.app + " " + c.bundle);
        EXPECT_EQ(source(c.app, c.bundle), c.want);
    }
}

TEST(ThreadContext, FirstAndPathToFocusArePreOrder) {
    Node a, b, c, d;
    a.title = "a";
    b.title = "b";
    c.title = "c";
    d.title = "d";
    c.focused = d.focused = true;
    b.children = {c};
    a.children = {b, d};
    // In pre-order, c inside b comes before d, a later sibling of b, so c is the first focused
    // node.
    const Node* hit = first(a, [](const Node& n) { return n.focused; });
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->title, "c");
    const auto path = pathToFocus(a);
    ASSERT_TRUE(path);
    // The path runs from the root to the focused node: a, b, c.
    ASSERT_EQ(path->size(), 3u);
    EXPECT_EQ((*path)[1]->title, "b");
    EXPECT_FALSE(pathToFocus(Node{}));
}

}  // namespace
}  // namespace murmelo::ThreadContext
