/*
 * Turns a `QMUpdateCardView` into the card's Qt widget. The constructor sets a palette for the
 * light or dark appearance and builds a centred column: icon, title, notes, an optional link, the
 * silent checkbox, and a row of buttons. Each control is wired back to the view's callbacks or its
 * silent setter. `showEvent` and `render` both call `appear()` and then set the checkbox from the
 * view. `render` also paints the widget into an image off screen.
 */
#include "update/QMUpdateCardWidget.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/URLOpener.h"
#include "update/QMUpdateInk.h"
#include "update/QMUpdatePrimaryButton.h"

namespace murmelo {

namespace {

QColor qcolor(const platform::Color& c, bool dark) {
    const auto rgb = c.srgb(dark);
    // A colour with no sRGB form becomes fully transparent.
    if (!rgb) return QColor(0, 0, 0, 0);
    return QColor::fromRgbF(float(rgb->r), float(rgb->g), float(rgb->b), float(rgb->a));
}

// The window ground the card sits on, per appearance.
QColor ground(bool dark) { return dark ? QColor(0x32, 0x32, 0x32) : QColor(0xEC, 0xEC, 0xEC); }

QFont cardFont(double size, bool semibold = false) {
    QFont f;
    f.setPointSizeF(size);
    if (semibold) f.setWeight(QFont::DemiBold);
    return f;
}

// Word wrap lets long names and notes break within the card's fixed width; the text colour is set
// through the palette's `WindowText`.
QLabel* centredLabel(const std::string& text, double size, const QColor& ink, bool semibold, QWidget* parent) {
    auto* label = new QLabel(QString::fromStdString(text), parent);
    label->setFont(cardFont(size, semibold));
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, ink);
    label->setPalette(pal);
    return label;
}

}  // namespace

QMUpdateCardWidget::QMUpdateCardWidget(QMUpdateCardView view, bool dark, QWidget* parent)
    : QWidget(parent), view_(std::move(view)), dark_(dark) {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ground(dark));
    pal.setColor(QPalette::WindowText, qcolor(platform::Color::label(), dark));
    pal.setColor(QPalette::ButtonText, qcolor(platform::Color::label(), dark));
    pal.setColor(QPalette::Button, dark ? QColor(0x5A, 0x5A, 0x5A) : QColor(0xFF, 0xFF, 0xFF));
    pal.setColor(QPalette::Base, dark ? QColor(0x1E, 0x1E, 0x1E) : QColor(0xFF, 0xFF, 0xFF));
    setPalette(pal);
    setAutoFillBackground(true);
    // The width is fixed at 380; the height comes from `adjustSize` once the column is built.
    setFixedWidth(int(QMUpdateCardView::width));

    // Notes, checkbox text and labels share this secondary ink.
    const QColor secondary = qcolor(QMUpdateInk::secondary(), dark);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(int(QMUpdateCardView::paddingX), int(QMUpdateCardView::paddingTop),
                               int(QMUpdateCardView::paddingX), int(QMUpdateCardView::paddingBottom));
    column->setSpacing(int(QMUpdateCardView::spacing));

    // The icon row is left out when there are no bytes or they do not decode as PNG.
    if (view_.icon) {
        QPixmap pixmap;
        if (pixmap.loadFromData(reinterpret_cast<const uchar*>(view_.icon->data()), uint(view_.icon->size()), "PNG")) {
            // With a side of 64, the pixmap is scaled to 128×128, and a device pixel ratio of 2
            // shows it at 64 points.
            const int side = int(QMUpdateCardView::iconSize);
            icon_ = new QLabel(this);
            // Drawn at twice the points so a 2x render stays sharp.
            QPixmap scaled = pixmap.scaled(side * 2, side * 2, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            scaled.setDevicePixelRatio(2);
            icon_->setPixmap(scaled);
            icon_->setFixedSize(side, side);
            column->addWidget(icon_, 0, Qt::AlignHCenter);
        }
    }
    title_ = centredLabel(view_.title(), QMUpdateCardView::titleSize, qcolor(platform::Color::label(), dark), true, this);
    column->addWidget(title_);
    notes_ = centredLabel(QMUpdateCardView::notes(), QMUpdateCardView::notesSize, secondary, false, this);
    column->addWidget(notes_);
    // The link row exists only when `link()` returns an address. That address is HTML-escaped into
    // the anchor, and activating the link opens it through `URLOpener`.
    if (const auto url = QMUpdateCardView::link()) {
        link_ = centredLabel(QMUpdateCardView::linkTitle, QMUpdateCardView::linkSize, qcolor(view_.accent, dark), false, this);
        link_->setCursor(Qt::PointingHandCursor);
        link_->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
        link_->setText(QString("<a href=\"%1\" style=\"color:%2;text-decoration:none\">%3</a>")
                           .arg(QString::fromStdString(*url).toHtmlEscaped(), qcolor(view_.accent, dark).name(),
                                QString(QMUpdateCardView::linkTitle)));
        QObject::connect(link_, &QLabel::linkActivated, this,
                         [](const QString& href) { platform::URLOpener::open(href.toStdString()); });
        column->addWidget(link_);
    }
    checkbox_ = new QCheckBox(QString(QMUpdateCardView::checkboxTitle), this);
    checkbox_->setFont(cardFont(QMUpdateCardView::checkboxSize));
    {
        QPalette cp = checkbox_->palette();
        cp.setColor(QPalette::WindowText, secondary);
        checkbox_->setPalette(cp);
    }
    column->addWidget(checkbox_, 0, Qt::AlignHCenter);
    // Every toggle writes the silent switch through the view, including the `setChecked` made in
    // `showEvent`.
    QObject::connect(checkbox_, &QCheckBox::toggled, this, [this](bool on) { view_.setSilentFromNowOn(on); });

    // The stretches on both sides of the row centre its buttons.
    column->addSpacing(int(QMUpdateCardView::buttonsExtraTop));
    auto* row = new QHBoxLayout;
    row->setSpacing(int(QMUpdateCardView::buttonSpacing));
    row->addStretch(1);
    // For a critical update there is no Later button, and Escape falls through to the base class.
    if (QMUpdateCardView::showsLater()) {
        later_ = new QPushButton(QString(QMUpdateCardView::laterTitle), this);
        later_->setFont(cardFont(13));
        later_->setMinimumHeight(30);
        QObject::connect(later_, &QPushButton::clicked, this, [this] { view_.onLater(); });
        row->addWidget(later_);
    }
    updateNow_ = new QMUpdatePrimaryButton(QMUpdatePrimaryButtonStyle{view_.accent}, QMUpdateCardView::updateNowTitle, this);
    QObject::connect(updateNow_, &QAbstractButton::clicked, this, [this] { view_.onUpdateNow(); });
    row->addWidget(updateNow_);
    row->addStretch(1);
    column->addLayout(row);
    adjustSize();
}

// `appear()` loads the switch only when the view holds no value yet, so a choice made in the card
// survives a later show.
void QMUpdateCardWidget::showEvent(QShowEvent* e) {
    view_.appear();
    checkbox_->setChecked(view_.silentFromNowOn());
    QWidget::showEvent(e);
}

void QMUpdateCardWidget::keyPressEvent(QKeyEvent* e) {
    // Return or Enter clicks Update Now, and Escape clicks Later. The click runs the same
    // connected handler as a mouse press.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && updateNow_) return updateNow_->click();
    if (e->key() == Qt::Key_Escape && later_) return later_->click();
    QWidget::keyPressEvent(e);
}

// The checkbox is synced under a signal blocker, so rendering never writes the switch. The image
// is width × scale by height × scale, truncated to whole pixels (380 at scale 2 gives 760). It is
// filled with the ground colour before the widget paints.
QImage QMUpdateCardWidget::render(double scale) {
    view_.appear();
    {
        const QSignalBlocker quiet(checkbox_);
        checkbox_->setChecked(view_.silentFromNowOn());
    }
    ensurePolished();
    adjustSize();
    QImage image(QSize(int(width() * scale), int(height() * scale)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(ground(dark_));
    QPainter p(&image);
    QWidget::render(&p);
    return image;
}

}  // namespace murmelo
