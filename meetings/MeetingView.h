#pragma once
// The meeting window's content: the header (title, time and sides chips, the snapshot window picker),
// the transcript, the snapshot strip and the controls, on the brand ground. It keeps no state of its
// own: every band is rebuilt from the session (and the session's snapshot taker) when the session
// reports a change of what that band shows, and every colour is taken for the appearance in force
// when it is drawn. Main thread only.
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QMMenuKit/ActionMenu.h"
#include "meetings/MeetingSession.h"

namespace murmelo {

class MeetingTranscript;
class MeetingStrip;
class MeetingInkLabel;

class MeetingView : public QWidget {
public:
    MeetingView(std::shared_ptr<MeetingSession> session, std::function<void()> onStop, std::function<void()> onClose,
                QWidget* parent = nullptr);
    ~MeetingView() override;

    const std::shared_ptr<MeetingSession>& session() const { return session_; }

    // The appearance of the hosting view when it has one; else the window's, else the system's.
    void setAppearance(std::optional<bool> dark);
    bool dark() const;
    // The dark flag in force for any widget inside a meeting view (light outside one).
    static bool darkFor(const QWidget* w);

    // ---- the bands, for the window's tests ----
    QWidget* header() const { return header_; }
    MeetingTranscript* transcript() const { return transcript_; }
    MeetingStrip* strip() const { return strip_; }
    QWidget* controls() const { return controls_; }
    QMActionMenu* picker() const { return picker_; }
    // The picker's sections as last built, and the text of its label.
    const std::vector<QMMenuSection>& pickerSections() const { return sections_; }
    std::string pickerLabel() const;
    std::string timeChipText() const;
    // The texts of the controls band in order (labels and buttons).
    std::vector<std::string> controlTexts() const;
    // The button of the controls band with this title, or none.
    QWidget* controlButton(const std::string& title) const;

    // The picker's label by the first matching rule: the watched app, nothing pinned, a pinned window.
    static std::string pickerText(const SnapshotTaker& taker);
    static constexpr size_t pickerLimit = 12;

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void changed(MeetingSession::Field f);
    void refreshHeader();
    void refreshPicker();
    void refreshControls();

    std::shared_ptr<MeetingSession> session_;
    std::function<void()> onStop_, onClose_;
    std::function<void(MeetingSession::Field)> before_;  // the session's change hook this view wraps
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::optional<bool> appearance_;

    QWidget* header_ = nullptr;
    MeetingInkLabel* title_ = nullptr;
    MeetingInkLabel* timeChip_ = nullptr;
    QMActionMenu* picker_ = nullptr;
    MeetingInkLabel* pickerText_ = nullptr;
    std::vector<QMMenuSection> sections_;
    MeetingTranscript* transcript_ = nullptr;
    MeetingStrip* strip_ = nullptr;
    QWidget* controls_ = nullptr;
    std::optional<bool> controlsRunning_;
};

}  // namespace murmelo
