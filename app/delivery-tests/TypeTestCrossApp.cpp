/*
 * Types the cross-app texts into TextEdit through the system-wide key stream and reads them back
 * over Accessibility. runCrossApp needs the Accessibility grant, writes an empty document under
 * /tmp named by this process id, opens it in TextEdit with activation and waits for TextEdit to be
 * frontmost. Each text is then cleared, typed with no target process, awaited by character count
 * and compared exactly, and a negative control follows. Afterwards TextEdit is terminated, the
 * document removed and the application that was front before is activated again; focusedOf,
 * focusedText and setFocusedText bound every Accessibility message by the same 2 s timeout.
 */
#include "app/delivery-tests/TypeTest.h"

#include "app/Harness.h"
#include "app/delivery-tests/DeliveryWindow.h"
#include "delivery/Injector.h"
#include "platform/AXTree.h"
#include "platform/Application.h"
#include "platform/DocumentApps.h"
#include "platform/Files.h"
#include "platform/FocusedField.h"
#include "platform/RunningApps.h"
#include "platform/Workspace.h"

#include <unicode/unistr.h>
#include <unistd.h>

#include <iostream>
#include <memory>

namespace murmelo {

namespace {
constexpr double fieldTimeout = 2.0;
constexpr const char* unreadable = "<unreadable>";

// None when the focused-element query fails or its value is not an element; the timeout is set on
// the application before the query and on the element before it is returned.
std::optional<platform::AX::Element> focusedOf(pid_t pid) {
    const auto app = platform::AX::applicationElement(pid);
    platform::AX::setMessagingTimeout(app, fieldTimeout);
    platform::AX::AttributeValue v;
    if (platform::AX::copyAttributeValue(app, "AXFocusedUIElement", v) != platform::AX::errSuccess ||
        v.kind != platform::AX::AttributeValue::Kind::element)
        return std::nullopt;
    platform::AX::setMessagingTimeout(v.element, fieldTimeout);
    return v.element;
}

// False when there is no frontmost application or it has no bundle identifier.
bool frontIs(const char* bundleID) {
    const auto front = platform::Workspace::frontmostApplication();
    return front && front->bundleIdentifier == std::optional<std::string>(bundleID);
}
}  // namespace

const std::vector<std::string>& TypeTest::crossAppTexts() {
    // The first in-process case plus a mix of accents, a dash, an emoji and symbols.
    static const std::vector<std::string> texts = {cases().front(), "caf\u00e9 na\u00efve \u2014 \U0001F3AF Section 382 \u00b7 25%"};
    return texts;
}

// The process id in the name keeps simultaneous runs from sharing one document.
std::string TypeTest::crossAppDocument() { return "/tmp/murmelo-crossapp-" + std::to_string(::getpid()) + ".txt"; }

std::optional<std::string> TypeTest::focusedText(pid_t pid) {
    const auto element = focusedOf(pid);
    if (!element) return std::nullopt;
    return platform::AX::value(*element, fieldTimeout);
}

void TypeTest::setFocusedText(pid_t pid, const std::string& text) {
    if (const auto element = focusedOf(pid)) {
        // The field takes UTF-16 code units, so the UTF-8 text is converted and its length given
        // in units.
        const auto units = icu::UnicodeString::fromUTF8(text);
        platform::AX::setValue(*element, std::u16string(units.getBuffer(), static_cast<size_t>(units.length())),
                               fieldTimeout);
    }
}

bool TypeTest::runCrossApp() {
    platform::Application::shared().setActivationPolicy(platform::ActivationPolicy::accessory);
    // Without the grant the run returns false, so the verb exits with 1 even though nothing was
    // tested.
    if (!platform::AX::isProcessTrusted()) {
        std::cout << "NOT MEASURED crossapp: this process has no Accessibility grant, so it cannot\n"
                  << "  post events to another app. Nothing was tested." << std::endl;
        return false;
    }
    // Remembered before TextEdit takes the front so it can be activated again at the end.
    const auto before = platform::Workspace::frontmostApplication();
    const std::string document = crossAppDocument();
    platform::Files::atomicWrite(document, "", 0600);  // a document that cannot be made: the run goes on
    // The open callback ignores its result, so the first wait ends once any answer arrives,
    // success or error.
    auto opened = std::make_shared<TimingBox>();
    platform::RunningApps::OpenConfiguration config;
    config.activates = true;
    platform::DocumentApps::open({document}, "/System/Applications/TextEdit.app", config,
                                 [opened](std::optional<std::string>) { opened->noteResult(); });
    pump(20.0, [&] { return opened->first().has_value(); });
    // An answer from the open does not mean TextEdit is front yet, hence a second wait for the
    // front itself.
    pump(20.0, [] { return frontIs(platform::DocumentApps::textEdit); });
    if (!frontIs(platform::DocumentApps::textEdit)) {
        std::cout << "NOT MEASURED crossapp: TextEdit never came to the front; nothing was typed." << std::endl;
        platform::Files::remove(document);
        return false;
    }
    // The process of the frontmost application, just checked to be TextEdit.
    const pid_t target = platform::Workspace::frontmostApplication()->pid;
    pump(1.2);

    bool ok = true;
    const auto& texts = crossAppTexts();
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string& text = texts[i];
        const size_t wanted = characterCount(text);
        // The field is emptied over Accessibility, not by keys, so each case starts from nothing.
        setFocusedText(target, "");
        pump(0.4);
        // No target process: the keys go into the system-wide stream and reach whatever has focus.
        Injector::typeText(text, std::nullopt, 0);
        // An unreadable field counts as empty here, so the wait goes on until the count is reached
        // or 6 s pass.
        pump(6.0, [&] { return characterCount(focusedText(target).value_or("")) >= wanted; });
        pump(0.4);
        // Unreadable becomes a marker text, so it fails the comparison and is visible in the FAIL
        // line.
        const std::string holds = focusedText(target).value_or(unreadable);
        if (holds == text) {
            std::cout << "PASS crossapp/" << i << ": " << wanted << " chars landed in TextEdit intact" << std::endl;
        } else {
            std::cout << "FAIL crossapp/" << i << ": TextEdit holds " << debugForm(holds) << "\n"
                      << std::string(20, ' ') << "wanted        " << debugForm(text) << std::endl;
            ok = false;
        }
    }
    // Negative control: nothing typed, so an emptied field stays empty.
    setFocusedText(target, "");
    pump(0.6);
    const std::string left = focusedText(target).value_or(unreadable);
    // An unreadable field also fails here, because the marker text is not empty.
    if (!left.empty()) {
        std::cout << "FAIL crossapp/negative-control: field holds " << debugForm(left) << " with nothing sent" << std::endl;
        ok = false;
    } else {
        std::cout << "PASS crossapp/negative-control: no keystrokes, no text" << std::endl;
    }

    // The document is removed only after waiting up to 8 s for TextEdit to quit.
    platform::RunningApps::terminate(target);
    pump(8.0, [&] { return platform::RunningApps::isTerminated(target); });
    platform::Files::remove(document);
    // The earlier application is found again by process id; if it has quit meanwhile nothing is
    // activated.
    if (before)
        for (const auto& app : platform::RunningApps::list())
            if (app.pid == before->pid) app.activate();
    std::cout << (ok ? "ALL PASS crossapp: synthetic keystrokes reach a different application" : "FAILURES ABOVE")
              << std::endl;
    return ok;
}

}  // namespace murmelo
