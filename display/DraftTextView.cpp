/*
 * Keeps a plain-text editor in step with a draft controller in both directions. Typing is
 * forwarded to the draft as a replaced range plus the inserted text, and refresh copies the
 * draft's full text back into the editor. A reentrancy counter tells the two directions apart, so
 * text the view sets itself is never reported as typing. Return and Escape are taken by the view
 * and reported through callbacks.
 */
#include "display/DraftTextView.h"

#include "delivery/DraftController.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>

#include <cmath>

namespace murmelo {

DraftTextView::DraftTextView(std::shared_ptr<DraftController> draft, double fontSize, QWidget* parent)
    : QTextEdit(parent), draft_(std::move(draft)) {
    QFont f;
    // The size is rounded to whole pixels, so 12.5 becomes 13.
    f.setPixelSize(static_cast<int>(std::lround(fontSize)));
    setFont(f);
    document()->setDefaultFont(f);
    setAcceptRichText(false);
    setFrameStyle(QFrame::NoFrame);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    document()->setDocumentMargin(0);
    // The person's typing goes to the draft, which keeps the text; the view only mirrors it.
    connect(document(), &QTextDocument::contentsChange, this, [this](int at, int removed, int added) {
        // setPlainText in refresh also fires this signal; without the counter the draft's own text
        // would come back to it as typing.
        if (programmatic_ || !draft_) return;
        // The inserted piece is read from the new text at the change position; {at, removed} is
        // the span it replaced.
        const QString piece = toPlainText().mid(at, added);
        // The counter stays raised during the call, so any document change the draft causes
        // meanwhile is not forwarded again.
        ++programmatic_;
        draft_->personTypes({at, removed}, piece.toStdU16String());
        --programmatic_;
    });
    refresh();
}

void DraftTextView::refresh() {
    if (!draft_) return;
    const QString now = QString::fromStdString(draft_->fullText());
    // Skipping equal text avoids setPlainText, which would move the cursor and the scroll
    // position.
    if (now == toPlainText()) return;
    ++programmatic_;
    setPlainText(now);
    --programmatic_;
}

double DraftTextView::contentHeight() const {
    QTextDocument* d = document();
    // The view's own width: a hidden view's viewport has not followed its last resize yet.
    const int scroller = verticalScrollBar() && verticalScrollBar()->isVisible() ? verticalScrollBar()->width() : 0;
    // The width is kept at least 1 so a zero-width view still lays out.
    d->setTextWidth(std::max(1, width() - scroller));
    return std::ceil(d->documentLayout()->documentSize().height());
}

void DraftTextView::scrollToEnd() {
    if (QScrollBar* bar = verticalScrollBar()) bar->setValue(bar->maximum());
}

void DraftTextView::keyPressEvent(QKeyEvent* e) {
    // Shift+Return falls through to QTextEdit and inserts a line break.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !(e->modifiers() & Qt::ShiftModifier)) {
        if (onSubmit) onSubmit();
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        if (onCancel) onCancel();
        return;
    }
    QTextEdit::keyPressEvent(e);
}

}  // namespace murmelo
