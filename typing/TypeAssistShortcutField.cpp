/*
 * A settings row for the shortcut that uses the improved message: a title, a key button showing
 * the current shortcut, a Reset button and a hint line. Clicking the key button starts recording,
 * which installs an app-local key-down monitor that swallows every key and hands it to handle. A
 * key with acceptable modifiers and a nameable key is saved through TypeAssistPrefs, Escape
 * cancels, and anything else shows the hint. stop removes the monitor; hiding or destroying the
 * widget also removes it, and each change ends in refresh, which refits the key button to its new
 * text.
 */
#include "typing/TypeAssistShortcutField.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include <cmath>
#include <functional>

#include "core/Brand.h"
#include "delivery/TypeAssistPrefs.h"
#include "display/ViewInk.h"
#include "platform/LocalEvents.h"
#include "platform/Pointer.h"

namespace murmelo {

namespace {

// The size is rounded to whole pixels because the font is set by pixel size.
QFont systemFont(double size, QFont::Weight weight) {
    QFont f;
    f.setPixelSize(static_cast<int>(std::lround(size)));
    f.setWeight(weight);
    return f;
}
QColor q(const BrandColor& c) { return ViewInk::toQ(c); }

// A plain button drawn by hand: its text, optionally on a rounded fill; the click runs on release inside.
class RowButton : public QWidget {
public:
    // text, ink and fill are called on each paint, so the button follows the field's state; refit
    // must run after the text changes to resize it.
    std::function<std::string()> text;
    std::function<QColor()> ink;
    std::function<std::optional<QColor>()> fill;
    std::function<void()> click;
    QFont font;
    double padX = 0, padY = 0;

    explicit RowButton(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::NoFocus); }
    // The size is the text's advance plus padX on each side, and the font's ascent plus descent
    // plus padY above and below; Reset keeps zero padding and fits its text exactly.
    void refit() {
        const QFontMetricsF m(font);
        const QSize s(static_cast<int>(std::ceil(m.horizontalAdvance(QString::fromStdString(text())) + 2 * padX)),
                      static_cast<int>(std::ceil(m.ascent() + m.descent() + 2 * padY)));
        setFixedSize(s);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // With no fill function, or when it gives nullopt, only the text is drawn, as for Reset.
        if (auto f = fill ? fill() : std::nullopt) {
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()), 7, 7);
            p.fillPath(path, *f);
        }
        p.setFont(font);
        p.setPen(ink());
        p.drawText(rect(), Qt::AlignCenter, QString::fromStdString(text()));
    }
    void mousePressEvent(QMouseEvent*) override { pressed_ = true; }
    // The click fires only when the press began on this button and the release lands inside it, so
    // dragging off before releasing cancels.
    void mouseReleaseEvent(QMouseEvent* e) override {
        const bool was = pressed_;
        pressed_ = false;
        if (was && rect().contains(e->position().toPoint()) && click) click();
    }

private:
    bool pressed_ = false;
};

}  // namespace

TypeAssistShortcutField::TypeAssistShortcutField(bool dark, QWidget* parent)
    : QWidget(parent), dark_(dark), label_(TypeAssistPrefs::useKeyLabel()) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    column->addLayout(row);

    title_ = new QLabel("Shortcut to use it", this);
    title_->setFont(systemFont(13, QFont::Normal));
    QPalette tp = title_->palette();
    tp.setColor(QPalette::WindowText, q(Brand::ink(dark_)));
    title_->setPalette(tp);
    row->addWidget(title_);
    row->addStretch(1);

    auto* key = new RowButton(this);
    key->font = systemFont(13, QFont::DemiBold);
    key->padX = 12;
    key->padY = 5;
    key->text = [this] { return buttonText(); };
    key->ink = [this] { return q(recording_ ? Brand::onAccent(dark_) : Brand::ink(dark_)); };
    // The key button always has a fill: the accent while recording, the line colour otherwise.
    key->fill = [this]() -> std::optional<QColor> { return q(recording_ ? Brand::accent(dark_) : Brand::line(dark_)); };
    key->click = [this] { clickKeyButton(); };
    key_ = key;
    row->addWidget(key_);

    auto* reset = new RowButton(this);
    reset->font = systemFont(12, QFont::Normal);
    reset->text = [] { return std::string("Reset"); };
    reset->ink = [this] { return q(Brand::inkMuted(dark_)); };
    reset->click = [this] { clickReset(); };
    reset->setAccessibleName("Reset");
    reset_ = reset;
    row->addWidget(reset_);

    hintLabel_ = new QLabel(this);
    hintLabel_->setFont(systemFont(11, QFont::Normal));
    QPalette hp = hintLabel_->palette();
    hp.setColor(QPalette::WindowText, q(Brand::inkMuted(dark_)));
    hintLabel_->setPalette(hp);
    column->addWidget(hintLabel_);
    // refresh sizes the key button; Reset is refitted once here because its text never changes.
    refresh();
    reset->refit();
}

TypeAssistShortcutField::~TypeAssistShortcutField() {
    // The monitor is removed so it cannot call handle on a destroyed widget.
    if (monitor_) platform::LocalEvents::removeMonitor(*monitor_);
}

std::string TypeAssistShortcutField::buttonText() const { return recording_ ? "Press the keys…" : label_; }

std::string TypeAssistShortcutField::accessibilityLabel() const {
    // Spoken description of the current shortcut, set as the key button's accessible name in
    // refresh.
    return "Shortcut to use the improved message, now " + TypeAssistPrefs::useKeySpoken() + ". Click to change.";
}

void TypeAssistShortcutField::refresh() {
    key_->setAccessibleName(QString::fromStdString(accessibilityLabel()));
    // key_ always holds the RowButton made in the constructor, so this cast matches its real type.
    static_cast<RowButton*>(key_)->refit();
    hintLabel_->setText(QString::fromStdString(hint_));
    // The hint line is shown only while there is a hint.
    hintLabel_->setVisible(!hint_.empty());
}

void TypeAssistShortcutField::start() {
    // Starting clears any earlier hint; the monitor is added only once, even if start is called
    // again.
    hint_.clear();
    recording_ = true;
    if (!monitor_)
        monitor_ = platform::LocalEvents::addKeyDownMonitor(
            [this](const platform::AppKeyEvent& e) -> std::optional<platform::AppKeyEvent> {
                handle(e);
                // Returning nullopt keeps the key from reaching the rest of the app.
                return std::nullopt;  // every key is taken while recording
            });
    refresh();
}

void TypeAssistShortcutField::stop() {
    if (monitor_) platform::LocalEvents::removeMonitor(*monitor_);
    monitor_.reset();
    recording_ = false;
    refresh();
}

void TypeAssistShortcutField::handle(const platform::AppKeyEvent& e) {
    // Escape ends recording and leaves the saved shortcut unchanged.
    if (e.keyCode == escapeKey) {
        stop();
        return;
    }
    const int64_t mods = carbon(e.modifierFlags);
    const std::optional<std::string> key = name(e);
    // A rejected combination keeps recording, so the person can try another key right away.
    if (!TypeAssistPrefs::acceptable(mods) || !key) {
        hint_ = hintText;
        refresh();
        return;
    }
    TypeAssistPrefs::setUseKey(e.keyCode, mods, *key);
    // The label is read back from the prefs after saving rather than built from the key name here.
    label_ = TypeAssistPrefs::useKeyLabel();
    stop();
}

void TypeAssistShortcutField::clickKeyButton() {
    if (recording_) stop();
    else start();
}

void TypeAssistShortcutField::clickReset() {
    stop();
    TypeAssistPrefs::resetUseKey();
    label_ = TypeAssistPrefs::useKeyLabel();
    refresh();
}

void TypeAssistShortcutField::hideEvent(QHideEvent*) {
    // Hiding ends recording, so the monitor never outlives the visible field.
    if (recording_ || monitor_) stop();
}

std::optional<std::string> TypeAssistShortcutField::name(const platform::AppKeyEvent& e) {
    // These key codes map straight to fixed glyphs without reading the key's characters.
    switch (e.keyCode) {
    case 36:
    case 76: return "↩";
    case 48: return "⇥";
    case 49: return "␣";
    case 51: return "⌫";
    default: break;
    }
    if (!e.charactersIgnoringModifiers) return std::nullopt;
    // Upper-casing makes letter keys show as capitals; an empty result has no name.
    const QString upper = QString::fromStdString(*e.charactersIgnoringModifiers).toUpper();
    if (upper.isEmpty()) return std::nullopt;
    // Exactly one character as the person sees it.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, upper);
    // Exactly one grapheme is required: a key that types two characters is rejected, while one
    // letter built from several code units passes.
    if (graphemes.toNextBoundary() != upper.size()) return std::nullopt;
    const char32_t first = upper.toUcs4().front();
    // A first code point at or below 0x20, or at or above 0xF700, has no name.
    if (first <= 0x20 || first >= 0xF700) return std::nullopt;
    return upper.toStdString();
}

// Each of the four platform modifier flags sets its TypeAssistPrefs mask bit; other flags are
// ignored, and no modifiers give 0.
int64_t TypeAssistShortcutField::carbon(uint64_t flags) {
    int64_t mask = 0;
    if (flags & platform::ModifierFlag::shift) mask |= TypeAssistPrefs::shiftMask;
    if (flags & platform::ModifierFlag::option) mask |= TypeAssistPrefs::optionMask;
    if (flags & platform::ModifierFlag::command) mask |= TypeAssistPrefs::commandMask;
    if (flags & platform::ModifierFlag::control) mask |= TypeAssistPrefs::controlMask;
    return mask;
}

}  // namespace murmelo
