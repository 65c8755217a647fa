/*
 * Builds the banner's widget tree once and repaints it from the shared reporter's phase. The
 * constructor lays out a fixed-height row holding the symbol, the title and the rewards line, an
 * accent-coloured accept button and a close mark. It wires both buttons to the reporter and
 * registers refresh as an observer. refresh shows the row only while the phase has a trigger and
 * copies that trigger's symbol name and title in. paintEvent draws the capsule and its soft shadow
 * behind the row, and draws nothing while the row is hidden, which leaves the panel clear.
 */
#include "feedback/FeedbackBannerView.h"

#include "feedback/FeedbackBannerPanel.h"
#include "feedback/FeedbackReporter.h"
#include "platform/Symbols.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace murmelo {

namespace {

QColor qcolor(const Feedback::Color& c) { return QColor::fromRgbF(c.red, c.green, c.blue, c.opacity); }
// Falls back to a fixed blue when no accent colour is configured.
QColor accent() { return Feedback::accentColor ? qcolor(*Feedback::accentColor) : QColor(0, 122, 255); }

QFont systemFont(double points, QFont::Weight weight) {
    QFont f;
    f.setPointSizeF(points);
    f.setWeight(weight);
    return f;
}

// One named symbol drawn in a fixed box.
class SymbolBox : public QWidget {
public:
    // Keeps a pointer rather than a copy, so it draws whatever the string holds at paint time; the
    // string must outlive the box. Any weight from DemiBold up draws semibold, so Bold does too.
    SymbolBox(std::string* name, double points, QFont::Weight weight, QWidget* parent)
        : QWidget(parent), name_(name), points_(points), semibold_(weight >= QFont::DemiBold) {
        // Clicks pass through to whatever lies beneath, such as the close button the x mark sits
        // in.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QColor color = Qt::white;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        platform::Symbols::draw(p, *name_, QRectF(rect()), points_, color, semibold_);
    }

private:
    std::string* name_;
    double points_;
    bool semibold_;
};

}  // namespace

FeedbackBannerView::FeedbackBannerView(QWidget* parent) : QWidget(parent) {
    setObjectName("feedbackBanner");
    setAttribute(Qt::WA_TranslucentBackground);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    row_ = new QWidget(this);
    row_->setObjectName("bannerRow");
    // The row is exactly the capsule's 54 points; with 10-point top and bottom margins, 34 remain
    // for the 22-point symbol and the two text lines.
    row_->setFixedHeight(static_cast<int>(FeedbackBannerPanel::capsuleHeight));
    outer->addWidget(row_);
    auto* line = new QHBoxLayout(row_);
    line->setContentsMargins(14, 10, 14, 10);
    line->setSpacing(12);

    // Points at symbol_, so refresh only has to change that string.
    auto* symbol = new SymbolBox(&symbol_, 16, QFont::DemiBold, row_);
    symbol->setObjectName("bannerSymbol");
    symbol->setFixedSize(22, 22);
    symbol->color = accent();
    symbolView_ = symbol;
    line->addWidget(symbol, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(1);
    title_ = new QLabel(row_);
    title_->setObjectName("bannerTitle");
    title_->setFont(systemFont(13, QFont::DemiBold));
    title_->setStyleSheet("color: white; background: transparent;");
    // The subtitle text is fixed at construction; refresh only changes the title.
    subtitle_ = new QLabel(QString::fromUtf8(FeedbackReporter::rewardsLine), row_);
    subtitle_->setObjectName("bannerSubtitle");
    subtitle_->setFont(systemFont(11, QFont::Normal));
    subtitle_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(qcolor(subtitleInk).name()));
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    line->addLayout(texts);
    line->addStretch(1);
    line->addSpacing(6);

    accept_ = new QPushButton(QStringLiteral("Tell us"), row_);
    accept_->setObjectName("bannerAccept");
    accept_->setFlat(true);
    accept_->setAccessibleName(QString::fromUtf8(acceptLabel));
    accept_->setFont(systemFont(13, QFont::DemiBold));
    accept_->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 14px;"
                                          " padding: 7px 14px; }")
                               .arg(qcolor(Feedback::accentInk(Feedback::accentColor)).name(), accent().name()));
    // The button is the connection's context, so the handler goes away together with the button.
    QObject::connect(accept_, &QPushButton::clicked, accept_, [] { FeedbackReporter::shared().act(); });
    line->addWidget(accept_, 0, Qt::AlignVCenter);

    close_ = new QPushButton(row_);
    close_->setObjectName("bannerClose");
    close_->setFlat(true);
    close_->setAccessibleName(QStringLiteral("Dismiss"));
    close_->setFixedSize(26, 26);
    close_->setStyleSheet("border: none; background: transparent;");
    // Static so the close mark's name pointer stays valid for every banner that is built.
    static std::string xmark = "xmark";
    auto* mark = new SymbolBox(&xmark, 12, QFont::Bold, close_);
    mark->setFixedSize(26, 26);
    mark->color = QColor::fromRgbF(1, 1, 1, 0.62);
    QObject::connect(close_, &QPushButton::clicked, close_, [] { FeedbackReporter::shared().dismiss("user"); });
    line->addWidget(close_, 0, Qt::AlignVCenter);

    // Keeps the token so the destructor can unregister; refresh then runs once so the current
    // state shows before any change arrives.
    observer_ = FeedbackReporter::shared().observe([this] { refresh(); });
    refresh();
}

// Unregisters so the reporter does not call refresh on a destroyed view.
FeedbackBannerView::~FeedbackBannerView() { FeedbackReporter::shared().unobserve(observer_); }

void FeedbackBannerView::refresh() {
    const auto trigger = FeedbackReporter::shared().phase().trigger();
    // With no trigger the row is hidden, which also makes paintEvent draw nothing.
    row_->setVisible(trigger.has_value());
    if (!trigger) return;
    symbol_ = FeedbackReporter::symbol(*trigger);
    title_->setText(QString::fromUtf8(FeedbackReporter::title(*trigger)));
    update();
}

void FeedbackBannerView::paintEvent(QPaintEvent*) {
    if (!row_->isVisible()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half a point so the 1-point border falls on whole pixels; a 54-high row gives a
    // 53-high rect and a 26.5 radius, which is a full pill.
    const QRectF capsuleRect = QRectF(row_->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = capsuleRect.height() / 2;
    // The shadow: black at 45 %, 5 points down, softened over a few widening rings.
    for (int i = 0; i < 7; ++i) {
        // Each of the seven rings has alpha 255 × 0.45 / 7, truncated to 16, and the rings
        // overlap, so the shade builds up toward the capsule.
        QColor shade(0, 0, 0, static_cast<int>(255 * 0.45 / 7));
        p.setPen(Qt::NoPen);
        p.setBrush(shade);
        const double grow = 2.0 * i;
        // Ring i grows by 2i on each side and moves 5 down: the outermost ring (i = 6) reaches 7
        // above, 12 to the sides and 17 below the capsule.
        p.drawRoundedRect(capsuleRect.adjusted(-grow, -grow + 5, grow, grow + 5), radius + grow, radius + grow);
    }
    // The capsule is painted over the rings' centre, so only their outer parts stay visible.
    p.setBrush(qcolor(capsule));
    p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.14), 1));
    p.drawRoundedRect(capsuleRect, radius, radius);
}

}  // namespace murmelo
