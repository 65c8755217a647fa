#pragma once
// The live preview of the compact recording pill beside the recording display's settings: a real
// pill, lying flat, animating a made-up voice level of its own (no microphone, no dictation). Its
// style, size and voice look are fixed when it is made; to show others the settings view makes a
// new preview, so the old pill is taken down and a new one made. Main thread only.
#include "core/PrefsEnums.h"

#include <QWidget>

#include <optional>

namespace murmelo {

class CompactHUDView;

class CompactHUDPreview : public QWidget {
public:
    // No voice look given: the look stored at this moment.
    CompactHUDPreview(HUDStyle style, HUDSize size, std::optional<HUDWave> wave = std::nullopt, QWidget* parent = nullptr);
    ~CompactHUDPreview() override;

    HUDStyle style() const { return style_; }
    HUDSize size() const { return size_; }
    HUDWave wave() const { return wave_; }
    CompactHUDView* pill() const { return pill_; }

    // Other values handed to a preview that stays in place: the pill already made does not change.
    void handValues(HUDStyle style, HUDSize size, std::optional<HUDWave> wave);
    // The preview leaves the view tree: the pill's animation stops (its redraw timer and any bars
    // driver end). Also done when the preview is destroyed.
    void takeDown();

    QSize sizeHint() const override;

private:
    const HUDStyle style_;
    const HUDSize size_;
    const HUDWave wave_;
    CompactHUDView* pill_ = nullptr;
};

}  // namespace murmelo
