/*
 * Lists the stored transforms or runs one of them on command-line text: run loads the store, falls
 * back to the listing when "--list" appears anywhere or no argument follows the verb, finds the
 * transform by the exact id after the verb, takes the text after the first "--text", wires the
 * transform services and waits for TransformRunner::produce. The outcome kind picks one printed
 * line, and only an applied result returns 0.
 */
#include "app/probes/TransformProbe.h"

#include "app/Harness.h"
#include "app/ServiceWiring.h"
#include "polish/Polish.h"
#include "transforms/TransformRunner.h"
#include "transforms/TransformStore.h"

#include <algorithm>
#include <ostream>

namespace murmelo::TransformProbe {

namespace {

void list(const std::vector<Transform>& transforms, std::ostream& out) {
    out << "transforms on this machine:\n";
    for (const auto& t : transforms) {
        // A runnable transform shows its shortcut or "no hotkey"; a blocked one shows its reason,
        // or "BLOCKED: " alone when it gives none.
        const std::string key = t.isRunnable() ? (t.shortcutKey.empty() ? "no hotkey" : t.shortcutKey)
                                               : "BLOCKED: " + t.blockedReason().value_or("");
        out << "  " << t.id << "  [" << key << "]  " << t.name << "\n";
    }
    out << (Polish::isConfigured()
                ? "cloud engine: configured"
                : "cloud engine: NO KEY (every transform except Polish, which asks your AI plans, is inert)")
        << std::endl;
}

}  // namespace

int run(const std::vector<std::string>& arguments, size_t position, std::ostream& out) {
    const auto transforms = TransformStore::load();
    const bool listing = std::find(arguments.begin(), arguments.end(), "--list") != arguments.end();
    // "--list" wins even when an id is also given.
    if (listing || position + 1 >= arguments.size()) {
        list(transforms, out);
        return 0;
    }
    // The argument right after the verb is the id, whatever it looks like.
    const std::string& id = arguments[position + 1];
    // Ids are compared exactly; if two stored transforms share an id, the first one runs.
    const auto found = std::find_if(transforms.begin(), transforms.end(), [&](const Transform& t) { return t.id == id; });
    if (found == transforms.end()) {
        out << "no transform with id '" << id << "'. --transform --list shows what exists." << std::endl;
        return 2;
    }
    // The search covers every argument, so the first "--text" anywhere is used; a missing,
    // trailing or empty value is a usage error.
    const auto flag = std::find(arguments.begin(), arguments.end(), "--text");
    if (flag == arguments.end() || flag + 1 == arguments.end() || (flag + 1)->empty()) {
        out << "usage: --transform " << id << " --text \"the text to transform\"" << std::endl;
        return 2;
    }
    const std::string text = *(flag + 1);
    // Served polish's own-key fallback borrows the built-in Polish transform, as in the app.
    wireTransforms();
    // The transform and the text are copied into the closure, so produce works on values of its
    // own.
    const Transform transform = *found;
    const auto [outcome, produced] =
        blocking<TransformRunner::Produced>([transform, text] { return TransformRunner::produce(transform, text); });
    out << "transform: " << transform.name << " (" << transform.id << ")\n";
    out << "IN:  " << text << "\n";
    using K = TransformRunner::Outcome::Kind;
    switch (outcome.kind) {
        case K::applied: out << "OUT: " << produced.value_or("") << "\nACCEPTED" << std::endl; return 0;
        case K::notRunnable: out << "NOT RUNNABLE: " << outcome.line << std::endl; break;
        case K::seatsUnavailable: out << "POLISH: " << outcome.line << std::endl; break;
        case K::nothingSelected: out << "NOTHING SELECTED — unreachable here; text came from --text." << std::endl; break;
        case K::notConfigured:
            out << "NO CLOUD KEY — Style → Polish and rules → Punctuation engine. Nothing was sent." << std::endl;
            break;
        case K::refused:
            out << "REFUSED — no result, or the result failed this transform's acceptance test." << std::endl;
            break;
        case K::textChanged:
            out << "TEXT CHANGED: unreachable here; nothing is written from --transform." << std::endl;
            break;
    }
    // Every kind except applied breaks out of the switch to reach this status 1.
    return 1;
}

}  // namespace murmelo::TransformProbe
