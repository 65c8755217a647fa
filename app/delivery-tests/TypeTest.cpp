/*
 * Runs the in-process typing test: each fixed case is typed as keystrokes aimed at this process
 * into an off-screen DeliveryWindow, the main run loop is pumped until the view holds as many
 * characters as the case or a timeout passes, and the text is then compared byte for byte. cases()
 * supplies the texts, pump() drives events and debugForm() makes a mismatch readable in the FAIL
 * line. An empty-text negative control follows the cases, and typetestVerb sends the run to the
 * cross-app or web box test instead when asked.
 */
#include "app/delivery-tests/TypeTest.h"

#include "app/Harness.h"
#include "app/delivery-tests/DeliveryWindow.h"
#include "delivery/Injector.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>

namespace murmelo {

const std::vector<std::string>& TypeTest::cases() {
    // Built once on first call; the fox case is 6 repeats of a 45-character sentence, 270
    // characters.
    static const std::vector<std::string> texts = [] {
        std::string fox;
        for (int i = 0; i < 6; ++i) fox += "the quick brown fox jumps over the lazy dog. ";
        return std::vector<std::string>{
            "Let's move the board memo to Thursday and loop in Ana.",
            "caf\u00e9 na\u00efve r\u00e9sum\u00e9 \u2014 \U0001F3AF done",
            fox,
            "Section 382 \u00b7 25% \u00b7 \"quoted\" & <angled>",
        };
    }();
    return texts;
}

void TypeTest::pump(double seconds, const std::function<bool()>& until) {
    // Whole nanoseconds, so the last step lands on the deadline exactly under the virtual clock.
    constexpr int64_t stepNanos = 10'000'000;
    // A negative time is clamped to zero, so the deadline is already reached and the loop returns
    // without ever testing `until`.
    const int64_t deadline = platform::Clock::monotonicNanos() + platform::Clock::toNanos(std::max(0.0, seconds));
    for (;;) {
        const int64_t now = platform::Clock::monotonicNanos();
        if (now >= deadline) return;
        if (until && until()) return;
        // Steps never pass the deadline: with 25 ms left the loop runs 10, 10 and then 5 ms.
        platform::RunLoop::main().runFor(static_cast<double>(std::min(stepNanos, deadline - now)) / 1e9);
    }
}

std::string TypeTest::debugForm(const std::string& text) {
    std::string out = "\"";
    // Works on bytes, so UTF-8 sequences (all bytes of 0x80 and above) are copied through
    // unchanged.
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[12];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
                    out += buf;
                } else {
                    out += ch;
                }
        }
    }
    return out + "\"";
}

bool TypeTest::run() {
    platform::Application::shared().setActivationPolicy(platform::ActivationPolicy::accessory);
    DeliveryWindow window(400, 200, "Murmelo injection self-test");
    const pid_t self = ::getpid();
    bool ok = true;
    const auto& texts = cases();
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string& text = texts[i];
        const size_t wanted = characterCount(text);
        // Cleared first so the count-based wait below measures only this case's text.
        window.setText("");
        Injector::typeText(text, self, 0);
        // The count only bounds the wait; the extra 0.2 s lets late keystrokes land, so surplus
        // characters show up in the comparison instead of being missed.
        pump(4.0, [&] { return window.characters() >= wanted; });
        pump(0.2);
        const std::string got = window.text();
        // Exact comparison: a missing, extra or reordered character fails the case.
        if (got == text) {
            std::cout << "PASS typetest/" << i << ": " << wanted << " chars delivered intact" << std::endl;
        } else {
            std::cout << "FAIL typetest/" << i << ": delivered " << debugForm(got) << "\n"
                      << std::string(20, ' ') << "wanted    " << debugForm(text) << std::endl;
            ok = false;
        }
    }
    // Negative control: typing nothing must leave the view alone.
    window.setText("sentinel");
    Injector::typeText("", self, 0);
    pump(0.3);
    if (window.text() == "sentinel") {
        std::cout << "PASS typetest/negative-control: empty insert delivered nothing" << std::endl;
    } else {
        std::cout << "FAIL typetest/negative-control: an empty insert changed the text view" << std::endl;
        ok = false;
    }
    window.orderOut();
    return ok;
}

int TypeTest::typetestVerb(const std::vector<std::string>& arguments) {
    // "--crossapp" is checked first, so it wins when both flags are given; those runs print their
    // own summary line.
    if (Args::has(arguments, "--crossapp")) return runCrossApp() ? 0 : 1;
    if (Args::has(arguments, "--webbox")) return runWebBox() ? 0 : 1;
    const bool ok = run();
    std::cout << (ok ? "ALL PASS (in-process delivery; cross-app delivery is a separate run)" : "FAILURES ABOVE")
              << std::endl;
    return ok ? 0 : 1;
}

}  // namespace murmelo
