/*
 * Builds the meeting window's snapshot strip. The status tile takes its face from the snapshot
 * taker's state at construction, and a click acts only if that state was needsPermission. Each
 * thumbnail reads its image file at every paint, decoded no larger than it needs, and opens the
 * file full size when clicked. Its remove button holds only a weak session pointer; the click
 * removes the snapshot, records a stat and saves. MeetingStrip::refresh throws the whole row away
 * and rebuilds the tile, the thumbnails and the count badge from the session's taker, so each
 * refresh needs to come from the owning view.
 */
#include "meetings/MeetingStrip.h"

#include "core/Stats.h"
#include "meetings/MeetingInk.h"
#include "meetings/MeetingNote.h"
#include "meetings/MeetingView.h"
#include "platform/Symbols.h"
#include "platform/URLOpener.h"

#include <QHBoxLayout>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

namespace murmelo {

using Kind = SnapshotTaker::State::Kind;

// ---- status tile ----

MeetingStatusTile::Look MeetingStatusTile::look(const SnapshotTaker::State& state, bool running) {
    // Each state maps to symbol, text, pulses and solid. Only watching pulses, and only
    // needsPermission gets the solid accent fill.
    switch (state.kind) {
    case Kind::watching: return {"viewfinder", "Taking snapshots", true, false};
    case Kind::failed: return {"viewfinder", "Snapshots paused", false, false};
    case Kind::off: return {"viewfinder", running ? "Starting" : "Snapshots saved", false, false};
    case Kind::needsPermission: return {"lock.rectangle", "Turn on Screen Recording for snapshots", false, true};
    case Kind::waitingForWindow: return {"viewfinder", "Waiting for a meeting window", false, false};
    }
    // Reached only for a kind outside the enum; the result has an empty symbol and text.
    return {};
}

BrandColor MeetingStatusTile::fill(bool solid, bool dark) {
    // A solid tile uses the full accent. Otherwise the accent is faint: alpha 0.16 in dark
    // appearance and 0.08 in light.
    return solid ? Brand::accent(dark) : Brand::accent(dark).withAlpha(dark ? 0.16 : 0.08);
}

MeetingStatusTile::MeetingStatusTile(std::shared_ptr<MeetingSession> session, QWidget* parent)
    : QAbstractButton(parent), session_(std::move(session)) {
    const auto& state = session_->snaps->state();
    // Kept so the click handler acts on the state that was drawn, not on the taker's current
    // state.
    kind_ = state.kind;
    look_ = look(state, session_->isRunning());
    setToolTip(QString::fromStdString(state.line()));
    setFixedSize(176, 108);
    setFocusPolicy(Qt::NoFocus);
    // On the solid accent fill, symbol and text use the on-accent ink so they stay readable.
    const MeetingRole ink = look_.solid ? MeetingRole(Brand::onAccent) : MeetingRole(Brand::ink);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(10, 10, 10, 10);
    box->setSpacing(8);
    box->addStretch(1);
    symbol_ = new MeetingSymbol(look_.symbol, 24, true, ink);
    symbol_->setPulsing(look_.pulses);
    box->addWidget(symbol_, 0, Qt::AlignHCenter);
    text_ = new MeetingInkLabel(look_.text, 13, QFont::Medium, ink);
    text_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    text_->setWordWrap(true);
    text_->setMaximumHeight(QFontMetrics(text_->font()).lineSpacing() * 3);  // at most three lines
    // The label and symbol let clicks through to the tile, so the whole face works as one button.
    text_->setAttribute(Qt::WA_TransparentForMouseEvents);
    symbol_->setAttribute(Qt::WA_TransparentForMouseEvents);
    box->addWidget(text_, 0, Qt::AlignHCenter);
    box->addStretch(1);
    // The action follows the state the tile was drawn in: a click after the state moved on does nothing.
    QObject::connect(this, &QAbstractButton::clicked, this, [this] {
        if (kind_ == Kind::needsPermission) session_->requestScreenRecording();
    });
}

void MeetingStatusTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = MeetingView::darkFor(this);
    // Inset by half a pixel so the 1-px border lands on pixel centres and is not cut at the
    // widget's edges.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(meetingColor(Brand::line(dark)), 1));
    p.setBrush(meetingColor(fill(look_.solid, dark)));
    p.drawRoundedRect(r, 12, 12);
}

// ---- thumbnail ----

QImage MeetingThumb::read(const std::string& path, QSize fillSize) {
    QImageReader reader(QString::fromStdString(path));
    const QSize full = reader.size();
    // A missing file or a non-image gives no valid size, so the caller gets a null image and
    // paints the fallback.
    if (!full.isValid() || full.isEmpty()) return {};
    // Decoded no larger than twice what it fills: an 8000 × 8000 picture does not cost its full size at
    // each paint. Only ever scaled down, so a thin picture is never blown up to fill.
    const double factor = std::max(2.0 * fillSize.width() / full.width(), 2.0 * fillSize.height() / full.height());
    // The larger ratio is used so the decoded picture still covers the fill on both axes. Example:
    // fill 384 × 216 (192 × 108 at ratio 2), file 1920 × 1080. Then factor = max(0.4, 0.4) = 0.4,
    // decoded as 768 × 432. A factor of 1 or more leaves the size alone.
    if (factor < 1)
        reader.setScaledSize(QSize(std::max(1, int(std::lround(full.width() * factor))),
                                   std::max(1, int(std::lround(full.height() * factor)))));
    return reader.read();
}

// The clickable picture of a thumbnail. As a friend it reads the owner's snapshot path and records
// drewImage_ at each paint.
class MeetingThumbFace : public QAbstractButton {
public:
    explicit MeetingThumbFace(MeetingThumb* owner) : QAbstractButton(owner), owner_(owner) {
        setFixedSize(MeetingThumb::width, MeetingThumb::height);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const bool dark = MeetingView::darkFor(this);
        const QRectF r(rect());
        QPainterPath shape;
        shape.addRoundedRect(r, 10, 10);
        // The file is read again at every paint, at device pixels, so a change to it shows at the
        // next repaint.
        const QImage image = MeetingThumb::read(owner_->snapshot_.url, size() * devicePixelRatioF());
        owner_->drewImage_ = !image.isNull();
        p.save();
        // The clip gives both the picture and the fallback fill the rounded corners.
        p.setClipPath(shape);
        if (image.isNull()) {
            p.fillRect(r, meetingColor(Brand::line(dark)));
        } else {
            // Scaled to fill, the overflow cut off.
            const QSizeF s = QSizeF(image.size()).scaled(r.size(), Qt::KeepAspectRatioByExpanding);
            // Centred, so the overflow is cut equally from both sides.
            p.drawImage(QRectF(r.center().x() - s.width() / 2, r.center().y() - s.height() / 2, s.width(), s.height()),
                        image);
        }
        // The clip is dropped before the outline is stroked, so the border is drawn whole.
        p.restore();
        p.setPen(QPen(meetingColor(Brand::line(dark)), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }

private:
    MeetingThumb* owner_;
};

namespace {

// A round 22-px button with an x mark, placed over the thumbnail's top-trailing corner.
class RemoveButton : public QAbstractButton {
public:
    explicit RemoveButton(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(22, 22);
        setFocusPolicy(Qt::NoFocus);
        setToolTip("Remove this snapshot");
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = MeetingView::darkFor(this);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(meetingColor(Brand::line(dark)), 1));
        p.setBrush(meetingColor(Brand::ground(dark)));
        p.drawEllipse(r);
        platform::Symbols::draw(p, "xmark", QRectF(rect()), 10, meetingColor(Brand::ink(dark)), true);
    }
};

// The thumbnail's shadow: black at 0.12, radius 4, 2 down, as a few widening soft rings.
class ShadowedHost : public QWidget {
public:
    using QWidget::QWidget;
    QRectF face;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // Four rings, from 4 px out down to 1 px. Each is painted with the same faint black,
        // int(255 × 0.12 / 4) = 7. Near the face the rings overlap and stack darker; they fade
        // outward.
        for (int i = 4; i >= 1; --i) {
            p.setBrush(QColor(0, 0, 0, int(255 * 0.12 / 4)));
            // The shadow shape is the face moved 2 down. Its radius grows with the ring (10 + i)
            // so the corners stay concentric.
            p.drawRoundedRect(face.translated(0, 2).adjusted(-i, -i, i, i), 10 + i, 10 + i);
        }
    }
};

}  // namespace

MeetingThumb::MeetingThumb(std::shared_ptr<MeetingSession> session, SnapshotTaker::Snapshot snapshot, QWidget* parent)
    : QWidget(parent), session_(std::move(session)), snapshot_(std::move(snapshot)) {
    // The remove button sits 6 pt right of and above the picture's corner, so the host reaches that far.
    setFixedSize(width + overhang, height + overhang);
    auto* host = new ShadowedHost(this);
    // The host covers the whole widget, overhang included, and is created first so it lies under
    // the face and button.
    host->setGeometry(0, 0, width + overhang, height + overhang);
    host->face = QRectF(0, overhang, width, height);
    // The face sits `overhang` below the top; the remove button at x = 192 − 22 + 6 = 176 spans
    // 176–198 and 0–22, so it sticks 6 px out past the face's right and top edges.
    open_ = new MeetingThumbFace(this);
    open_->move(0, overhang);
    open_->setToolTip(QString::fromStdString("Open full size, taken at " + MeetingNote::time(snapshot_.takenAt)));
    const std::string url = snapshot_.url;
    QObject::connect(open_, &QAbstractButton::clicked, open_, [url] { platform::URLOpener::open("file://" + url); });
    remove_ = new RemoveButton(this);
    remove_->move(width - 22 + overhang, 0);
    // Raised above the face, so clicks on the overlapping corner reach the remove button.
    remove_->raise();
    // The handler holds the session weakly and does nothing once it is gone. The snapshot is
    // copied so the handler does not depend on the thumbnail being alive.
    std::weak_ptr<MeetingSession> weak = session_;
    const SnapshotTaker::Snapshot shot = snapshot_;
    QObject::connect(remove_, &QAbstractButton::clicked, remove_, [weak, shot] {
        auto s = weak.lock();
        if (!s) return;
        s->snaps->remove(shot);
        Stats::record("meeting.snapshotRemoved");
        s->save();
    });
}

// ---- strip ----

MeetingStrip::MeetingStrip(std::shared_ptr<MeetingSession> session, QWidget* parent)
    : QWidget(parent), session_(std::move(session)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 12);
    column->setSpacing(10);
    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The row keeps its own size, set by adjustSize in refresh, instead of being stretched to the
    // viewport.
    scroll_->setWidgetResizable(false);
    scroll_->viewport()->setAutoFillBackground(false);
    // 108 + 6 + 12 = 126: the thumbnail with its overhang plus the row's 6-px top and bottom
    // margins.
    scroll_->setFixedHeight(MeetingThumb::height + MeetingThumb::overhang + 12);
    column->addWidget(scroll_);

    auto* count = new QHBoxLayout;
    count->setContentsMargins(28, 0, 28, 0);
    count->setSpacing(6);
    count->addStretch(1);
    count->addWidget(new MeetingSymbol("photo.on.rectangle", 13, true, Brand::inkMuted), 0, Qt::AlignVCenter);
    count->addWidget(new MeetingInkLabel("Images", 13, QFont::Medium, Brand::inkMuted), 0, Qt::AlignVCenter);
    // The badge's outline, painted behind the count.
    auto* badgeHost = new MeetingPainted([](QPainter& p, const QRectF& r, bool dark) {
        p.setPen(QPen(meetingColor(Brand::line(dark)), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    });
    auto* badgeBox = new QHBoxLayout(badgeHost);
    badgeBox->setContentsMargins(7, 2, 7, 2);
    badge_ = new MeetingInkLabel("0", 12, QFont::DemiBold, Brand::inkMuted);
    badgeBox->addWidget(badge_);
    count->addWidget(badgeHost, 0, Qt::AlignVCenter);
    column->addLayout(count);
    // Fills the row and the badge once before any session change arrives.
    refresh();
}

void MeetingStrip::refresh() {
    (void)session_->snapshotsVersion();  // the counter is what tells the strip the taker changed
    const auto& taker = *session_->snaps;
    // The old row goes at the next turn of the loop: a click of its own remove button may have led here.
    if (QWidget* old = scroll_->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    // The old pointers belong to the row that is being deleted.
    thumbs_.clear();
    content_ = new QWidget;
    content_->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(content_);
    row->setContentsMargins(28, 6, 28, 6);
    row->setSpacing(14);
    // The tile is rebuilt each time because it fixes its state when constructed.
    tile_ = new MeetingStatusTile(session_);
    row->addWidget(tile_, 0, Qt::AlignVCenter);
    for (const auto& s : taker.snapshots()) {
        auto* t = new MeetingThumb(session_, s);
        thumbs_.push_back(t);
        row->addWidget(t, 0, Qt::AlignVCenter);
    }
    // The content gets its natural width from the tile and thumbnails.
    content_->adjustSize();
    scroll_->setWidget(content_);
    // The badge counts every kept snapshot.
    badge_->setText(QString::number(qulonglong(taker.snapshots().size())));
}

std::string MeetingStrip::badgeText() const { return badge_->text8(); }

}  // namespace murmelo
