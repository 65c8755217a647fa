// The budgeted capture of another app's window on the virtual clock: the fixture windows of
// Messages, WhatsApp web and Slack read through the accessibility stand-in, the node, depth and time
// budgets that drop a tree whole, pruned chat lists never visited, slow, failing or wrongly typed
// elements, a secure field's value, and the asynchronous read answering once on the main loop.
#include "typing/ThreadContext.h"

#include "platform/AXTree.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Privacy.h"
#include "platform/RunLoop.h"
#include "platform/Task.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace murmelo::ThreadContext {
namespace {

namespace AX = platform::AX;
using platform::Clock;
using nlohmann::json;

Turn me(const std::string& t) { return {"me", t}; }
Turn them(const std::string& t) { return {"them", t}; }

AX::Script::MultipleFault failing() {
    AX::Script::MultipleFault f;
    f.error = AX::errFailure;
    return f;
}
AX::Script::MultipleFault noList() {
    AX::Script::MultipleFault f;
    f.noList = true;
    return f;
}
AX::Script::MultipleFault keeping(size_t n) {
    AX::Script::MultipleFault f;
    f.keep = n;
    return f;
}

// Reads a fixture from the typing folder under the fixtures directory. A file that cannot be read
// records a failure but parses "{}" instead, so the test goes on with an empty tree rather than
// throwing from the parser.
json fixture(const std::string& name) {
    const auto bytes = platform::Files::read(std::string(MURMELO_FIXTURES) + "/typing/" + name);
    EXPECT_TRUE(bytes) << name;
    return json::parse(bytes.value_or("{}"));
}

// The node of the fixture carrying this "name".
json* named(json& node, const std::string& name) {
    // Depth-first, pre-order search: the node itself is checked before its children, and the first
    // hit is returned. A repeated name later in the tree is never found, and nullptr means no node
    // carries the name.
    if (node.value("name", "") == name) return &node;
    if (node.contains("children"))
        for (auto& c : node["children"])
            if (json* hit = named(c, name)) return hit;
    return nullptr;
}

void addLeaves(json& node, int count) {
    // operator[] on a node without "children" creates a null entry, and push_back turns it into an
    // array, so leaves can be added to any node, including one that had no children.
    for (int i = 0; i < count; ++i) node["children"].push_back({{"role", "AXStaticText"}});
}

// Every value and the greatest depth in a captured tree.
void collect(const Node& n, int depth, std::multiset<std::string>& values, int& deepest) {
    // The root is passed at depth 0, so a lone window leaves `deepest` at 0. A multiset keeps
    // repeated values, so count() tells how many nodes carried a value.
    values.insert(n.value);
    deepest = std::max(deepest, depth);
    for (const auto& c : n.children) collect(c, depth + 1, values, deepest);
}
int nodeCount(const Node& n) {
    // Counts the node itself plus every descendant. For example, a window with maxNodes - 1 leaves
    // gives exactly maxNodes.
    int k = 1;
    for (const auto& c : n.children) k += nodeCount(c);
    return k;
}

class Capture : public testing::Test {
protected:
    // Each test starts from an empty accessibility script on the virtual clock with accessibility
    // granted. Tests that deny the grant must set it again per case, as the unreadable-apps loop
    // does.
    void SetUp() override {
        AX::Script::reset();
        Clock::useVirtual();
        platform::Privacy::Script::set(platform::Privacy::accessibility, platform::Privacy::State::granted);
    }
    void TearDown() override {
        // Waits for background tasks before resetting, so a worker still walking cannot touch a
        // script or privacy state that has already been cleared.
        platform::Task::waitAll();
        AX::Script::reset();
        platform::Privacy::Script::reset();
    }
    AX::Script::LoadedTree load(const json& tree) {
        // Loads the JSON as the window tree of `pid`. On failure it records a failure and returns
        // an empty LoadedTree, so later `named.at` lookups throw instead of reading garbage.
        auto t = AX::Script::loadTree(pid, tree);
        EXPECT_TRUE(t);
        return t.value_or(AX::Script::LoadedTree{});
    }
    // The deadline is the current virtual uptime plus readBudget, the same budget the asynchronous
    // read uses.
    std::optional<Node> captureNow(Source source) { return capture(pid, source, Clock::uptime() + readBudget); }

    // Moves the virtual clock on by `step` only while the worker asking the app is parked on a
    // request's latency (not while one just woken is on its way out), so times stay exact.
    void stepWhileWorkerWaits(double step) {
        std::optional<std::thread::id> id;
        {
            // The lock is needed because the request hook writes the id from the worker thread
            // while this runs on the test thread.
            std::lock_guard<std::mutex> g(*workerMutex);
            id = *worker;
        }
        // If no worker has made a request yet, or the worker is running, this yields real time so
        // the worker makes progress and the virtual clock stays still. Advancing while the worker
        // is not parked would add time that no request consumed.
        if (id && Clock::isParked(*id)) Clock::advance(step);
        else std::this_thread::yield();
    }
    // The mutex and the id slot are shared_ptrs so the request hook owns copies and does not
    // depend on the fixture object's lifetime.
    std::shared_ptr<std::mutex> workerMutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::optional<std::thread::id>> worker = std::make_shared<std::optional<std::thread::id>>();
    void watchWorker() {
        AX::Script::onRequest([m = workerMutex, w = worker] {
            // Requests made from the main thread are ignored, so the recorded id is always the
            // background worker's and never the test thread's.
            if (platform::RunLoop::isMainThread()) return;
            std::lock_guard<std::mutex> g(*m);
            *w = std::this_thread::get_id();
        });
    }

    // Runs a read from the main loop, stepping the virtual clock while its worker waits on a request,
    // and answers what `done` was given and how many times.
    std::pair<std::optional<Turns>, int> readOnMain(Source source) {
        // The hook must be installed before read() so that the worker's first request is seen.
        watchWorker();
        // The callback captures these shared_ptrs by value, so it can write results wherever and
        // whenever it runs.
        auto calls = std::make_shared<int>(0);
        auto answer = std::make_shared<std::optional<Turns>>();
        // Starts true and is ANDed on every call, so a single call off the main thread leaves it
        // false.
        auto onMain = std::make_shared<bool>(true);
        read(pid, source, [=](std::optional<Turns> t) {
            ++*calls;
            *answer = std::move(t);
            *onMain = *onMain && platform::RunLoop::isMainThread();
        });
        // Real time bounds the loop in case the callback never comes, while the virtual clock
        // moves in 1 ms steps only while the worker waits.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (*calls == 0 && std::chrono::steady_clock::now() < limit) {
            stepWhileWorkerWaits(0.001);
            platform::RunLoop::main().drainPosted();
        }
        // Once the answer has arrived, the remaining tasks are joined and the main loop is drained
        // once more, so a second answer would show up in the call count.
        platform::Task::waitAll();
        platform::RunLoop::main().drainPosted();  // nothing further may arrive
        EXPECT_TRUE(*onMain);
        return {*answer, *calls};
    }
    // Every load, capture and read in this fixture targets this one process id.
    const pid_t pid = 5123;
};

// Each fixture window must give the same turns through the direct capture-and-thread path and
// through the asynchronous read, which must answer exactly once.
TEST_F(Capture, FixtureWindowsReadWithWhoSaidIt) {
    struct Case {
        const char* file;
        Source source;
        Turns want;
    };
    const Case cases[] = {
        {"messages-window.json", Source::messages, {them("Sure, see you at 5"), me("On my way"), them("Great")}},
        {"whatsapp-web.json", Source::whatsappWeb, {them("hey, you there?"), me("yes")}},
        {"slack-window.json", Source::slack, {them("can you review?"), me("on it"), me("done now")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Every case loads onto the same pid, so the previous case's tree is cleared first.
        AX::Script::reset();
        load(fixture(c.file));
        const auto root = captureNow(c.source);
        ASSERT_TRUE(root);
        EXPECT_EQ(thread(*root, c.source), c.want);
        EXPECT_EQ(readOnMain(c.source), std::make_pair(std::optional<Turns>(c.want), 1));
    }
}

TEST_F(Capture, NodesCarryTheAnswersAndASecureFieldsValueNever) {
    const auto t = load(fixture("messages-window.json"));
    const auto root = captureNow(Source::messages);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->role, "AXWindow");
    EXPECT_EQ(root->title, "Ana");
    // In the Messages fixture the window's third child is the entry view, holding the focused
    // draft and then a text field.
    const Node& entry = root->children[2];
    EXPECT_EQ(entry.identifier, "MessageEntryView");
    EXPECT_EQ(entry.frame, (std::vector<double>{1182, 0, 738, 60}));
    ASSERT_EQ(entry.children.size(), 2u);
    EXPECT_TRUE(entry.children[0].focused);
    EXPECT_EQ(entry.children[0].value, "my unsent draft");
    EXPECT_EQ(entry.children[1].role, "AXTextField");
    // The text field's value comes back empty, and the scan below shows that the fixture's secure
    // text appears nowhere in the captured tree.
    EXPECT_EQ(entry.children[1].value, "");
    std::multiset<std::string> values;
    int deepest = 0;
    collect(*root, 0, values, deepest);
    EXPECT_EQ(values.count("s3cret-pass"), 0u);
    // Exactly one element was focused, compared by identity.
    int focused = 0;
    // A std::function is used so the lambda can call itself recursively by reference.
    std::function<void(const Node&)> count = [&](const Node& n) {
        focused += n.focused;
        for (const auto& c : n.children) count(c);
    };
    count(*root);
    EXPECT_EQ(focused, 1);
    // Every element was given the 0.05 s time-out, the application too.
    EXPECT_DOUBLE_EQ(AX::Script::messagingTimeout(AX::applicationElement(pid)), requestTimeout);
    EXPECT_DOUBLE_EQ(AX::Script::messagingTimeout(t.named.at("balloon1")), requestTimeout);
}

TEST_F(Capture, PrunedChatListsAndSidebarsAreNeverVisitedOrCounted) {
    struct Case {
        const char* file;
        Source source;
        const char* list;
        std::function<void(json&)> reshape;
    };
    // Each pruned list is tried as it is in the fixture, and for two of them also with an extra
    // identifier or DOM id written onto the same node; pruning must hold in both forms.
    const Case cases[] = {
        {"messages-window.json", Source::messages, "chats", nullptr},
        {"messages-window.json", Source::messages, "chats",
         [](json& n) { n["identifier"] = "CKConversationListCollectionView"; }},
        {"whatsapp-web.json", Source::whatsappWeb, "side", nullptr},
        {"whatsapp-web.json", Source::whatsappWeb, "side", [](json& n) { n["domID"] = "side"; }},
        {"slack-window.json", Source::slack, "sidebar", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.list);
        AX::Script::reset();
        json tree = fixture(c.file);
        json* list = named(tree, c.list);
        ASSERT_TRUE(list);
        if (c.reshape) c.reshape(*list);
        // If the leaves were walked, the window would exceed maxNodes and capture would return
        // nothing, so a result at all shows they were skipped.
        addLeaves(*list, maxNodes + 100);  // far over the budget were they counted
        const auto t = load(tree);
        // Only the capture's own requests should be recorded.
        AX::clearCalls();
        const auto root = captureNow(c.source);
        ASSERT_TRUE(root);
        std::set<uint64_t> asked;
        for (const auto& call : AX::calls()) asked.insert(call.element);
        AX::AttributeValue children;
        // The list's children are read from the script after the set of asked elements was taken,
        // so this read does not add to that set.
        ASSERT_EQ(AX::copyAttributeValue(t.named.at(c.list), "AXChildren", children), AX::errSuccess);
        for (const auto& e : children.elements) ASSERT_EQ(asked.count(e.id), 0u);
        EXPECT_TRUE(asked.count(t.named.at(c.list).id));  // the list itself is read, its children not
        // The small node count shows the list's children were not counted toward the capture.
        EXPECT_LT(nodeCount(*root), 40);
        EXPECT_TRUE(thread(*root, c.source));
    }
    // The same list under another reader is walked like any element.
    AX::Script::reset();
    json tree = fixture("messages-window.json");
    // maxNodes leaves plus the rest of the window are over the budget, so under the Slack reader,
    // which does not prune this list, the capture is dropped as a whole.
    addLeaves(*named(tree, "chats"), maxNodes);
    load(tree);
    EXPECT_FALSE(captureNow(Source::slack));
}

TEST_F(Capture, AtMostFourThousandElementsAndAFailedOneStillCounts) {
    struct Case {
        const char* name;
        int leaves;
        bool oneFails;
        std::optional<int> kept;
    };
    const Case cases[] = {
        {"window and 3999 leaves", maxNodes - 1, false, maxNodes},
        {"a 4001st element", maxNodes, false, std::nullopt},
        {"3998 leaves and one that fails", maxNodes - 2, true, maxNodes - 1},
        {"3999 leaves and one that fails", maxNodes - 1, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AX::Script::reset();
        json tree = {{"role", "AXWindow"}};
        addLeaves(tree, c.leaves);
        if (c.oneFails) tree["children"].push_back({{"role", "AXGroup"}, {"name", "bad"}});
        const auto t = load(tree);
        if (c.oneFails) AX::Script::setMultipleFault(t.named.at("bad"), failing());
        const auto root = captureNow(Source::whatsappWeb);
        // Either the kept node count or nullopt when the budget dropped the whole tree.
        EXPECT_EQ(root ? std::optional<int>(nodeCount(*root)) : std::nullopt, c.kept);
    }
}

TEST_F(Capture, ChildrenAreReadOnlyToDepthSixty) {
    // A chain: the window at depth 0 and one element at each depth below it.
    for (const auto& [chain, deepestKept] : std::vector<std::pair<int, int>>{{60, 60}, {61, 61}, {62, 61}, {70, 61}}) {
        SCOPED_TRACE(chain);
        AX::Script::reset();
        json tree = {{"role", "AXGroup"}};
        // Built inside-out: each pass wraps the tree in a new parent. After `chain` passes the
        // innermost group sits at depth `chain`, with chain + 1 elements in all and the window at
        // depth 0.
        for (int d = chain - 1; d >= 0; --d) tree = {{"role", d == 0 ? "AXWindow" : "AXGroup"}, {"children", {tree}}};
        load(tree);
        AX::clearCalls();
        const auto root = captureNow(Source::messages);
        ASSERT_TRUE(root);
        std::multiset<std::string> values;
        int deepest = 0;
        collect(*root, 0, values, deepest);
        EXPECT_EQ(deepest, deepestKept);
        // For chains 62 and 70, the element at depth 61 is kept but its children are never asked
        // for. The request count therefore stops at 2 + 62, and the deeper links cost nothing.
        EXPECT_EQ(AX::calls().size(), size_t(2 + deepestKept + 1));  // two app reads, one per element kept
    }
}

TEST_F(Capture, TheDeadlineDropsAWalkAndALateCapture) {
    // Every request takes 0.007 s: two of the app, then one per element. The window pads the
    // Messages fixture (16 elements walked) with leaves at its end.
    struct Case {
        const char* name;
        int requests;
        bool captured;
        bool read;
    };
    const Case cases[] = {
        {"done before the deadline", 42, true, true},
        {"last element ends past the deadline", 43, true, false},
        {"an element starts past the deadline", 44, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json tree = fixture("messages-window.json");
        // Leaves make up the difference, so the total is exactly `requests`: 2 app requests, 16
        // fixture elements and the rest leaves.
        addLeaves(tree, c.requests - 2 - 16);
        // Each case runs twice, once as a direct capture and once through read. Both the tree and
        // the latency are set again each time, since reset clears the latency too.
        for (bool viaRead : {false, true}) {
            AX::Script::reset();
            load(tree);
            AX::Script::setLatency(pid, 0.007);
            if (!viaRead) {
                const double start = Clock::uptime();
                EXPECT_EQ(capture(pid, Source::messages, start + readBudget).has_value(), c.captured);
                if (c.captured) {
                    // Elapsed time must be exactly one latency per request, for example 42 × 0.007
                    // = 0.294 s. This shows no request was skipped, repeated or timed out.
                    EXPECT_NEAR(Clock::uptime() - start, c.requests * 0.007, 1e-9);
                }
            } else {
                const auto [turns, calls] = readOnMain(Source::messages);
                EXPECT_EQ(turns.has_value(), c.read);
                EXPECT_EQ(calls, 1);
            }
        }
    }
}

TEST_F(Capture, SlowFailingAndWronglyTypedElementsAreLeftOutAlone) {
    using Kind = AX::AttributeValue;
    struct Case {
        const char* name;
        std::function<void(const AX::Script::LoadedTree&)> script;
        Turns want;
    };
    const Turns all = {them("Sure, see you at 5"), me("On my way"), them("Great")};
    const Turns withoutFirst = {me("On my way"), them("Great")};
    const Case cases[] = {
        {"a hung row", [](auto& t) { AX::Script::setElementLatency(t.named.at("row1"), 30); }, withoutFirst},
        {"a row whose request fails",
         [](auto& t) { AX::Script::setMultipleFault(t.named.at("row1"), failing()); },
         withoutFirst},
        {"a row answering no list",
         [](auto& t) { AX::Script::setMultipleFault(t.named.at("row1"), noList()); },
         withoutFirst},
        {"a row answering ten values",
         [](auto& t) { AX::Script::setMultipleFault(t.named.at("row1"), keeping(10)); },
         withoutFirst},
        {"a hung date header", [](auto& t) {
             AX::AttributeValue v;
             AX::copyAttributeValue(t.named.at("transcript"), "AXChildren", v);
             // The transcript's first child is the date header. Losing it takes away no turn, so
             // all three turns remain.
             AX::Script::setElementLatency(v.elements[0], 30);
         }, all},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AX::Script::reset();
        const auto t = load(fixture("messages-window.json"));
        c.script(t);
        const double start = Clock::uptime();
        const auto root = captureNow(Source::messages);
        ASSERT_TRUE(root);
        // Even with one element hung, the whole capture takes no longer than one request time-out
        // on the virtual clock.
        EXPECT_LE(Clock::uptime() - start, requestTimeout + 1e-9);
        EXPECT_EQ(thread(*root, Source::messages), c.want);
    }

    // Answers of the wrong kind leave the field empty, nothing more.
    AX::Script::reset();
    const auto t = load(fixture("messages-window.json"));
    // Each scripted attribute below answers with a kind its reader does not expect. The text
    // position of the entry, the point size of a balloon, the text class list of the chat list,
    // the text children of the transcript and the element value of the draft must each come back
    // empty.
    AX::Script::setAttribute(t.named.at("entry"), "AXPosition", Kind::ofText("1182,0"));
    AX::Script::setAttribute(t.named.at("balloon1"), "AXSize", Kind::ofPoint(380, 40));
    AX::Script::setAttribute(t.named.at("chats"), "AXDOMClassList", Kind::ofText("side"));
    AX::Script::setAttribute(t.named.at("transcript"), "AXChildren", Kind::ofTexts({"row"}));
    AX::Script::setAttribute(t.named.at("draft"), "AXValue", Kind::ofElement(t.named.at("entry")));
    const auto root = captureNow(Source::messages);
    ASSERT_TRUE(root);
    EXPECT_FALSE(root->children[2].frame);
    EXPECT_TRUE(root->children[0].classes.empty());
    EXPECT_TRUE(root->children[1].children.empty());
    EXPECT_EQ(root->children[2].children[0].value, "");
    // The transcript's identifier is still read, so a bad attribute empties only that field and
    // leaves the element's other fields intact.
    EXPECT_EQ(root->children[1].identifier, "TranscriptCollectionView");
}

TEST_F(Capture, AppsThatCannotBeReadGiveNothing) {
    struct Case {
        const char* name;
        std::function<void(const AX::Script::LoadedTree&)> script;
    };
    const pid_t p = pid;
    const Case cases[] = {
        {"no focused window", [p](auto&) { AX::Script::setAttribute(AX::applicationElement(p), "AXFocusedWindow", std::nullopt); }},
        {"a window that is not an element",
         [p](auto&) { AX::Script::setAttribute(AX::applicationElement(p), "AXFocusedWindow", AX::AttributeValue::ofText("w")); }},
        {"a hung app", [p](auto&) { AX::Script::setLatency(p, 30); }},
        {"every element hung", [](auto& t) { AX::Script::setElementLatency(t.root, 30); }},
        {"the app quits mid-walk", [p](auto&) {
             AX::Script::setLatency(p, 0.007);
             // With 7 ms per request, the app quits 0.05 s in, which falls within the eighth
             // request of the walk.
             AX::Script::quitAt(p, Clock::monotonic() + 0.05);
         }},
        {"the process is not trusted",
         [](auto&) { platform::Privacy::Script::set(platform::Privacy::accessibility, platform::Privacy::State::denied); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AX::Script::reset();
        // The grant is set again each pass, since the last case denies it.
        platform::Privacy::Script::set(platform::Privacy::accessibility, platform::Privacy::State::granted);
        json tree = fixture("messages-window.json");
        const auto t = load(tree);
        c.script(t);
        const double start = Clock::uptime();
        const auto [turns, calls] = readOnMain(Source::messages);
        EXPECT_FALSE(turns);
        EXPECT_EQ(calls, 1);
        // Whether the app hangs, quits or refuses, the read answers once with nothing, within
        // readBudget plus one request time-out.
        EXPECT_LE(Clock::uptime() - start, readBudget + requestTimeout + 1e-6);
    }
    // Without the grant not a single request reaches the app, and no prompt is raised.
    AX::Script::reset();
    load(fixture("messages-window.json"));
    platform::Privacy::Script::set(platform::Privacy::accessibility, platform::Privacy::State::denied);
    AX::clearCalls();
    EXPECT_EQ(readOnMain(Source::messages).second, 1);
    // The call log stays empty, so denial is checked before any request is made.
    EXPECT_TRUE(AX::calls().empty());
}

TEST_F(Capture, WithNoFocusedElementNoNodeIsFocused) {
    const auto t = load(fixture("slack-window.json"));
    // Focusing the root and then clearing focus leaves the app in front with no focused element.
    AX::Script::focus(t.root);  // the app in front, then its focus gone
    AX::Script::clearFocus();
    const auto root = captureNow(Source::slack);
    ASSERT_TRUE(root);
    EXPECT_FALSE(pathToFocus(*root));
    EXPECT_FALSE(thread(*root, Source::slack));
}

TEST_F(Capture, AReadAnswersOnceOnTheMainLoopAfterItsCallerMovedOn) {
    load(fixture("whatsapp-web.json"));
    AX::Script::setLatency(pid, 0.01);
    watchWorker();
    auto calls = std::make_shared<int>(0);
    read(pid, Source::whatsappWeb, [calls](std::optional<Turns> t) {
        EXPECT_TRUE(platform::RunLoop::isMainThread());
        EXPECT_TRUE(t);
        ++*calls;
    });
    // The caller has moved on before the worker is done; it is never answered in its own stack.
    EXPECT_EQ(*calls, 0);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (platform::Task::running() > 0 && std::chrono::steady_clock::now() < limit) stepWhileWorkerWaits(0.01);
    platform::Task::waitAll();
    // The answer came (or comes now) as a job of the main loop, and only once.
    platform::RunLoop::main().drainPosted();
    // A second drain would deliver any further post, so the count of 1 shows a single answer.
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(*calls, 1);
}

}  // namespace
}  // namespace murmelo::ThreadContext
