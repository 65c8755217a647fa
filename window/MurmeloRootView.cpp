/*
 * Builds the main window's root view: a fixed-width sidebar with the mark, one button per pane and
 * a line about the speech engine, then a one-pixel divider and a holder for the current pane's
 * view. A button click sets the store's pane; the store observer then restyles every button and,
 * only when the pane has changed, swaps in a new view from makePane. A configuration notification
 * refreshes only the engine line. Both subscriptions are removed in the destructor.
 */
#include "window/MurmeloRootView.h"

#include "core/Brand.h"
#include "core/Prefs.h"
#include "core/Stats.h"
#include "format/Formatter.h"
#include "platform/NotificationCenter.h"
#include "polishsettings/CardText.h"
#include "window/DictationsPane.h"
#include "window/DictionaryPane.h"
#include "window/InsightsPane.h"
#include "window/MurmeloStore.h"
#include "window/SettingsPane.h"
#include "window/StylePane.h"
#include "window/SnippetsPane.h"
#include "window/TransformsPane.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace murmelo {

namespace {
QColor qt(const QMColor& c) { return QColor::fromRgbF(c.red, c.green, c.blue, c.opacity); }

QString css(const BrandColor& c) {
    // Channels are rounded to 0–255 and alpha keeps three decimals: a red of 0.5 gives 128, since
    // 0.5 × 255 + 0.5 is 128.5, truncated.
    return QString("rgba(%1,%2,%3,%4)")
        .arg(int(c.r * 255 + 0.5))
        .arg(int(c.g * 255 + 0.5))
        .arg(int(c.b * 255 + 0.5))
        .arg(c.a, 0, 'f', 3);
}

// The header's mark: a small rounded accent square with a wave, the simple form of the app's mark.
class Mark : public QWidget {
public:
    Mark(bool dark, QWidget* parent) : QWidget(parent), dark_(dark) { setFixedSize(22, 22); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(CardText::ink(Brand::accent(dark_)));
        p.drawRoundedRect(rect(), 6, 6);
        p.setBrush(CardText::ink(Brand::onAccent(dark_)));
        const int bars[] = {6, 12, 8, 14, 6};
        // Five bars 2 wide at x = 4, 7, 10, 13 and 16, each centred on y = 11: the 14-tall bar
        // runs from 4 to 18 inside the 22-pixel square.
        for (int i = 0; i < 5; ++i) p.drawRoundedRect(QRectF(4 + i * 3, 11 - bars[i] / 2.0, 2, bars[i]), 1, 1);
    }

private:
    bool dark_;
};
}  // namespace

QMColor MurmeloRootView::sidebarGround(bool dark) {
    // Fixed greys, one per appearance, rather than a brand colour.
    return dark ? QMColor{0.106, 0.122, 0.145, 1} : QMColor{0.945, 0.945, 0.945, 1};
}

// Reads the preference each time it is called; the configuration observer calls it again to
// refresh the sidebar line.
std::string MurmeloRootView::engineLine() {
    return Prefs::speechEngine() == SpeechEngine::onDevice
               ? "Everything is transcribed on this Mac."
               : "Transcribed on this Mac, with a second read by the engine you chose in Settings.";
}

MurmeloRootView::MurmeloRootView(std::shared_ptr<MurmeloStore> store, bool dark, QWidget* parent)
    : QWidget(parent), store_(std::move(store)), dark_(dark) {
    setMinimumSize(900, 560);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    sidebar_ = new QWidget(this);
    sidebar_->setObjectName("sidebar");
    sidebar_->setFixedWidth(196);
    sidebar_->setAutoFillBackground(true);
    QPalette sp = sidebar_->palette();
    sp.setColor(QPalette::Window, qt(sidebarGround(dark_)));
    sidebar_->setPalette(sp);
    auto* column = new QVBoxLayout(sidebar_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);

    auto* header = new QWidget(sidebar_);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(14, 18, 0, 22);
    headerRow->setSpacing(9);
    headerRow->addWidget(new Mark(dark_, header));
    headerRow->addWidget(CardText::line("Murmelo", CardText::font(19, QFont::DemiBold), Brand::ink(dark_), false, header));
    headerRow->addStretch(1);
    column->addWidget(header);

    for (Pane pane : Panes::allCases()) {
        auto* b = new QPushButton(QString::fromStdString(Panes::title(pane)), sidebar_);
        b->setFocusPolicy(Qt::NoFocus);
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
        QObject::connect(b, &QPushButton::clicked, this, [this, pane] {
            // Counted on every click, also on the pane already shown.
            store_->pane.set(pane);
            Stats::record("settings.opened");
        });
        auto* holder = new QWidget(sidebar_);
        auto* h = new QHBoxLayout(holder);
        h->setContentsMargins(8, 0, 8, 0);
        h->addWidget(b);
        column->addWidget(holder);
        // Kept by pane, so styleButtons can find which button matches the store's current pane.
        buttons_[pane] = b;
    }
    column->addStretch(1);
    engine_ = CardText::line(engineLine(), CardText::font(11), Brand::inkMuted(dark_), true, sidebar_);
    engine_->setContentsMargins(14, 0, 14, 14);
    column->addWidget(engine_);
    row->addWidget(sidebar_);

    auto* divider = new QFrame(this);
    divider->setFixedWidth(1);
    divider->setAutoFillBackground(true);
    QPalette dp = divider->palette();
    dp.setColor(QPalette::Window, CardText::ink(Brand::line(dark_)));
    divider->setPalette(dp);
    row->addWidget(divider);

    paneHolder_ = new QWidget(this);
    auto* paneLayout = new QVBoxLayout(paneHolder_);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(paneHolder_, 1);

    std::weak_ptr<bool> alive = alive_;
    // The callback tests the weak token before touching this view.
    observer_ = store_->observe([this, alive] {
        if (alive.lock()) redraw();
    });
    // Any configuration post, with any object or none: the settings pane may have switched engines.
    configObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        Formatter::configChangedNotification, [this, alive](const platform::Notification&) {
            if (alive.lock()) engine_->setText(QString::fromStdString(engineLine()));
        });
    redraw();
}

MurmeloRootView::~MurmeloRootView() {
    *alive_ = false;
    store_->unobserve(observer_);
    platform::NotificationCenter::defaultCenter().removeObserver(configObserver_);
}

// Runs on every store change. It restyles all buttons, so the one for the shown pane gets the
// accent text, a faint accent fill (0.18 alpha in dark, 0.10 in light) and a bolder font, and
// every other button goes back to plain ink on a transparent fill.
void MurmeloRootView::styleButtons() {
    for (auto& [pane, b] : buttons_) {
        const bool shown = pane == store_->pane();
        const BrandColor fill = shown ? Brand::accent(dark_).withAlpha(dark_ ? 0.18 : 0.10) : BrandColor{0, 0, 0, 0};
        b->setFont(CardText::font(13.5, shown ? QFont::DemiBold : QFont::Normal));
        b->setStyleSheet(QString("QPushButton { text-align: left; border: none; border-radius: 7px; padding: 7px 12px;"
                                 " color: %1; background: %2; outline: none; }")
                             .arg(css(shown ? Brand::accent(dark_) : Brand::ink(dark_)), css(fill)));
    }
}

QWidget* MurmeloRootView::makePane(Pane pane) {
    // Every pane has a view. No default: a pane added to the list without one is a compiler warning,
    // not a blank page. No value outside the seven reaches here: the store only ever holds a named
    // pane, one of Panes::allCases() or what Panes::fromRaw found in the table.
    switch (pane) {
        case Pane::dictations: return new DictationsPane(store_, dark_, paneHolder_);
        case Pane::insights: return new InsightsPane(store_, dark_, paneHolder_);
        case Pane::dictionary: return new DictionaryPane(store_, dark_, paneHolder_);
        case Pane::snippets: return new SnippetsPane(store_, dark_, paneHolder_);
        // Settings is the only pane given the store by reference, and it opens on its settings
        // section.
        case Pane::settings: return new SettingsPane(*store_, SettingsPane::Section::settings, dark_, paneHolder_);
        case Pane::transforms: return new TransformsPane(store_, dark_, paneHolder_);
        case Pane::style: break;
    }
    // Reached only for Style, which breaks out of the switch.
    return new StylePane(store_, dark_, paneHolder_);
}

void MurmeloRootView::redraw() {
    styleButtons();
    const Pane now = store_->pane();
    // Store changes that leave the pane alone, such as a filter change, only restyle the buttons,
    // so the shown view and its state are kept.
    if (shown_ == now) return;
    shown_ = now;
    if (paneView_) {
        paneHolder_->layout()->removeWidget(paneView_);
        paneView_->deleteLater();
        // Hidden at once, because deleteLater frees the old view only when control returns to the
        // event loop.
        paneView_->hide();
    }
    paneView_ = makePane(now);
    paneHolder_->layout()->addWidget(paneView_);
    QMEnvironment env = QMEnvironment::of(this);
    env.colorScheme = dark_ ? QMColorScheme::dark : QMColorScheme::light;
    // The new view gets this view's environment with its colour scheme forced to match dark_.
    QMEnvironment::set(paneView_, env);
}

void MurmeloRootView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), CardText::ink(Brand::ground(dark_)));
}

}  // namespace murmelo
