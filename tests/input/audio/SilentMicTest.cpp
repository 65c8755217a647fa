// The dead-microphone rules at their edges, and the silent-microphone watch's words and faults.
#include "input/DictationError.h"
#include "input/QMVoiceMic.h"
#include "input/SilentMic.h"
#include "platform/DomainError.h"

#include <gtest/gtest.h>

using namespace murmelo;
using QMVoiceMic::Rule;
using QMVoiceMic::Verdict;
using QMVoiceMic::Watch;

// Tests the dead-mic logic in QMVoiceMic: floor choice, the sound window and tick. It also tests
// the SilentMic wrapper, which turns meter readings into decibels, classifies errors and builds
// the warning words. A watch takes each reading with its time and a floor function and keeps
// recent sound flags; verdict and tick then say whether to warn.
TEST(QMVoiceMic, EveryBuiltInCheckHolds) {
    int n = 0;
    QMVoiceMic::checks([&](const std::string& name, bool ok) {
        ++n;
        EXPECT_TRUE(ok) << name;
    });
    EXPECT_EQ(n, 8);
}

TEST(QMVoiceMic, Floors) {
    // With 8 or more learned takes the learned level sets the floor: -42.5 gives -82.5, and -20
    // gives -70. With 7 takes, or nothing learned, the floor falls back to -80, and the recorder
    // rule gives -90 whatever is learned.
    EXPECT_FLOAT_EQ(QMVoiceMic::floorDB(Rule::dictation, -42.5f, 25), -82.5f);
    EXPECT_FLOAT_EQ(QMVoiceMic::floorDB(Rule::dictation, -20.0f, 25), -70.0f);
    EXPECT_FLOAT_EQ(QMVoiceMic::floorDB(Rule::dictation, -42.5f, 8), -82.5f) << "exactly the minimum takes is trusted";
    EXPECT_FLOAT_EQ(QMVoiceMic::floorDB(Rule::dictation, -42.5f, 7), -80.0f);
    EXPECT_FLOAT_EQ(QMVoiceMic::floorDB(Rule::dictation, std::nullopt, 99), -80.0f);
    EXPECT_FLOAT_EQ(QMVoiceMic::floorDB(Rule::recorder, -10.0f, 99), -90.0f) << "a recorder never learns a floor";
}

TEST(QMVoiceMic, SoundNeedsMoreThanHalfTheWindow) {
    auto run = [](int loud) {
        Watch w(Rule::dictation, 0);
        // Eight readings 0.05 s apart against a floor of -80, with the loud ones last: 4 loud out
        // of 8 is only half the window and is not sound, while 5 is.
        for (int i = 0; i < 8; ++i) w.observe(i < 8 - loud ? -120.0f : -40.0f, i * 0.05, [] { return -80.0f; });
        return w.lastSound.has_value();
    };
    EXPECT_FALSE(run(4));
    EXPECT_TRUE(run(5));
    Watch at(Rule::dictation, 0);
    Rule one = Rule::dictation;
    // A sound window of 0 still keeps one reading, and that reading alone decides.
    one.soundWindow = 0;
    Watch single(one, 0);
    single.observe(-80.0f, 0, [] { return -80.0f; });
    EXPECT_EQ(single.lastSound, std::optional<double>(0)) << "a reading exactly at the floor is sound";
    EXPECT_EQ(single.recent.size(), 1u);
}

TEST(QMVoiceMic, TheFloorFunctionRunsOnce) {
    Watch w(Rule::dictation, 0);
    int calls = 0;
    // Five observations call the floor function only once; its value is kept in floor for the rest
    // of the watch.
    for (int i = 0; i < 5; ++i) w.observe(-50, i, [&] { ++calls; return -60.0f; });
    EXPECT_EQ(calls, 1);
    EXPECT_FLOAT_EQ(w.floor, -60.0f);
    Watch idle(Rule::dictation, 0);
    EXPECT_EQ(idle.verdict(1e6), Verdict::fine) << "never running, never read: fine however late";
}

TEST(QMVoiceMic, RecoveryWhileHiddenClearsWithoutDismiss) {
    Watch w(Rule::dictation, 0);
    // Five seconds of -120 readings, far under the -80 floor, give warn at t=5. Eight readings at
    // -30 from 5.1 s then make the next tick return none and clear warned() without any dismiss
    // call.
    for (int i = 0; i < 100; ++i) w.observe(-120, i * 0.05, [] { return -80.0f; });
    EXPECT_EQ(QMVoiceMic::tick(w, 5, true, false), QMVoiceMic::Action::warn);
    for (int i = 0; i < 8; ++i) w.observe(-30, 5.1 + i * 0.05, [] { return -80.0f; });
    EXPECT_EQ(QMVoiceMic::tick(w, 5.6, true, false), QMVoiceMic::Action::none);
    EXPECT_FALSE(w.warned());
}

TEST(SilentMic, SelftestPasses) { EXPECT_TRUE(SilentMic::selftest()); }

TEST(SilentMic, MeterBecomesDecibels) {
    SilentMic::Watch w(0);
    w.observe(0.0f, 0, [] { return -80.0f; });
    EXPECT_FALSE(w.shared.recent.back()) << "digital silence reads -120 dB";
    SilentMic::Watch loud(0, 0);
    EXPECT_EQ(loud.shared.rule.soundWindow, 1) << "a window below 1 becomes 1";
    // The two floors bracket the full meter's level: it is above -22 and below -21.
    loud.observe(1.0f, 0, [] { return -21.0f; });
    EXPECT_FALSE(loud.shared.recent.back()) << "a full meter is about -21.6 dB";
    SilentMic::Watch low(0, 0);
    low.observe(1.0f, 0, [] { return -22.0f; });
    EXPECT_TRUE(low.shared.recent.back());
}

TEST(SilentMic, FaultsAndWords) {
    using C = DictationError::Case;
    // Of the dictation cases only noConverter and micUnavailable count as mic faults. Among domain
    // errors the AVFoundation and Core Audio domains count and the Cocoa one does not, and neither
    // does the plain runtime_error.
    for (C c : {C::noConverter, C::micUnavailable}) EXPECT_TRUE(SilentMic::isMicFault(DictationError(c)));
    for (C c : {C::localeUnavailable, C::onDeviceUnavailable, C::needsMacOS26, C::noCompatibleFormat, C::micDenied,
                C::speechDenied})
        EXPECT_FALSE(SilentMic::isMicFault(DictationError(c, "x")));
    EXPECT_TRUE(SilentMic::isMicFault(platform::DomainError("AVFoundationErrorDomain", -11800)));
    EXPECT_TRUE(SilentMic::isMicFault(platform::DomainError("com.apple.coreaudio", 1)));
    EXPECT_FALSE(SilentMic::isMicFault(platform::DomainError("NSCocoaErrorDomain", 4)));
    EXPECT_FALSE(SilentMic::isMicFault(std::runtime_error("plain")));

    // An empty name falls back to "your mic", and a 26-character name is kept whole. The longer
    // name keeps its first 25 characters plus an ellipsis, 26 characters in all.
    EXPECT_EQ(SilentMic::words(std::string("")), "No sound from your mic");
    EXPECT_EQ(SilentMic::words(std::string("Exactly Twenty-Six Chars!!")), "No sound from Exactly Twenty-Six Chars!!");
    EXPECT_EQ(SilentMic::words(std::string("Mikrofon für Zoë und Jürgen Müller")),
              "No sound from Mikrofon für Zoë und Jürg\u2026")
        << "characters, not bytes, are counted";
}
