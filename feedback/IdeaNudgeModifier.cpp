/*
 * Builds a hidden card inside the host widget and watches the host's show, hide and resize events
 * through an event filter. Each show counts a session and starts a wait timer. When that timer
 * fires and IdeaNudge allows it, the showing is recorded, the card is placed at the bottom, and a
 * second timer hides it again. Both timers run on the main run loop and capture this, so they are
 * cancelled on a new show, on hide and in the destructor. Sharing opens the composer sheet kept in
 * sheet_, and the close button records a dismissal.
 */
#include "feedback/IdeaNudgeModifier.h"

#include "feedback/Feedback.h"
#include "feedback/FeedbackView.h"
#include "feedback/IdeaNudge.h"
#include "platform/AppWindow.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/WidgetWindows.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace murmelo {

IdeaNudgeModifier* feedbackIdeaNudge(QWidget* host) { return new IdeaNudgeModifier(host); }

// The QObject parent is the host, so the host owns this object and destroys it along with itself.
IdeaNudgeModifier::IdeaNudgeModifier(QWidget* host) : QObject(host), host_(host) {
    card_ = new QWidget(host_);
    card_->setObjectName("ideaNudgeCard");
    card_->setStyleSheet("#ideaNudgeCard { border-radius: 16px; border: 1px solid rgba(128,128,128,0.25);"
                         " background: palette(window); }");
    card_->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(card_);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new QLabel("Got an idea? It pays.", card_);
    title->setObjectName("ideaNudgeTitle");
    QFont bold = title->font();
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    auto* line = new QLabel(QString::fromStdString(Feedback::rewards().copy.settingsLine), card_);
    line->setObjectName("ideaNudgeLine");
    line->setWordWrap(true);
    texts->addWidget(title);
    texts->addWidget(line);
    row->addLayout(texts, 1);
    auto* share = new QPushButton("Share an idea", card_);
    share->setObjectName("ideaNudgeShare");
    connect(share, &QPushButton::clicked, this, [this] { shareIdea(); });
    row->addWidget(share);
    auto* close = new QPushButton(QString::fromUtf8("\u2715"), card_);
    close->setObjectName("ideaNudgeClose");
    close->setFlat(true);
    close->setAccessibleName("Not now");
    connect(close, &QPushButton::clicked, this, [this] { notNow(); });
    row->addWidget(close);
    card_->hide();
    // When the host is already on screen, no Show event will come, so the first session is started
    // here.
    host_->installEventFilter(this);
    if (host_->isVisible()) appeared();
}

IdeaNudgeModifier::~IdeaNudgeModifier() { cancelTimers(); }

bool IdeaNudgeModifier::eventFilter(QObject* watched, QEvent* event) {
    if (watched == host_) {
        if (event->type() == QEvent::Show) appeared();
        if (event->type() == QEvent::Hide) cancelTimers();
        if (event->type() == QEvent::Resize && visible_) setVisible(true);
    }
    // Returning false lets the host handle every event as usual.
    return false;
}

void IdeaNudgeModifier::cancelTimers() {
    auto& loop = platform::RunLoop::main();
    if (waitTimer_) loop.cancel(waitTimer_);
    if (hideTimer_) loop.cancel(hideTimer_);
    // 0 marks that no timer is pending.
    waitTimer_ = hideTimer_ = 0;
}

void IdeaNudgeModifier::appeared() {
    // Cancelling first keeps a repeated Show from leaving two wait timers running.
    cancelTimers();
    IdeaNudge::noteSession(platform::Clock::now());
    waitTimer_ = platform::RunLoop::main().postAfter(delaySeconds, [this] {
        waitTimer_ = 0;
        const double now = platform::Clock::now();
        if (!IdeaNudge::eligible(now)) return;
        // The showing is recorded before the card appears, so it counts toward the yearly limit
        // even when the card is hidden early.
        IdeaNudge::recordShown(now);
        setVisible(true);
        hideTimer_ = platform::RunLoop::main().postAfter(shownSeconds, [this] {
            hideTimer_ = 0;
            setVisible(false);
        });
    });
}

void IdeaNudgeModifier::setVisible(bool shown) {
    visible_ = shown;
    if (!shown) {
        card_->hide();
        return;
    }
    const QSize size = card_->sizeHint();
    // Keeps a 16 px margin on each side. A host 400 wide with a 500-wide hint gives width 368 at x
    // 16, and the card's bottom sits 18 px above the host's bottom.
    const int width = std::min(size.width(), std::max(0, host_->width() - 32));
    card_->setGeometry((host_->width() - width) / 2, host_->height() - 18 - size.height(), width, size.height());
    card_->raise();
    card_->show();
}

void IdeaNudgeModifier::shareIdea() {
    setVisible(false);
    // Opens the composer for an idea with no screenshot; sharing does not count as a dismissal.
    sheet_.present(host_, FeedbackIntent::Kind::idea, std::nullopt);
}

void IdeaNudgeModifier::notNow() {
    IdeaNudge::recordDismissal(platform::Clock::now());
    setVisible(false);
}

}  // namespace murmelo
