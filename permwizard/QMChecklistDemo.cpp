// The checklist demo: on a test Mac only, the real wizard window over demo copies of the app's
// permissions, each row pressed on a timetable and granted a few seconds later by writing its id into
// a small file the demo's probes read, so the whole round trip shows without anyone at the Mac and
// without touching the system's privacy settings. The rows turn done through the wizard's own refresh.
#include "permwizard/QMChecklistDemo.h"

#include "permscreens/QMChecklistModel.h"
#include "permwizard/QMPermissionWizard.h"
#include "permissions/QMSurvivalCore.h"
#include "permissions/QMWizardStyle.h"

#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <iostream>

namespace murmelo {

namespace QMChecklistDemo {

std::string grantFile = defaultGrantFile;
std::vector<Step> plan;
double start = 0;

namespace {

using Json = nlohmann::ordered_json;

// Invalid UTF-8 is replaced rather than thrown on, so an odd model name still gives its line.
std::string dumped(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// One line on standard output; a failed write is ignored and does not silence the lines after it.
void writeLine(const std::string& line) {
    std::cout << line << "\n" << std::flush;
    std::cout.clear();
}

}  // namespace

std::string notTestMacLine(const std::string& hardwareModel) {
    return dumped(Json{{"refused", notTestMacRefusal}, {"hw_model", hardwareModel}});
}

std::string styleLine() { return dumped(Json{{"refused", styleRefusal}}); }

std::string startLine(const std::vector<std::string>& ids, const std::string& hardwareModel) {
    // The writer's own list form has no space after the comma; the line keeps ", " between ids.
    std::string list = "[";
    for (size_t i = 0; i < ids.size(); ++i) list += (i ? ", " : "") + dumped(Json(ids[i]));
    list += "]";
    return R"({"demo":"checklist","ids":)" + list + R"(,"hw_model":)" + dumped(Json(hardwareModel)) + "}";
}

std::string stepLine(double seconds) {
    // to_chars ignores the locale, which the application object sets from the environment: a decimal
    // comma would make the line something other than JSON.
    if (!std::isfinite(seconds)) seconds = 0;
    char buffer[400];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed, 2);
    const std::string number = error == std::errc() ? std::string(buffer, end) : std::string("0.00");
    return R"({"t":)" + number + "}";
}

std::string grantText(const std::vector<std::string>& ids, size_t k) {
    std::string text;
    for (size_t i = 0; i <= k && i < ids.size(); ++i) text += (i ? "\n" : "") + ids[i];
    return text;
}

bool lists(std::string_view text, std::string_view id) {
    if (id.empty()) return false;
    while (true) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line == id) return true;
        if (end == std::string_view::npos) return false;
        text.remove_prefix(end + 1);
    }
}

bool granted(const std::string& id) { return lists(platform::Files::read(grantFile).value_or(""), id); }

QMPermission demoCopy(const QMPermission& p) {
    const std::string id = p.id;
    return QMPermission(p.id, p.title, p.benefit, p.bullets, p.boundary, p.settingsURL, [id] { return granted(id); },
                        std::nullopt, std::nullopt, p.isOptional, p.costOfSkipping, p.rowsToTick, p.rowNote,
                        p.rowsAreAllRequired, std::nullopt, std::nullopt, false, false);
}

std::vector<double> times(size_t count) {
    std::vector<double> out;
    for (size_t k = 0; k < count; ++k) {
        out.push_back(firstAct + stride * double(k));
        out.push_back(firstAct + grantDelay + stride * double(k));
    }
    out.push_back(stride * double(count) + finalDelay);
    return out;
}

std::vector<Step> timetable(const std::vector<std::string>& ids) {
    const auto at = times(ids.size());
    std::vector<Step> steps;
    for (size_t k = 0; k < ids.size(); ++k) {
        const std::string id = ids[k];
        steps.push_back({at[2 * k], [id] { platform::NotificationCenter::defaultCenter().post(checklistActNotification, id); }});
        // Written whole through a temporary file and a rename, so a probe never reads half of it.
        const std::string text = grantText(ids, k);
        steps.push_back({at[2 * k + 1], [text] { (void)platform::Files::atomicWrite(grantFile, text, 0644); }});
    }
    steps.push_back({at.back(), [] { QMPermissionWizard::exitProcess(0); }});
    return steps;
}

void runStep(size_t i) {
    if (i >= plan.size()) return;
    writeLine(stepLine(platform::Clock::now() - start));
    if (plan[i].run) plan[i].run();
}

}  // namespace QMChecklistDemo

int QMPermissionWizard::runChecklistDemo(const std::vector<std::string>&) {
    using namespace QMChecklistDemo;
    const std::string model = QMSurvivalCore::hardwareModel();
    if (!QMSurvivalCore::isVirtualMachine(model)) {
        writeLine(notTestMacLine(model));
        return 9;
    }
    if (QMWizardStyles::current() != QMWizardStyle::checklist) {
        writeLine(styleLine());
        return 2;
    }
    // A file an earlier run left would make its permissions read granted before their steps.
    (void)platform::Files::remove(grantFile);

    std::vector<QMPermission> demo;
    std::vector<std::string> ids;
    for (const auto& p : configuredPermissions()) {
        demo.push_back(demoCopy(p));
        ids.push_back(p.id);
    }
    setConfigured(product(), std::move(demo));

    platform::Application::shared().setActivationPolicy(platform::ActivationPolicy::regular);
    present(true);

    start = platform::Clock::now();
    writeLine(startLine(ids, model));
    plan = timetable(ids);
    auto& loop = platform::RunLoop::main();
    for (size_t i = 0; i < plan.size(); ++i) loop.postAfter(plan[i].at, [i] { runStep(i); });
    // The final step ends the process; the loop comes back only when the exit hook lets it (tests).
    loop.run();
    return 0;
}

}  // namespace murmelo
