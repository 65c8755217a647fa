/*
 * Runs the end-to-end dictation test and its verb: a detached task starts the engine on the
 * microphone or a file, waits the listening time, stops it and hands the heard text to the main
 * thread through a shared Take. The main thread pumps events until that hand-off or a timeout,
 * formats the text, types it into an off-screen DeliveryWindow and compares exactly. An empty
 * transcription or a mismatch is judged by verdict() with the machine's load and core count, and
 * endToEndVerb maps pass, not measured and fail to exit statuses 0, 3 and 1.
 */
#include "app/delivery-tests/TypeTest.h"

#include "app/Harness.h"
#include "app/delivery-tests/DeliveryWindow.h"
#include "core/Prefs.h"
#include "delivery/Injector.h"
#include "format/Formatter.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Task.h"
#include "speech/DictationSupport.h"
#include "speech/EngineChoice.h"

#include <unistd.h>

#include <cmath>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>

namespace murmelo {

namespace {
constexpr double defaultSeconds = 8.0;

// What the recording task hands the main thread: the heard text is written before the done flag.
struct Take {
    // Guards both fields; the main thread reads `heard` only after seeing `done` under the same
    // lock.
    std::mutex mutex;
    std::string heard;
    bool done = false;
};
}  // namespace

double TypeTest::endToEndSeconds(const std::vector<std::string>& arguments, size_t position) {
    const auto value = Args::valueAfter(arguments, position);
    // A missing or unparsable value gives none: "--e2e 2.5" listens 2.5 s, "--e2e -3" or "--e2e x"
    // 8 s, and "--e2e 0" is kept as 0.
    const auto number = value ? Args::parseDouble(*value) : std::nullopt;
    // A time below zero or without end would make no take at all: the default instead.
    return number && std::isfinite(*number) && *number >= 0 ? *number : defaultSeconds;
}

DictationSource TypeTest::endToEndSource(const std::vector<std::string>& arguments) {
    if (auto path = Args::option(arguments, "--from")) return DictationSource::file(*path);
    return DictationSource::microphone();
}

bool TypeTest::runEndToEnd(double seconds, const DictationSource& source) {
    // Only a fail counts as false; NOT MEASURED counts as passing here.
    return !(endToEndVerdict(seconds, source) == Verdict::fail);
}

TypeTest::Verdict TypeTest::endToEndVerdict(double seconds, const DictationSource& source) {
    platform::Application::shared().setActivationPolicy(platform::ActivationPolicy::accessory);
    DeliveryWindow window(500, 200, "");
    const FormatterConfig config = Formatter::load();
    std::shared_ptr<DictationEngineProtocol> engine = DictationSupport::makeEngine(Prefs::localeID());
    engine->vocabulary = config.vocabulary;
    engine->kind = Prefs::transcriber();
    std::cout << "module: " << rawValue(engine->kind.get()) << ", vocabulary: " << config.vocabulary.size()
              << ", corrections: " << config.substitutions.size() << std::endl;

    auto take = std::make_shared<Take>();
    // The task holds its own shared copies of the engine and the Take, so both stay alive if it is
    // still running after this function returns.
    platform::Task::detached([engine, take, seconds, source] {
        auto finish = [&take](std::string heard) {
            std::lock_guard<std::mutex> g(take->mutex);
            take->heard = std::move(heard);
            take->done = true;
        };
        // A failed start still sets `done` with an empty text, so the main thread stops waiting at
        // once instead of running out the timeout.
        try {
            engine->start(source);
        } catch (const std::exception& e) {
            std::cout << "FAIL e2e: could not start the microphone: " << e.what() << std::endl;
            return finish({});
        } catch (...) {
            std::cout << "FAIL e2e: could not start the microphone: unknown error" << std::endl;
            return finish({});
        }
        if (source.isFile())
            std::cout << "feeding " << std::filesystem::path(source.url).filename().string() << " at realtime pace\u2026"
                      << std::endl;
        else
            std::cout << "listening for " << shortestDecimal(seconds) << "s\u2026" << std::endl;
        // Whole nanoseconds, cut towards zero.
        const double nanos = std::trunc(seconds * 1e9);
        // For example 2.5 s gives 2.5e9 ns; zero or less skips the sleep and stops the engine
        // right away.
        if (nanos > 0) platform::Clock::sleep(nanos / 1e9);
        finish(engine->stop());
    });
    const auto done = [&take] {
        std::lock_guard<std::mutex> g(take->mutex);
        return take->done;
    };
    // Fifteen seconds beyond the listening time for the stop and transcription: 8 s waits at most
    // 23 s.
    pump(seconds + 15.0, done);
    std::string heard;
    // Tested again because the pump may have ended at its deadline; a take still running then
    // leaves `heard` empty and is judged as nothing transcribed.
    if (done()) {
        std::lock_guard<std::mutex> g(take->mutex);
        heard = take->heard;
    }

    Verdict result = Verdict::passing();
    if (heard.empty()) {
        result = verdict(false, false, Load::average(), Load::cores());
        std::cout << result.line("nothing was transcribed") << std::endl;
    } else {
        const std::string deliver = Formatter::deliverable(heard, engine->segments(), config, std::nullopt);
        window.setText("");
        Injector::typeText(deliver, ::getpid(), 0);
        const size_t wanted = characterCount(deliver);
        // The same wait as the in-process test: up to 5 s for the count, then 0.2 s for late keys.
        pump(5.0, [&] { return window.characters() >= wanted; });
        pump(0.2);
        const std::string delivered = window.text();
        const bool matches = delivered == deliver;
        std::cout << printed("tail after speech stopped: %.3fs", engine->lastTailSeconds()) << "\n"
                  << "HEARD:    " << heard << "\n"
                  << "FORMATTED:" << deliver << "\n"
                  << "DELIVERED:" << delivered << std::endl;
        if (matches) {
            std::cout << "PASS e2e: mic -> on-device transcriber -> formatter -> keystrokes -> text view" << std::endl;
        } else {
            result = verdict(true, false, Load::average(), Load::cores());
            std::cout << result.line("delivered text does not match the formatted text") << std::endl;
        }
    }
    window.orderOut();
    return result;
}

int TypeTest::endToEndVerb(const std::vector<std::string>& arguments, size_t position) {
    const Verdict v = endToEndVerdict(endToEndSeconds(arguments, position), endToEndSource(arguments));
    // NOT MEASURED is never a pass: it ends with 3, as the other verbs end when nothing was measured.
    if (v == Verdict::pass) return 0;
    return v == Verdict::notMeasured ? 3 : 1;
}

}  // namespace murmelo
