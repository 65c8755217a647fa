#include "permscreens/SummaryScreenWidget.h"

#include "draghelper/QMBalancedWrap.h"
#include "permscreens/QMChecklistButton.h"
#include "permscreens/QMChecklistInk.h"
#include "permscreens/WizardScreenParts.h"

#include <QBoxLayout>
#include <QPainter>

#include <cmath>

namespace murmelo {

namespace Ink = QMChecklistInk;
namespace Parts = WizardScreenParts;

// Lays the whole summary out once, from the SummaryScreen it is given. Nothing here refreshes it
// later; new readings reach it as a new widget. rows_, marks_ and tags_ each get one entry per
// permission, in list order, so a single index addresses all three.
SummaryScreenWidget::SummaryScreenWidget(SummaryScreen screen, bool dark, QWidget* parent)
    : QWidget(parent), screen_(std::move(screen)), dark_(dark) {
    const QMResolvedBrand& brand = screen_.brand;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addSpacing(12);
    // This stretch and the one before the footnote split the spare height, which keeps the header,
    // cards and buttons centred vertically.
    column->addStretch(1);

    auto* header = new QVBoxLayout();
    header->setSpacing(14);
    header->setContentsMargins(28, 0, 28, 22);
    header->addWidget(new Parts::MarkView(brand.mark, 40, this));
    title_ = Parts::text(screen_.title(), Ink::font(26, QFont::DemiBold), Ink::colour(brand.ink), this);
    header->addWidget(title_);
    lead_ = Parts::text(screen_.lead(), Ink::font(14), Ink::colour(brand.inkMuted), this);
    header->addWidget(lead_);
    column->addLayout(header);

    auto* list = new QVBoxLayout();
    list->setSpacing(10);
    list->setContentsMargins(28, 0, 28, 0);
    for (const auto& p : screen_.permissions) {
        std::optional<QColor> line;
        // Without a cardLine role the card is drawn with no border line.
        if (brand.cardLine) line = Ink::colour(*brand.cardLine);
        auto* card = new Parts::Box(Ink::colour(brand.card), line, 10, this);
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(14, 14, 14, 14);
        row->setSpacing(12);
        const bool granted = screen_.isGranted(p.id);
        // The colour choice mirrors rowSymbol: accentText with the filled tick, quiet with the
        // empty circle.
        auto* mark = new Parts::SymbolView(screen_.rowSymbol(p.id), 15, Ink::colour(granted ? brand.accentText : brand.quiet), card);
        auto* markColumn = new QVBoxLayout();
        // The 1-pixel top margin and trailing stretch pin the mark beside the title line even when
        // the benefit wraps to more lines.
        markColumn->setContentsMargins(0, 1, 0, 0);
        markColumn->addWidget(mark);
        markColumn->addStretch(1);
        row->addLayout(markColumn);
        auto* words = new QVBoxLayout();
        words->setSpacing(3);
        auto* titleLine = new QHBoxLayout();
        titleLine->setSpacing(6);
        titleLine->addWidget(Parts::text(p.title, Ink::font(14, QFont::Medium), Ink::colour(brand.ink), card,
                                         Qt::AlignLeft | Qt::AlignVCenter, false));
        QWidget* tag = nullptr;
        // A required permission gets no tag, and null is still pushed to tags_ so the indexes stay
        // aligned.
        if (p.isOptional) {
            tag = Parts::capsule(SummaryScreen::optionalTag, Ink::font(10, QFont::Medium), Ink::colour(brand.tagInk),
                                 Ink::colour(brand.tag), 6, 2, card);
            titleLine->addWidget(tag, 0, Qt::AlignVCenter);
        }
        titleLine->addStretch(1);
        words->addLayout(titleLine);
        words->addWidget(Parts::text(p.benefit, Ink::font(12.5), Ink::colour(brand.inkMuted), card));
        row->addLayout(words, 1);
        list->addWidget(card);
        rows_.push_back(card);
        marks_.push_back(mark);
        tags_.push_back(tag);
    }
    column->addLayout(list);

    QMChecklistButton::Look primary;
    primary.text = Ink::colour(brand.onAccent);
    primary.fill = Ink::colour(brand.accent);
    primary.font = Ink::font(13.5, QFont::DemiBold);
    primary.radius = 8, primary.padX = 22, primary.padY = 9, primary.minWidth = 0;
    start_ = new QMChecklistButton(SummaryScreen::startLabel, primary, this);
    // The button is the connection's context, so the lambda is dropped with it. An empty start
    // callback makes the click do nothing.
    QObject::connect(start_, &QAbstractButton::clicked, start_, [this] {
        if (screen_.start) screen_.start();
    });
    column->addSpacing(28);
    column->addWidget(start_, 0, Qt::AlignHCenter);

    QMChecklistButton::Look link;
    link.kind = QMChecklistButton::Kind::link;
    link.text = Ink::colour(brand.inkMuted);
    link.font = Ink::font(12);
    link.padX = 0, link.padY = 2, link.minWidth = 0;
    notNow_ = new QMChecklistButton(SummaryScreen::notNowLabel, link, this);
    QObject::connect(notNow_, &QAbstractButton::clicked, notNow_, [this] {
        if (screen_.notNow) screen_.notNow();
    });
    column->addSpacing(12);
    column->addWidget(notNow_, 0, Qt::AlignHCenter);

    column->addSpacing(12);
    column->addStretch(1);
    footnote_ = Parts::text(screen_.footnote(), Ink::font(11), Ink::colour(brand.inkMuted), this, Qt::AlignHCenter | Qt::AlignTop);
    column->addWidget(footnote_, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    // Only the starting size; inside the root view the column layout sizes it.
    resize(660, 700);
}

void SummaryScreenWidget::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The footnote's lines come out even: the narrowest width that keeps its height at the full width.
    const double full = std::max(1, width() - 56);
    footnote_->setFixedWidth(QMBalancedWrap::balancedTextWidth(footnote_->text(), footnote_->font(), full));
}

void SummaryScreenWidget::paintEvent(QPaintEvent*) {
    // The root view turns this off and paints the ground behind all screens itself.
    if (!groundDrawn_) return;
    QPainter p(this);
    const auto& ground = screen_.brand.ground;
    p.fillRect(rect(), Ink::ground(ground, dark_));
}

}  // namespace murmelo
