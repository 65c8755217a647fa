#pragma once
// The enums the settings store keeps by their raw text. Each has rawValue() (case to word) and a
// ...FromRaw() (word to case; any other word gives nothing), through the shared RawText helper.
#include "core/RawText.h"

namespace murmelo {

// The dictation key.
enum class HoldKey { rightOption, rightCommand, fn, rightCommandOption };
template <>
struct RawWords<HoldKey> {
    static constexpr std::pair<HoldKey, std::string_view> table[] = {
        {HoldKey::rightOption, "rightOption"},
        {HoldKey::rightCommand, "rightCommand"},
        {HoldKey::fn, "fn"},
        {HoldKey::rightCommandOption, "rightCommandOption"},
    };
};
inline std::optional<HoldKey> holdKeyFromRaw(std::string_view w) { return enumFromRaw<HoldKey>(w); }

// How the key starts and ends a dictation.
enum class TriggerMode { hold, autoMode, toggle };
template <>
struct RawWords<TriggerMode> {
    static constexpr std::pair<TriggerMode, std::string_view> table[] = {
        {TriggerMode::hold, "hold"},
        {TriggerMode::autoMode, "auto"},
        {TriggerMode::toggle, "toggle"},
    };
};
inline std::optional<TriggerMode> triggerModeFromRaw(std::string_view w) { return enumFromRaw<TriggerMode>(w); }

// How finished text goes into the front app.
enum class InjectionMode { type, paste, autoMode };
template <>
struct RawWords<InjectionMode> {
    static constexpr std::pair<InjectionMode, std::string_view> table[] = {
        {InjectionMode::type, "type"},
        {InjectionMode::paste, "paste"},
        {InjectionMode::autoMode, "auto"},
    };
};
inline std::optional<InjectionMode> injectionModeFromRaw(std::string_view w) { return enumFromRaw<InjectionMode>(w); }

// The on-device transcriber.
enum class TranscriberKind { personal, general };
template <>
struct RawWords<TranscriberKind> {
    static constexpr std::pair<TranscriberKind, std::string_view> table[] = {
        {TranscriberKind::personal, "personal"},
        {TranscriberKind::general, "general"},
    };
};
inline std::optional<TranscriberKind> transcriberKindFromRaw(std::string_view w) {
    return enumFromRaw<TranscriberKind>(w);
}

// Where a take is recognised.
enum class SpeechEngine { onDevice, cloud, automatic };
template <>
struct RawWords<SpeechEngine> {
    static constexpr std::pair<SpeechEngine, std::string_view> table[] = {
        {SpeechEngine::onDevice, "onDevice"},
        {SpeechEngine::cloud, "cloud"},
        {SpeechEngine::automatic, "automatic"},
    };
};
inline std::optional<SpeechEngine> speechEngineFromRaw(std::string_view w) { return enumFromRaw<SpeechEngine>(w); }
// The settings picker's title.
inline std::string_view title(SpeechEngine e) {
    switch (e) {
        case SpeechEngine::onDevice: return "On this Mac";
        case SpeechEngine::cloud: return "Cloud";
        case SpeechEngine::automatic: break;
    }
    return "Automatic";
}

// The recording display's style.
enum class HUDStyle { caption, ribbon, orb };
template <>
struct RawWords<HUDStyle> {
    static constexpr std::pair<HUDStyle, std::string_view> table[] = {
        {HUDStyle::caption, "caption"},
        {HUDStyle::ribbon, "ribbon"},
        {HUDStyle::orb, "orb"},
    };
};
inline std::optional<HUDStyle> hudStyleFromRaw(std::string_view w) { return enumFromRaw<HUDStyle>(w); }
// Ribbon and orb are the compact styles.
constexpr bool isCompact(HUDStyle s) { return s != HUDStyle::caption; }

// The recording display's size.
enum class HUDSize { small, medium, large };
template <>
struct RawWords<HUDSize> {
    static constexpr std::pair<HUDSize, std::string_view> table[] = {
        {HUDSize::small, "small"},
        {HUDSize::medium, "medium"},
        {HUDSize::large, "large"},
    };
};
inline std::optional<HUDSize> hudSizeFromRaw(std::string_view w) { return enumFromRaw<HUDSize>(w); }

// The caption display's vertical place; bottom comes first, and the middle is stored as "centre".
enum class HUDPosition { bottom, top, centre };
template <>
struct RawWords<HUDPosition> {
    static constexpr std::pair<HUDPosition, std::string_view> table[] = {
        {HUDPosition::bottom, "bottom"},
        {HUDPosition::top, "top"},
        {HUDPosition::centre, "centre"},
    };
};
inline std::optional<HUDPosition> hudPositionFromRaw(std::string_view w) { return enumFromRaw<HUDPosition>(w); }

// The nine spots of the display.
enum class HUDAnchor { topLeft, top, topRight, left, centre, right, bottomLeft, bottom, bottomRight };
template <>
struct RawWords<HUDAnchor> {
    static constexpr std::pair<HUDAnchor, std::string_view> table[] = {
        {HUDAnchor::topLeft, "topLeft"},       {HUDAnchor::top, "top"},
        {HUDAnchor::topRight, "topRight"},     {HUDAnchor::left, "left"},
        {HUDAnchor::centre, "centre"},         {HUDAnchor::right, "right"},
        {HUDAnchor::bottomLeft, "bottomLeft"}, {HUDAnchor::bottom, "bottom"},
        {HUDAnchor::bottomRight, "bottomRight"},
    };
};
inline std::optional<HUDAnchor> hudAnchorFromRaw(std::string_view w) { return enumFromRaw<HUDAnchor>(w); }

// How the pill draws the voice.
enum class HUDWave { bars, wave, beads, aurora };
template <>
struct RawWords<HUDWave> {
    static constexpr std::pair<HUDWave, std::string_view> table[] = {
        {HUDWave::bars, "bars"},
        {HUDWave::wave, "wave"},
        {HUDWave::beads, "beads"},
        {HUDWave::aurora, "aurora"},
    };
};
inline std::optional<HUDWave> hudWaveFromRaw(std::string_view w) { return enumFromRaw<HUDWave>(w); }

// The pill's colour.
enum class PillColor { midnight, deepNavy, calvaneNavy, graphite, custom };
template <>
struct RawWords<PillColor> {
    static constexpr std::pair<PillColor, std::string_view> table[] = {
        {PillColor::midnight, "midnight"},       {PillColor::deepNavy, "deepNavy"},
        {PillColor::calvaneNavy, "calvaneNavy"}, {PillColor::graphite, "graphite"},
        {PillColor::custom, "custom"},
    };
};
inline std::optional<PillColor> pillColorFromRaw(std::string_view w) { return enumFromRaw<PillColor>(w); }

}  // namespace murmelo
