/*
 * Records where one dictation happens: the front app's process and bundle id and, for a browser,
 * the host of the page in front. The host is read on a detached task through the accessibility
 * tree. make builds the shared place and starts that read only for a process with a browser
 * bundle. The task stores the lower-cased host and marks the place done under lock_. Callers wait
 * with settle, then ask level, key or name, which prefer the host and fall back to the bundle.
 */
#include "polish/PolishHere.h"

#include "delivery/TypeAssistApps.h"
#include "delivery/TypeAssistField.h"
#include "format/AppRules.h"
#include "format/UnicodeText.h"
#include "platform/AXTree.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/Task.h"
#include "platform/URLHost.h"
#include "platform/Workspace.h"
#include "polish/PolishPlanRules.h"

#include <algorithm>

namespace murmelo {

namespace ut = unicode_text;
namespace AX = platform::AX;
using platform::Clock;

namespace {

// Page-host reads run side by side (key-down's and key-up's place may read at once), each on a task of
// its own rather than behind one serial worker, so a hung browser never queues the next read.
void onHostQueue(std::function<void()> job) { platform::Task::detached(std::move(job)); }

}  // namespace

// Default cleanup: removes the suite's persistent domain, then deletes the file that held it.
std::function<void(const std::string&)> PolishHere::discardScratch = [](const std::string& suite) {
    platform::Defaults::removePersistentDomain(suite);
    platform::Files::remove(platform::Defaults::filePath(suite));
};

// Built once, on the first call: the typing-assistance browser set without skellan, plus eight
// more ids. The set drops any id that is already present.
const std::set<std::string>& PolishHere::browsers() {
    static const std::set<std::string> set = [] {
        std::set<std::string> s = TypeAssistApps::browsers();
        s.erase(TypeAssistApps::skellan);
        for (const char* id : {"com.norvane.vassickbrowser", "org.mozilla.firefox", "com.vivaldi.Vivaldi",
                               "com.operasoftware.Opera", "com.google.Chrome.beta", "com.google.Chrome.canary",
                               "com.apple.SafariTechnologyPreview", "company.thebrowser.dia"})
            s.insert(id);
        return s;
    }();
    return set;
}

PolishHere::PolishHere(std::optional<pid_t> pid, std::optional<std::string> bundle)
    : pid(pid), bundle(std::move(bundle)) {}

std::shared_ptr<PolishHere> PolishHere::make(std::optional<pid_t> pid, std::optional<std::string> bundle,
                                             std::optional<std::string> known, Reader read) {
    auto place = std::make_shared<PolishHere>(pid, std::move(bundle));
    // With no reader given, the accessibility read is used, and again() hands read_ on so a test
    // reader stays in force. A place that starts no read keeps done_ at its initial true.
    place->read_ = read ? std::move(read) : Reader(&PolishHere::readHost);
    // A native app, or no process at all, never has a host, whatever was carried over.
    if (place->pid && readsHost(place->bundle)) place->startRead(std::move(known));
    return place;
}

// Sets the carried host and clears done_ before the task exists. This way done() can't report an
// earlier read, and the known host stays visible while the new read runs.
void PolishHere::startRead(std::optional<std::string> known) {
    {
        std::lock_guard<std::mutex> g(lock_);
        host_ = std::move(known);
        done_ = false;
    }
    // The task holds the place weakly and takes its own copies of the reader and the pid, so it
    // never keeps a dropped place alive. The pid is always set here, because make only calls this
    // with a process.
    std::weak_ptr<PolishHere> weak = weak_from_this();
    onHostQueue([weak, reader = read_, id = *pid] {
        // The deadline counts from when the task starts running, not from when the place was made.
        const double deadline = Clock::monotonic() + readFor;
        std::optional<std::string> found = reader(id, deadline);
        // A read that outlived its place has nobody to tell.
        auto self = weak.lock();
        if (!self) return;
        std::lock_guard<std::mutex> g(self->lock_);
        // A missing or empty answer leaves the carried host in place, and done_ is set either way.
        if (found && !found->empty()) self->host_ = ut::lower(*found);
        self->done_ = true;
    });
}

std::shared_ptr<PolishHere> PolishHere::begin(Reader read) {
    const auto front = platform::Workspace::frontmostApplication();
    if (!front) return make(std::nullopt, std::nullopt, std::nullopt, std::move(read));
    return make(front->pid, front->bundleIdentifier, std::nullopt, std::move(read));
}

std::shared_ptr<PolishHere> PolishHere::again() const {
    const auto front = platform::Workspace::frontmostApplication();
    if (!front) return make(std::nullopt, std::nullopt, std::nullopt, read_);
    std::optional<std::string> carried;
    // The host is carried over only to the same process. Whatever has been read so far is taken,
    // even if that read has not finished.
    if (pid && *pid == front->pid) carried = host();
    return make(front->pid, front->bundleIdentifier, std::move(carried), read_);
}

std::optional<std::string> PolishHere::host() const {
    std::lock_guard<std::mutex> g(lock_);
    return host_;
}

bool PolishHere::done() const {
    std::lock_guard<std::mutex> g(lock_);
    return done_;
}

// Polls done() every pollEvery seconds until the deadline. With a host already known the wait is
// halved, so waitFor 0.3 becomes 0.15 s. It returns without stopping the read.
void PolishHere::settle(double seconds) const {
    const double start = Clock::monotonic();
    const double wait = host() ? seconds / 2 : seconds;
    const double deadline = start + wait;
    for (;;) {
        if (done()) return;
        const double now = Clock::monotonic();
        if (now >= deadline) return;
        Clock::sleep(std::min(pollEvery, deadline - now));
    }
}

PolishLevel PolishHere::level(const PolishPlan& plan) const { return PolishPlanRules::level(plan, bundle, host()); }

// The landing app counts only when it differs, ignoring case, from this place's bundle. Then the
// lighter of the two levels wins, with the landing app judged by its bundle alone and no host.
PolishLevel PolishHere::level(const PolishPlan& plan, const std::optional<std::string>& landingIn) const {
    const PolishLevel here = level(plan);
    if (!landingIn) return here;
    if (bundle && ut::lower(*landingIn) == ut::lower(*bundle)) return here;
    return lighter(here, PolishPlanRules::level(plan, landingIn, std::nullopt));
}

std::optional<std::string> PolishHere::key() const {
    if (auto h = host()) return h;
    if (bundle) return ut::lower(*bundle);
    return std::nullopt;
}

std::string PolishHere::name() const {
    if (auto h = host()) return *h;
    if (bundle) return AppRules::displayName(*bundle);
    return "this app";
}

// Compares lower-cased ids one by one, because the set's own ordering is case-sensitive.
bool PolishHere::readsHost(const std::optional<std::string>& bundle) {
    if (!bundle) return false;
    const std::string id = ut::lower(*bundle);
    const auto& all = browsers();
    return std::any_of(all.begin(), all.end(), [&](const std::string& b) { return ut::lower(b) == id; });
}

// Each attempt tries the focused field's web host first, then the host of the focused window's
// document URL, and both requests time out after axTimeout. Without accessibility trust it returns
// nothing at once.
std::optional<std::string> PolishHere::readHost(pid_t pid, double deadline) {
    if (!AX::isProcessTrusted()) return std::nullopt;
    const AX::Element app = AX::applicationElement(pid);
    AX::setMessagingTimeout(app, axTimeout);
    // Chromium-based browsers expose their page tree only once asked to.
    AX::setManualAccessibility(pid, true);
    for (;;) {
        if (auto focused = TypeAssistField::focused(pid))
            if (auto host = TypeAssistField::webHost(*focused, deadline)) return host;
        AX::AttributeValue window;
        if (AX::copyAttributeValue(app, "AXFocusedWindow", window) == AX::errSuccess &&
            window.kind == AX::AttributeValue::Kind::element) {
            AX::setMessagingTimeout(window.element, axTimeout);
            AX::AttributeValue document;
            if (AX::copyAttributeValue(window.element, "AXDocument", document) == AX::errSuccess &&
                document.kind == AX::AttributeValue::Kind::text)
                if (auto host = platform::urlHost(document.text)) return ut::lower(*host);
        }
        // The first attempt always runs; an attempt that ends past the deadline is the last.
        if (Clock::monotonic() >= deadline) return std::nullopt;
        Clock::sleep(tryEvery);
    }
}

}  // namespace murmelo
