#pragma once
// The meeting window's snapshot strip: a sideways row of the status tile and one thumbnail per kept
// snapshot (oldest first), and below it at the trailing edge the count of images. It reads the
// session's snapshot taker each time it is refreshed; the taker itself is not observed, the view
// refreshes the strip when the session raises its snapshot counter.
#include <QAbstractButton>
#include <QScrollArea>

#include <memory>
#include <string>
#include <vector>

#include "core/Brand.h"
#include "meetings/MeetingSession.h"

namespace murmelo {

class MeetingSymbol;
class MeetingInkLabel;

class MeetingStatusTile : public QAbstractButton {
public:
    struct Look {
        std::string symbol, text;
        bool pulses = false;
        bool solid = false;  // accent fill with on-accent ink
    };
    // The tile's face for a state; `running` tells the two forms of `off` apart.
    static Look look(const SnapshotTaker::State& state, bool running);

    MeetingStatusTile(std::shared_ptr<MeetingSession> session, QWidget* parent = nullptr);
    const Look& shown() const { return look_; }
    SnapshotTaker::State::Kind drawnKind() const { return kind_; }
    MeetingSymbol* symbol() const { return symbol_; }
    // The tile's fill for the flag, as drawn.
    static BrandColor fill(bool solid, bool dark);
    QSize sizeHint() const override { return {176, 108}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::shared_ptr<MeetingSession> session_;
    SnapshotTaker::State::Kind kind_;
    Look look_;
    MeetingSymbol* symbol_ = nullptr;
    MeetingInkLabel* text_ = nullptr;
};

// One kept snapshot: the picture (read from its file at each paint) that opens it, and the remove
// button straddling its top-trailing corner.
class MeetingThumb : public QWidget {
public:
    static constexpr int width = 192, height = 108, overhang = 6;
    MeetingThumb(std::shared_ptr<MeetingSession> session, SnapshotTaker::Snapshot snapshot, QWidget* parent = nullptr);
    const SnapshotTaker::Snapshot& snapshot() const { return snapshot_; }
    QAbstractButton* openButton() const { return open_; }
    QAbstractButton* removeButton() const { return remove_; }
    // Whether the last paint found a readable image in the file.
    bool drewImage() const { return drewImage_; }
    // The picture as the thumbnail draws it: read from the file, decoded at no more than the size it
    // fills; null when the file is missing or not an image.
    static QImage read(const std::string& path, QSize fill);

private:
    friend class MeetingThumbFace;
    std::shared_ptr<MeetingSession> session_;
    SnapshotTaker::Snapshot snapshot_;
    QAbstractButton* open_ = nullptr;
    QAbstractButton* remove_ = nullptr;
    bool drewImage_ = false;
};

class MeetingStrip : public QWidget {
public:
    explicit MeetingStrip(std::shared_ptr<MeetingSession> session, QWidget* parent = nullptr);
    void refresh();
    MeetingStatusTile* tile() const { return tile_; }
    std::vector<MeetingThumb*> thumbs() const { return thumbs_; }
    std::string badgeText() const;
    QScrollArea* row() const { return scroll_; }

private:
    std::shared_ptr<MeetingSession> session_;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    MeetingStatusTile* tile_ = nullptr;
    std::vector<MeetingThumb*> thumbs_;
    MeetingInkLabel* badge_ = nullptr;
};

}  // namespace murmelo
