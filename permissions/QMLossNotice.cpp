/*
 * Tracks permission losses in two sets: lostIDs, a mark that lasts for this process only, and the
 * stored surfaced set that bounds each episode. surface adds to both, using toNotify's set
 * difference, so a repeated loss only re-marks and posts nothing. clear removes held ids from
 * both, using afterRecovery and an intersection, and withdraws the delivered notice once no mark
 * remains. post and installClickHandlerIfNone do nothing outside an app bundle. A click reaches
 * handle, which moves to the main run loop before calling presentWizard. The selftest overloads
 * exercise the pure set helpers, and resetForTests clears the process-wide state between runs.
 */
#include "permissions/QMLossNotice.h"

#include "permissions/QMWizardConfiguration.h"
#include "permissions/QMStoredStringSet.h"
#include "platform/Bundle.h"
#include "platform/Defaults.h"
#include "platform/RunLoop.h"

#include <algorithm>
#include <iostream>
#include <iterator>

namespace murmelo {
namespace {

using Centre = platform::UserNotifications;

// Process-wide switch read by toNotify; only Seams::ignoreSurfaced and resetForTests change it, so
// it stays false unless a test sets it.
bool& surfacedIgnored() {
    static bool on = false;
    return on;
}

// std::set iterates in order, so the result is sorted and comma-separated; e.g. {"screen",
// "accessibility"} gives "accessibility,screen", and an empty set gives an empty string.
std::string joinedSorted(const std::set<std::string>& ids) {
    std::string out;
    for (const auto& id : ids) out += (out.empty() ? "" : ",") + id;
    return out;
}

// Every notice uses the one fixed identifier, which lets clear withdraw delivered notices by that
// identifier alone; the ids travel in userInfo under userInfoKey.
void deliver(const std::string& title, const std::string& body, const std::vector<std::string>& ids) {
    Centre::Request request;
    request.identifier = QMLossNotice::requestID;
    request.title = title;
    request.body = body;
    request.userInfo = {{QMLossNotice::userInfoKey, ids}};
    Centre::current().add(request);
}

}  // namespace

// Called with the whole lostIDs set whenever surface runs with a non-empty list or clear removes a
// mark; unset or empty, nobody is told.
std::optional<std::function<void(const std::set<std::string>&)>> QMLossNotice::onLossMarkChanged;
// Connected by the wizard when it is configured: the model has no window of its own to open.
std::optional<std::function<void(bool)>> QMLossNotice::presentWizard;

// The slug is part of the key, so each product keeps its own episode record in storage.
std::string QMLossNotice::surfacedKey() { return "QMPermissionWizard.lossSurfaced." + QMWizardConfiguration::product().slug; }

// Read from storage on every call, so surface and clear see what an earlier process wrote.
std::set<std::string> QMLossNotice::surfaced() { return QMStoredStringSet::read(surfacedKey()); }

void QMLossNotice::setSurfaced(const std::set<std::string>& ids) { QMStoredStringSet::write(surfacedKey(), ids); }

// A function-local static: the marks start empty in each process and, unlike surfaced, are never
// stored.
std::set<std::string>& QMLossNotice::lostIDs() {
    static std::set<std::string> ids;
    return ids;
}

// Lost minus surfaced, both sorted as std::set requires; e.g. lost {accessibility, screen} with
// surfaced {accessibility} yields {screen}. With the seam on, everything lost is returned.
std::set<std::string> QMLossNotice::toNotify(const std::set<std::string>& lost, const std::set<std::string>& surfaced) {
    if (surfacedIgnored()) return lost;
    std::set<std::string> out;
    std::set_difference(lost.begin(), lost.end(), surfaced.begin(), surfaced.end(), std::inserter(out, out.end()));
    return out;
}

// Drops every held id from surfaced, which ends those episodes so a later loss of them notifies
// again; ids still lost stay surfaced.
std::set<std::string> QMLossNotice::afterRecovery(const std::set<std::string>& surfaced,
                                                  const std::set<std::string>& held) {
    std::set<std::string> out;
    std::set_difference(surfaced.begin(), surfaced.end(), held.begin(), held.end(), std::inserter(out, out.end()));
    return out;
}

// Keeps the order of outstanding. An id counts as lost when it was granted last run, or when the
// identity changed and it is not optional; e.g. outstanding {screen, microphone}, optional
// {microphone}, nothing prior, identity changed gives {screen}.
std::vector<std::string> QMLossNotice::quietLossIDs(const std::vector<std::string>& outstanding,
                                                    const std::set<std::string>& optional,
                                                    const std::set<std::string>& priorGranted, bool identityChanged) {
    std::vector<std::string> out;
    for (const auto& id : outstanding)
        if (priorGranted.count(id) || (identityChanged && !optional.count(id))) out.push_back(id);
    return out;
}

void QMLossNotice::Seams::ignoreSurfaced(bool on) { surfacedIgnored() = on; }

// Calls only the pure helpers, so neither storage nor the notification centre is touched; with
// Seams::ignoreSurfaced on, the second and third checks report failure.
void QMLossNotice::selftest(const Check& check) {
    using Ids = std::set<std::string>;
    using List = std::vector<std::string>;
    check("loss notice: a new loss is notified once (control)", toNotify({"accessibility"}, {}) == Ids{"accessibility"});
    check("loss notice: the same loss again in one episode is not notified twice (decoy)",
          toNotify({"accessibility"}, {"accessibility"}).empty());
    check("loss notice: a second permission lost later gets its own notice",
          toNotify({"accessibility", "screen"}, {"accessibility"}) == Ids{"screen"});
    check("loss notice: recovery ends the episode, so a later loss notifies again",
          afterRecovery({"accessibility"}, {"accessibility"}).empty());
    check("loss notice: a permission still lost stays surfaced (decoy)",
          afterRecovery({"accessibility"}, {"screen"}) == Ids{"accessibility"});
    check("quiet loss: a permission held last run that reads off is a loss (control)",
          quietLossIDs({"screen"}, {}, {"screen"}, false) == List{"screen"});
    check("quiet loss: an optional permission never granted is setup, not a loss (decoy: Hollomir 222, Nov 23)",
          quietLossIDs({"screen", "microphone", "calendar"}, {"microphone", "calendar"}, {"screen"}, false) ==
              List{"screen"});
    check("quiet loss: a required permission never held is setup too, on the same identity (decoy)",
          quietLossIDs({"screen"}, {}, {}, false).empty());
    check("quiet loss: another identity loses every required permission, never an optional one",
          quietLossIDs({"screen", "microphone"}, {"microphone"}, {}, true) == List{"screen"});
}

// Every check runs even after a failure; ok stays true only if all pass, and output is flushed
// before the result is returned.
bool QMLossNotice::selftest() {
    bool ok = true;
    selftest([&](const std::string& name, bool passed) {
        std::cout << (passed ? "PASS " : "FAIL ") << name << "\n";
        ok = ok && passed;
    });
    std::cout.flush();
    return ok;
}

// Only the last path component is tested; e.g. "/Applications/X.app" passes, while a name of just
// ".app" has its dot at 0 and fails. A non-empty bundle identifier is required as well.
bool QMLossNotice::isBundledApp() {
    const std::string path = platform::Bundle::bundlePath();
    const auto slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    // A name that is only ".app" has no extension, as the system reads it.
    const bool appExtension = dot != std::string::npos && dot > 0 && name.substr(dot + 1) == "app";
    const auto identifier = platform::Bundle::info("CFBundleIdentifier");
    return appExtension && identifier && !identifier->empty();
}

void QMLossNotice::post(const std::string& title, const std::string& body, const std::set<std::string>& ids) {
    if (!isBundledApp()) return;
    // Copied into a vector so the lambdas own their data after the caller's set is gone.
    const std::vector<std::string> sorted(ids.begin(), ids.end());
    Centre::current().getNotificationSettings([title, body, sorted](Centre::Settings settings) {
        switch (settings.authorizationStatus) {
            case Centre::AuthorizationStatus::denied: return;
            // Undecided: asks for alert and provisional authorization, then delivers whatever the
            // answer, since the bool is not read.
            case Centre::AuthorizationStatus::notDetermined:
                Centre::current().requestAuthorization(Centre::alert | Centre::provisional,
                                                       [title, body, sorted](bool) { deliver(title, body, sorted); });
                return;
            // Every status other than denied and not-determined delivers at once.
            default: deliver(title, body, sorted);
        }
    });
}

void QMLossNotice::installClickHandlerIfNone() {
    if (!isBundledApp()) return;
    auto& centre = Centre::current();
    // An existing delegate is left in place; the shared ClickHandler is installed only when there
    // is none.
    if (centre.delegate() == nullptr) centre.setDelegate(&ClickHandler::shared());
}

bool QMLossNotice::handle(const platform::UserNotifications::Response& response) {
    // Responses to other notices return false, leaving them to the caller.
    if (response.request.identifier != requestID) return false;
    // Responses arrive on the centre's thread, so the wizard is opened from the main run loop; an
    // unset or empty presentWizard opens nothing.
    platform::RunLoop::main().post([] {
        if (presentWizard && *presentWizard) (*presentWizard)(true);
    });
    return true;
}

void QMLossNotice::surface(const std::vector<std::string>& ids) {
    if (ids.empty()) return;
    const std::set<std::string> given(ids.begin(), ids.end());
    lostIDs().insert(given.begin(), given.end());
    // Fires with the full mark set even when every given id was already marked.
    if (onLossMarkChanged && *onLossMarkChanged) (*onLossMarkChanged)(lostIDs());
    // e.g. given {accessibility, screen} with {accessibility} already surfaced, fresh is {screen},
    // and only screen is named in the notice.
    const std::set<std::string> fresh = toNotify(given, surfaced());
    if (fresh.empty()) {
        QMWizardConfiguration::emitDecision("wizard: loss of " + joinedSorted(given) +
                                         " already surfaced this episode; mark only");
        return;
    }
    // Storage is written before posting, so a second surface of the same ids finds them surfaced
    // even while delivery is pending.
    std::set<std::string> all = surfaced();
    all.insert(fresh.begin(), fresh.end());
    setSurfaced(all);
    QMWizardConfiguration::emitDecision("wizard: surfacing loss of " + joinedSorted(fresh) + " (mark and notice)");
    std::string titles;
    // Titles are joined with " and " in the order permissionTitles returns them.
    for (const auto& t : QMWizardConfiguration::permissionTitles(fresh)) titles += (titles.empty() ? "" : " and ") + t;
    post(QMWizardConfiguration::product().name + " lost " + titles, "Click to turn it back on.", fresh);
}

void QMLossNotice::clear(const std::set<std::string>& heldIDs) {
    const std::set<std::string> before = surfaced();
    const std::set<std::string> after = afterRecovery(before, heldIDs);
    // Storage is written only when recovery removed something.
    if (after != before) setSurfaced(after);
    std::set<std::string> back;
    // back holds the held ids that were marked lost; e.g. held {screen, camera} with marks
    // {screen} gives {screen}.
    std::set_intersection(heldIDs.begin(), heldIDs.end(), lostIDs().begin(), lostIDs().end(),
                          std::inserter(back, back.end()));
    // Nothing marked came back: no hook and no withdrawal, though the surfaced record may already
    // have shrunk.
    if (back.empty()) return;
    for (const auto& id : back) lostIDs().erase(id);
    if (onLossMarkChanged && *onLossMarkChanged) (*onLossMarkChanged)(lostIDs());
    // The delivered notice is withdrawn only when the last mark clears; while any mark remains it
    // stays.
    if (lostIDs().empty() && isBundledApp()) Centre::current().removeDeliveredNotifications({requestID});
}

// One static instance, so the pointer given to setDelegate stays valid for the life of the
// process.
QMLossNotice::ClickHandler& QMLossNotice::ClickHandler::shared() {
    static ClickHandler handler;
    return handler;
}

void QMLossNotice::ClickHandler::didReceive(const platform::UserNotifications::Response& response,
                                            std::function<void()> completion) {
    // The completion runs whether or not the response was for the loss notice.
    handle(response);
    if (completion) completion();
}

void QMLossNotice::ClickHandler::willPresent(const platform::UserNotifications::Request&,
                                             std::function<void(unsigned)> completion) {
    // Every notice, not only the loss notice, may show as a banner and in the list while the app
    // is in front.
    if (completion) completion(Centre::banner | Centre::list);
}

// Clears only in-process state; the stored surfaced set is left as it was.
void QMLossNotice::resetForTests() {
    surfacedIgnored() = false;
    lostIDs().clear();
    onLossMarkChanged.reset();
    presentWizard.reset();
}

}  // namespace murmelo
