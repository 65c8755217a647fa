// The "startup" command line and the module's self-test.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <iostream>

#include "core/LoginItemGate.h"
#include "core/Startup.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace murmelo {
namespace {

// The words after "startup" are used wherever it appears. Without it, the first two entries are
// skipped: {"/x", "startup", "app", "off"} gives {"app", "off"}, {"startup"} gives {}, and a
// two-entry list without "startup" gives {}.
std::vector<std::string> words(const std::vector<std::string>& arguments) {
    auto it = std::find(arguments.begin(), arguments.end(), "startup");
    if (it != arguments.end()) return {it + 1, arguments.end()};
    if (arguments.size() <= 2) return {};
    return {arguments.begin() + 2, arguments.end()};
}

std::string capitals(std::string s) {
    // Each char goes through unsigned char, because toupper is undefined for negative values other
    // than EOF.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Prints the app line, then the agent line, each with the state's word in capitals (for example
// NEEDSAPPROVAL), and then the after-restart sentence.
void printStatusBlock(const Startup::Report& r) {
    std::cout << Startup::Product::appSwitchTitle << ":   " << capitals(Startup::rawValue(r.app)) << ": " << r.appWhy
              << "\n";
    std::cout << Startup::Product::agentSwitchTitle << ": " << capitals(Startup::rawValue(r.agent)) << ": "
              << r.agentWhy << "\n";
    std::cout << Startup::afterARestart(r) << "\n";
}

std::string lowerName() {
    std::string s = Startup::Product::name;
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// Only the first two words are kept. arityOK is what rejects extras, and an empty list means
// status.
Startup::Command Startup::parseCLI(const std::vector<std::string>& arguments) {
    std::vector<std::string> w = words(arguments);
    if (w.empty()) return {"status", ""};
    if (w.size() == 1) return {w[0], ""};
    return {w[0], w[1]};
}

bool Startup::arityOK(const std::vector<std::string>& arguments) {
    std::vector<std::string> w = words(arguments);
    if (w.empty()) return true;
    // app and agent take one argument, and every other subcommand stands alone. For example, "on
    // --bogus" has limit 1 and size 2, so it is rejected.
    size_t limit = (w[0] == "app" || w[0] == "agent") ? 2 : 1;
    return w.size() <= limit;
}

bool Startup::onOffWord(std::string_view word) { return word == "on" || word == "off"; }

// The exit code is 2 for a usage error, 1 for a failed self-test, and 0 otherwise. The arity check
// comes before any action so that extra words never change a login item.
int Startup::runCLI(const std::vector<std::string>& arguments) {
    const Command c = parseCLI(arguments);
    if (!arityOK(arguments)) {
        std::cout << "Unexpected extra words after: startup " << c.what << (c.arg.empty() ? "" : " " + c.arg)
                  << "   Nothing was changed." << std::endl;
        return 2;
    }
    // A missing argument arrives as "", which is rejected along with anything other than the exact
    // "on" or "off".
    if ((c.what == "app" || c.what == "agent") && !onOffWord(c.arg)) {
        std::cout << "Say exactly: startup " << c.what << " on   or   startup " << c.what << " off   (got \"" << c.arg
                  << "\")" << std::endl;
        return 2;
    }
    if (c.what == "on" || c.what == "off") {
        const bool on = c.what == "on";
        // Both switches are sent. setAgent only returns its fixed sentence.
        std::cout << setApp(on) << "\n" << setAgent(on) << "\n";
        printStatusBlock(report());
    } else if (c.what == "app") {
        std::cout << setApp(c.arg == "on") << "\n";
        printStatusBlock(report());
    } else if (c.what == "agent") {
        std::cout << setAgent(c.arg == "on") << "\n";
        printStatusBlock(report());
    } else if (c.what == "repair") {
        std::cout << repairApp() << "\n";
        printStatusBlock(report());
    } else if (c.what == "selftest") {
        int failed = 0;
        selfTest([&](const std::string& name, bool passed) {
            std::cout << (passed ? "PASS " : "FAIL ") << name << "\n";
            if (!passed) ++failed;
        });
        if (failed == 0)
            std::cout << "\nPASS: startup reporting is honest\n";
        else
            std::cout << "\nFAIL: " << failed << "\n";
        std::cout.flush();
        return failed ? 1 : 0;
    } else {
        // Any other word, including "status" and unknown subcommands, prints the status without an
        // error.
        Report r = report();
        printStatusBlock(r);
        // The hint uses the product name in lowercase.
        if (r.app != State::on) std::cout << "Turn it on with: " << lowerName() << " startup on\n";
    }
    std::cout.flush();
    return 0;
}

// Each check goes to `report` with a name and a pass flag. Most checks use fixed inputs. A few
// read live state (appState, staleAgents, setApp from a copy that is not installed), and one
// writes and deletes a temporary file.
void Startup::selfTest(const std::function<void(const std::string&, bool)>& report) {
    report("needsApproval is its own state, never folded into off",
           stateFromRaw("needsApproval") == State::needsApproval);
    report("half switch: on and off are the only words", onOffWord("on") && onOffWord("off"));
    report("half switch decoy: a typo or a missing word is never read as on",
           !onOffWord("of") && !onOffWord("") && !onOffWord("ON "));
    report("cli arity control: startup on, startup app off, bare startup",
           arityOK({"x", "startup", "on"}) && arityOK({"x", "startup", "app", "off"}) && arityOK({"x", "startup"}));
    report("cli arity decoy: extra words never change login items",
           !arityOK({"x", "startup", "on", "--bogus"}) && !arityOK({"x", "startup", "app", "on", "extra"}));

    // With user id "BBBB", only that user's split file is chosen, not the index or another user's
    // file.
    report("a split v18 database reads only this user's file",
           databaseFiles({"BackgroundItems-v18.btm", "BackgroundItems-v18-AAAA.btm", "BackgroundItems-v18-BBBB.btm"},
                         "BBBB") == std::vector<std::string>{"BackgroundItems-v18-BBBB.btm"});
    report("a split database with no file for this user reads only the index",
           databaseFiles({"BackgroundItems-v18.btm", "BackgroundItems-v18-AAAA.btm"}, "BBBB") ==
               std::vector<std::string>{"BackgroundItems-v18.btm"});
    // v16 beats v9 because the versions compare as numbers, and "v18backup" is skipped because its
    // number is not followed by . or -.
    report("versions compare as numbers and must end at . or -",
           newestDatabaseFiles({"BackgroundItems-v9.btm", "BackgroundItems-v16.btm", "BackgroundItems-v18backup.btm"}) ==
               std::vector<std::string>{"BackgroundItems-v16.btm"});

    report("dangling is its own state, which a bool cannot carry", stateFromRaw("dangling") == State::dangling);
    report("a new build re-registers an enabled login item once", shouldHeal(true, false, "167", "173"));
    report("a dangling path is healed even when this build already healed", shouldHeal(true, true, "173", "173"));
    report("decoy: the same build never re-registers on every launch", !shouldHeal(true, false, "173", "173"));
    // A switched-off item stays off whether it is dangling or has an old build recorded.
    report("decoy: an item a person switched off or left pending is never switched back on",
           !shouldHeal(false, false, std::nullopt, "173") && !shouldHeal(false, true, "167", "173"));

    // The space is there to exercise percent-decoding. The expected values show that %20 becomes a
    // space and the trailing slash is dropped.
    const std::string installed = "/Applications/My App.app";
    {
        std::vector<nlohmann::json> objects = {"file:///Users/x/My%20Builds/build.noindex/My%20App.app/"};
        auto missing = [](const std::string&) { return false; };
        report("a record pointing at a missing build copy is caught, space in the path and all",
               registrationPaths(objects, installed) ==
                       std::vector<std::string>{"/Users/x/My Builds/build.noindex/My App.app"} &&
                   danglingPath(objects, installed, missing) == "/Users/x/My Builds/build.noindex/My App.app");
    }
    {
        std::vector<nlohmann::json> objects = {"file:///Applications/My%20App.app/"};
        auto present = [](const std::string&) { return true; };
        report("a record whose path exists is not dangling",
               registrationPaths(objects, installed).size() == 1 && !danglingPath(objects, installed, present));
    }
    report("a different app with a similar name is not this app's record",
           registrationPaths({nlohmann::json("file:///Applications/My%20Other%20App.app/")}, installed).empty());

    {
        // The temporary name carries the pid so that runs in parallel do not share a file. Mode
        // 0000 makes the read refuse, except for the superuser, which the else branch allows.
        const std::string denied =
            platform::Paths::join(platform::Paths::temporaryDirectory(), "startup-btm-denied-" + std::to_string(::getpid()));
        platform::Files::remove(denied);
        platform::Files::atomicWrite(denied, "", 0000);
        platform::Files::setMode(denied, 0000);
        auto read = platform::MacFiles::readContents(denied);
        bool ok;
        if (auto* err = std::get_if<platform::MacFiles::Error>(&read))
            ok = denialText(*err, denied).has_value();
        else
            ok = ::geteuid() == 0;  // the superuser reads it anyway
        report("a read macOS refuses is recognized as a denial", ok);

        auto missing = platform::MacFiles::readContents(denied + "-missing");
        auto* err = std::get_if<platform::MacFiles::Error>(&missing);
        // The error for a missing file must not come back as denial text.
        report("a missing file is not mistaken for a denial", err && !denialText(*err, denied + "-missing"));
        platform::Files::remove(denied);
    }

    report("a never-registered app counts as unregistered whether macOS says notFound or notRegistered",
           isNeverRegistered(LoginItemGate::notFound) && isNeverRegistered(LoginItemGate::notRegistered));
    report("an enabled or approval-pending item is never re-offered",
           !isNeverRegistered(LoginItemGate::enabled) && !isNeverRegistered(LoginItemGate::requiresApproval));
    report("a bundle-less build reports unavailable, not a confident off",
           inAppBundle() || appState().first == State::unavailable);
    // Compares both the State and the reason sentence from two reads.
    report("reading twice with no change between gives the same answer", appState() == appState());
    {
        bool ok = true;
        // setApp(true) runs only in a copy that is not installed, where the path guard refuses
        // before the gate is asked. An installed run passes without trying.
        if (bundlePath() != Product::installedPath) {
            const std::string sentence = setApp(true);
            ok = sentence.rfind("This copy is running from ", 0) == 0 ||
                 sentence == "Only the installed app can start at login.";
        }
        report("registering is refused from anywhere but the installed app", ok);
    }
    report("a path that certainly does not exist is seen as missing",
           !platform::MacFiles::exists("/Applications/Murmelo.app-not-a-real-bundle"));
    {
        bool ok = true;
        for (const std::string& label : staleAgents())
            ok = ok && std::find(Product::retiredAgentLabels.begin(), Product::retiredAgentLabels.end(), label) !=
                           Product::retiredAgentLabels.end();
        report("the retired-agent list matches what is actually on disk", ok);
    }
    // Without a program path, "startup" is still found by searching, and the words after it are
    // used.
    report("a re-based array still resolves its subcommand", parseCLI({"startup", "on"}).what == "on");
    report("the documented full-argv shape resolves the same subcommand",
           parseCLI({"/Applications/X.app/Contents/MacOS/x", "startup", "on"}).what == "on");
    report("the subcommand's own argument travels with it, in both shapes",
           parseCLI({"startup", "app", "off"}).arg == "off" && parseCLI({"/x", "startup", "agent", "off"}).arg == "off");
    // An empty argument list also resolves to status.
    report("a bare invocation still reports status rather than acting",
           parseCLI({"/x", "startup"}).what == "status" && parseCLI({"startup"}).what == "status" &&
               parseCLI({}).what == "status");
}

}  // namespace murmelo
