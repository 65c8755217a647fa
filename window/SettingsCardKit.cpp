// The pieces every group of the settings pane is drawn with: the card look and hairline rule, the
// notice a settings write posts, and the row makers (note, subhead, group card, switch, key row).
#include "window/SettingsCardKit.h"

#include "platform/Defaults.h"
#include "platform/NotificationCenter.h"
#include "polishsettings/CardText.h"
#include "window/MurmeloWindow.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cmath>

namespace murmelo {

namespace settingskit {

// Posts MurmeloWindow::configChanged on the default center with no payload. Each pane setter that
// changes a listening setting calls this after it has written the new value.
void postConfigChanged() { platform::NotificationCenter::defaultCenter().post(MurmeloWindow::configChanged); }

// Every defaults() read and write in the pane goes to this one standard store, so onlyMyVoiceKey
// and the ZidorKey keys all live side by side.
platform::Defaults& defaults() { return platform::Defaults::standard(); }

// Each channel is scaled from 0–1 to 0–255 and rounded to the nearest whole number, while alpha
// stays a fraction. For example r=0.5, g=0, b=1, a=0.4 gives "rgba(128,0,255,0.4)", because
// lround(127.5) is 128.
QString css(const BrandColor& c) {
    return QString("rgba(%1,%2,%3,%4)")
        .arg(int(std::lround(c.r * 255)))
        .arg(int(std::lround(c.g * 255)))
        .arg(int(std::lround(c.b * 255)))
        .arg(c.a);
}

// Lower-cases through an ICU UTF-16 round trip so non-ASCII letters change too. The fixed
// en_US_POSIX locale gives the same result whatever locale the user runs.
std::string lowerCase(const std::string& text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    u.toLower(icu::Locale("en_US_POSIX"));
    std::string out;
    u.toUTF8String(out);
    return out;
}

void CardFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Insetting a quarter pixel on every side keeps the 0.5-wide pen, which is centred on the
    // path, inside the widget, so the outline is not clipped at the edges.
    const QRectF r = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    // Outline and fill come from the same line colour; only the alphas differ. Dark uses 0.35 for
    // the outline and 0.13 for the fill, light uses 0.45 and 0.07.
    QPen pen(CardText::ink(Brand::line(dark_).withAlpha(dark_ ? 0.35 : 0.45)), 0.5);
    pen.setMiterLimit(10);
    p.setPen(pen);
    p.setBrush(CardText::ink(Brand::line(dark_).withAlpha(dark_ ? 0.13 : 0.07)));
    p.drawRoundedRect(r, 12, 12);
}

void Rule::paintEvent(QPaintEvent*) {
    // Fills the whole rect. The constructor fixes the height at 1, so the result is a one-pixel
    // line as wide as the layout makes it.
    QPainter(this).fillRect(rect(), CardText::ink(Brand::line(dark_).withAlpha(dark_ ? 0.35 : 0.40)));
}

}  // namespace settingskit

using namespace settingskit;

QWidget* SettingsPane::note(const std::string& text) {
    // A note is 11.5 pt muted ink. It passes true as the fourth flag, where subhead and group pass
    // false.
    return CardText::line(text, CardText::font(11.5), Brand::inkMuted(dark_), true);
}

QWidget* SettingsPane::subhead(const std::string& title) {
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 6, 0, 0);
    col->setSpacing(9);
    col->addWidget(new Rule(dark_, w));
    col->addWidget(CardText::line(title, CardText::font(12, QFont::DemiBold), Brand::inkMuted(dark_), false, w));
    // The "subhead:" prefix on the object name lets this block be found by its title without
    // clashing with a group card of the same name.
    w->setObjectName(QString::fromStdString("subhead:" + title));
    return w;
}

QWidget* SettingsPane::group(const std::string& title, const std::vector<QWidget*>& content) {
    // The frame starts with no parent; whoever places the returned widget takes ownership. The
    // content widgets are reparented into the frame when the layout adopts them.
    auto* frame = new CardFrame(dark_, nullptr);
    auto* col = new QVBoxLayout(frame);
    col->setContentsMargins(18, 16, 18, 16);
    col->setSpacing(11);
    col->addWidget(CardText::line(title, CardText::font(13.5, QFont::DemiBold), Brand::ink(dark_), false, frame));
    for (QWidget* w : content) col->addWidget(w);
    frame->setObjectName(QString::fromStdString(title));
    // Keyed by title, so a second group with the same title replaces the entry, and groups_ points
    // at the most recently built card.
    groups_[title] = frame;
    return frame;
}

QWidget* SettingsPane::toggle(const std::string& title, bool on, std::function<void(bool)> changed) {
    auto* box = new QCheckBox(QString::fromStdString(title));
    box->setFont(CardText::font(13));
    box->setObjectName(QString::fromStdString("switch:" + title));
    // With signals blocked, setChecked cannot emit toggled, so changed is not called for the
    // starting value. Only later clicks reach it.
    box->blockSignals(true);  // the first value shown is not a change
    box->setChecked(on);
    box->blockSignals(false);
    QPalette pal = box->palette();
    pal.setColor(QPalette::WindowText, CardText::ink(Brand::ink(dark_)));
    pal.setColor(QPalette::Highlight, CardText::ink(Brand::accent(dark_)));
    box->setPalette(pal);
    // The connection's context is the box itself, so the moved-in callback is released when the
    // checkbox is destroyed.
    QObject::connect(box, &QCheckBox::toggled, box, [changed = std::move(changed)](bool v) { changed(v); });
    return box;
}

QWidget* SettingsPane::keyRow(const std::string& name, std::string& entry, const std::string& placeholder,
                              std::function<void()> save, std::function<void()> remove) {
    // entry is taken by reference and rewritten on every edit, so the string it refers to must
    // stay alive as long as the field can emit textChanged.
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    auto* field = new QLineEdit(row);
    field->setEchoMode(QLineEdit::Password);
    field->setFixedWidth(300);
    field->setPlaceholderText(QString::fromStdString(placeholder));
    field->setText(QString::fromStdString(entry));
    field->setObjectName(QString::fromStdString("field:" + name));
    auto* saveButton = new QPushButton("Save key", row);
    saveButton->setObjectName(QString::fromStdString("save:" + name));
    // Save is enabled only when trimmedKey(entry) is non-empty. This is checked once here and
    // again on each text change, so a key of only spaces cannot be saved.
    saveButton->setEnabled(!trimmedKey(entry).empty());
    QObject::connect(field, &QLineEdit::textChanged, saveButton, [&entry, saveButton](const QString& text) {
        entry = text.toStdString();
        saveButton->setEnabled(!trimmedKey(entry).empty());
    });
    // Save and Remove use the pane as their context, so both connections end when the pane is
    // destroyed.
    QObject::connect(saveButton, &QPushButton::clicked, this, [save = std::move(save)] { save(); });
    h->addWidget(field);
    h->addWidget(saveButton);
    // An empty remove function means no Remove button is created at all.
    if (remove) {
        auto* removeButton = new QPushButton("Remove", row);
        removeButton->setObjectName(QString::fromStdString("remove:" + name));
        QObject::connect(removeButton, &QPushButton::clicked, this, [remove = std::move(remove)] { remove(); });
        h->addWidget(removeButton);
    }
    h->addStretch(1);
    row->setObjectName(QString::fromStdString("keyRow:" + name));
    return row;
}

// Explicit instantiation that emits picker<std::string> in this translation unit, the value type
// the Listening card's "Record from" microphone picker uses.
template QWidget* SettingsPane::picker<std::string>(const std::string&, std::string, const std::vector<std::string>&,
                                                     std::function<std::string(std::string)>,
                                                     std::function<void(std::string)>, double);

}  // namespace murmelo
