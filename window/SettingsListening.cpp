// The Listening group of the settings list: the trigger and its keys, Zidor Flow's shortcut, the
// microphone choice, and the recording display's look with its preview (the caption miniature drawn,
// or the live pill placed where it stands on screen).
#include "window/SettingsPane.h"
#include "window/SettingsCardKit.h"

#include "QMMenuKit/MurmeloPicker.h"
#include "core/Prefs.h"
#include "core/Stats.h"
#include "display/CompactHUDView.h"
#include "display/HUDPosition.h"
#include "display/HUDSize.h"
#include "display/HUDStyle.h"
#include "display/HUDWave.h"
#include "display/PillColor.h"
#include "display/PillInk.h"
#include "input/HoldKey.h"
#include "input/ZidorKey.h"
#include "platform/NotificationCenter.h"
#include "polishsettings/CardText.h"
#include "window/CompactHUDPreview.h"

#include <QColorDialog>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace murmelo {

using namespace settingskit;

std::string SettingsPane::optionShiftWText(const Mirrors& m) {
    // Precedence: a pending message from flipOptionShiftW comes first, then the owned text, then
    // the offer to move the key.
    if (m.optionShiftWNote) return *m.optionShiftWNote;
    if (m.ownsOptionShiftW)
        return "Zidor Flow's Option-Shift-W starts Murmelo now, beside your trigger key. Turn this off to give it back.";
    return "Moves Zidor Flow's Option-Shift-W to Murmelo in one click, and back the same way.";
}

std::string SettingsPane::micNote(const std::string& choice) {
    // An empty choice is the "Automatic" entry that micOptions always puts first.
    return choice.empty() ? "Murmelo picks the best microphone using the order below."
                          : "Murmelo uses this microphone whenever it is connected, and the order below when it is not.";
}

SettingsPane::MicOptions SettingsPane::micOptions(const std::string& choice, const std::vector<MicRoute::Input>& inputs,
                                                  bool corvinetUsable, const std::optional<std::string>& storedName) {
    // Example: choice "X", inputs A and B, stored name "Desk". The values are ["", A, B, X] and
    // the labels are ["Automatic", A's name, B's name, "Desk (not connected)"].
    MicOptions o;
    o.values.push_back("");
    for (const auto& input : inputs) {
        // When Corvinet cannot be used, its input is left out. If it was the stored choice, it
        // then comes back below as not connected.
        if (!corvinetUsable && input.uid == MicRoute::corvinetUID) continue;
        // Two inputs with one id: the first one's name stands, and the id is offered once.
        if (o.names.emplace(input.uid, input.name).second) o.values.push_back(input.uid);
    }
    // A stored choice that is not among the live inputs is kept in the list, so the picker can
    // still show the current selection.
    if (!choice.empty() && !o.names.count(choice)) {
        o.names[choice] = storedName.value_or("Picked microphone") + " (not connected)";
        o.values.push_back(choice);
    }
    for (const auto& v : o.values) {
        if (v.empty()) o.labels.push_back("Automatic");
        else if (const auto it = o.names.find(v); it != o.names.end()) o.labels.push_back(it->second);
        else o.labels.push_back(v);
    }
    return o;
}

SettingsPane::MicOptions SettingsPane::micOptionsNow() const {
    // Usability of Corvinet here only means that its device is present right now.
    return micOptions(m_.micChoice, MicRoute::inputs(), MicRoute::corvinetDevice().has_value(), Prefs::micChoiceName());
}

std::string SettingsPane::positionNote(HUDPosition position) {
    // detail() supplies the position-specific sentence, and the drag hint is always appended after
    // it.
    return detail(position) + " You can also drag the panel while it is up: it snaps to the " +
           "nearest corner or edge and stays there until you pick a position here.";
}

std::string SettingsPane::showsTextNote(bool on) {
    return on ? "Turning this off shrinks it to a small badge that only says it is listening. Useful when somebody "
                "can see your screen."
              : "Off: a small badge, no transcript. Nobody looking at your screen sees what you are saying.";
}

std::string SettingsPane::previewIdentity(HUDStyle style, HUDSize size, HUDWave wave) {
    // Joins the three raw values with hyphens, for example "a", "b" and "c" give "a-b-c".
    // hudPreview compares this string to decide whether the live pill must be remade.
    return std::string(rawValue(style)) + "-" + std::string(rawValue(size)) + "-" + std::string(rawValue(wave));
}

Size SettingsPane::captionMiniature(HUDSize size, bool showsText) {
    const Size panelSize = panel(size);
    // Scaled to 0.46 of the panel. Without text the width falls back to 96 before scaling. For
    // example a 400×60 panel gives 184×27.6, or 44.16×27.6 with text hidden.
    return {0.46 * (showsText ? panelSize.width : 96.0), 0.46 * panelSize.height};
}

// 0.19 of the miniature's height, never below 6 pt. A height of 27.6 gives 5.24, so the result is
// 6.
double SettingsPane::sampleFontSize(HUDSize size) { return std::max(0.19 * captionMiniature(size, true).height, 6.0); }

QRectF SettingsPane::displayRect(Size box, Size display, HUDPosition position, bool compact) {
    // Centre has no padding; otherwise compact uses 14 and caption 12. For example a 400×120 box
    // with a 100×30 display at the bottom in compact gives x=150 and y=120−14−30=76.
    const double pad = position == HUDPosition::centre ? 0 : (compact ? 14 : 12);
    const double x = (box.width - display.width) / 2;
    double y = 0;
    switch (position) {
        case HUDPosition::top: y = pad; break;
        case HUDPosition::bottom: y = box.height - pad - display.height; break;
        case HUDPosition::centre: y = (box.height - display.height) / 2; break;
    }
    return {x, y, display.width, display.height};
}

Size SettingsPane::compactSize(HUDStyle style, HUDSize size) {
    // A throwaway pill, made only to learn its natural size, with the stored voice look.
    CompactHUDView probe(style, size, /*vertical=*/false, Prefs::hudWave());
    return probe.preferredSize();
}

void SettingsPane::chooseTrigger(TriggerMode mode) {
    if (mode == m_.triggerMode) return;
    m_.triggerMode = mode;
    Prefs::setTriggerMode(mode);
    postConfigChanged();
    rebuild();
}

void SettingsPane::chooseHoldKey(HoldKey key) {
    if (key == m_.holdKey) return;
    m_.holdKey = key;
    Prefs::setHoldKey(key);
    // Unlike the other setters, this one also records "hotkey.changed".
    Stats::record("hotkey.changed");
    postConfigChanged();
    rebuild();
}

void SettingsPane::flipOptionShiftW(bool on) {
    if (on == m_.ownsOptionShiftW) return;
    m_.ownsOptionShiftW = on;
    // The pending text takes precedence in optionShiftWText for as long as optionShiftWNote holds
    // it.
    m_.optionShiftWNote = on ? "Moving Zidor Flow's key here…" : "Giving it back to Zidor Flow…";
    // Carries the new position as a bool inside std::any. This setter posts ZidorKey::requested
    // rather than configChanged.
    platform::NotificationCenter::defaultCenter().post(ZidorKey::requested, std::any(on));
    rebuild();
}

void SettingsPane::flipMornings(bool on) {
    if (on == m_.optionShiftWMornings) return;
    m_.optionShiftWMornings = on;
    // On writes the mornings schedule and off removes it. The applied key is cleared either way,
    // and no configChanged is posted.
    if (on) defaults().setString(ZidorKey::scheduleKey, mornings);
    else defaults().remove(ZidorKey::scheduleKey);
    defaults().remove(ZidorKey::appliedKey);
    rebuild();
}

void SettingsPane::setLatch(bool on) {
    if (on == m_.latch) return;
    m_.latch = on;
    Prefs::setDoubleTapLatch(on);
    // No rebuild for latch or Escape: no other row depends on either value.
    postConfigChanged();
}

void SettingsPane::setEscapeCancels(bool on) {
    if (on == m_.escapeCancels) return;
    m_.escapeCancels = on;
    Prefs::setEscapeCancels(on);
    postConfigChanged();
}

void SettingsPane::pickMic(const std::string& uid, const std::map<std::string, std::string>& names) {
    if (uid == m_.micChoice) return;
    m_.micChoice = uid;
    // Automatic clears both the stored name and the uid.
    if (uid.empty()) {
        Prefs::setMicChoiceName(std::nullopt);
        Prefs::setMicChoiceUID(std::nullopt);
    } else {
        // Named by the drawing that offered it; an entry it did not name keeps the stored name.
        if (const auto it = names.find(uid); it != names.end()) Prefs::setMicChoiceName(MicRoute::bareName(it->second));
        else Prefs::setMicChoiceName(Prefs::micChoiceName());
        Prefs::setMicChoiceUID(uid);
    }
    postConfigChanged();
    rebuild();
}

void SettingsPane::setFollowZidorMic(bool on) {
    if (on == m_.followZidorMic) return;
    m_.followZidorMic = on;
    Prefs::setFollowZidorMic(on);
    postConfigChanged();
    rebuild();
}

void SettingsPane::setRecordThroughCorvinet(bool on) {
    if (on == m_.recordThroughCorvinet) return;
    m_.recordThroughCorvinet = on;
    Prefs::setRecordThroughCorvinet(on);
    postConfigChanged();
    rebuild();
}

void SettingsPane::setOnlyMyVoice(bool on) {
    if (on == m_.onlyMyVoice) return;
    m_.onlyMyVoice = on;
    // Stored straight in defaults under onlyMyVoiceKey rather than through Prefs, and recorded as
    // an on or off event.
    defaults().setBool(onlyMyVoiceKey, on);
    Stats::record(on ? "voicegate.on" : "voicegate.off");
    postConfigChanged();
}

void SettingsPane::chooseStyle(HUDStyle style) {
    if (style == m_.hudStyle) return;
    m_.hudStyle = style;
    Prefs::setHudStyle(style);
    postConfigChanged();
    rebuild();
}

void SettingsPane::chooseWave(HUDWave wave) {
    if (wave == m_.hudWave) return;
    m_.hudWave = wave;
    Prefs::setHudWave(wave);
    postConfigChanged();
    rebuild();
}

void SettingsPane::chooseSize(HUDSize size) {
    if (size == m_.hudSize) return;
    m_.hudSize = size;
    Prefs::setHudSize(size);
    postConfigChanged();
    rebuild();
}

void SettingsPane::choosePillColor(PillColor color) {
    if (color == m_.pillColor) return;
    m_.pillColor = color;
    Prefs::setPillColor(color);
    postConfigChanged();
    rebuild();
}

void SettingsPane::pickCustomColor(const QColor& color) {
    if (!color.isValid()) return;
    // Compared by RGB only, so a colour differing just in alpha is not a change. It is stored as
    // hex with alpha forced to 1.
    const QColor opaque = color.toRgb();
    if (opaque.rgb() == m_.pillCustom.toRgb().rgb()) return;
    m_.pillCustom = opaque;
    Prefs::setPillColorHex(PillInk::hex(BrandColor{opaque.redF(), opaque.greenF(), opaque.blueF(), 1}));
    postConfigChanged();
    rebuild();
}

void SettingsPane::choosePosition(HUDPosition position) {
    if (position == m_.hudPosition) return;  // a dragged spot stays unless the position really changes
    m_.hudPosition = position;
    Prefs::setHudPosition(position);
    postConfigChanged();
    rebuild();
}

void SettingsPane::setShowsText(bool on) {
    if (on == m_.hudShowsText) return;
    m_.hudShowsText = on;
    Prefs::setHudShowsText(on);
    postConfigChanged();
    rebuild();
}

void SettingsPane::setShowsMeter(bool on) {
    if (on == m_.hudShowsMeter) return;
    m_.hudShowsMeter = on;
    Prefs::setHudShowsMeter(on);
    postConfigChanged();
    rebuild();
}

std::vector<QWidget*> SettingsPane::listeningCard() {
    std::vector<QWidget*> items;
    // Items are added in display order. Several rows exist only in some states, which is why the
    // setters feeding those conditions call rebuild.
    auto add = [&](QWidget* w) { items.push_back(w); };
    // Trigger.
    add(picker<TriggerMode>("Trigger", m_.triggerMode, allCases<TriggerMode>(),
                            [](TriggerMode t) { return title(t); }, [this](TriggerMode t) { chooseTrigger(t); }));
    add(note(detail(m_.triggerMode)));
    {
        auto* row = new QWidget;
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 4, 0, 4);
        h->setSpacing(12);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        const bool hold = m_.triggerMode == TriggerMode::hold;
        texts->addWidget(CardText::line(hold ? "Hold to dictate" : "Trigger key", CardText::font(13, QFont::Medium),
                                        Brand::ink(dark_), false, row));
        texts->addWidget(CardText::line(hold ? "Hold it, speak, let go. This is the one that matters."
                                             : "This is the one that matters.",
                                        CardText::font(11.5), Brand::inkMuted(dark_), false, row));
        h->addLayout(texts);
        h->addStretch(1);
        std::vector<QMMenuOption<HoldKey>> opts;
        for (const auto k : allCases<HoldKey>()) opts.emplace_back(title(k), k);
        // The shared current value backs both getter and setter. Ignoring the value already shown
        // keeps chooseHoldKey from running when the menu re-selects the current key.
        auto current = std::make_shared<HoldKey>(m_.holdKey);
        auto* p = new MurmeloPicker<HoldKey>(
            "Hold to dictate key",
            QMBinding<HoldKey>{[current] { return *current; },
                               [current, this](const HoldKey& k) {
                                   if (k == *current) return;
                                   *current = k;
                                   chooseHoldKey(k);
                               }},
            std::move(opts), 175, row);
        p->setObjectName("picker:Hold to dictate key");
        h->addWidget(p);
        row->setObjectName("row:holdKey");
        add(row);
    }
    add(toggle("Option-Shift-W starts Murmelo", m_.ownsOptionShiftW, [this](bool v) { flipOptionShiftW(v); }));
    add(note(optionShiftWText(m_)));
    items.back()->setObjectName("optionShiftWNote");
    add(toggle("Murmelo in the morning, Zidor Flow from noon", m_.optionShiftWMornings,
               [this](bool v) { flipMornings(v); }));
    add(note("Option-Shift-W moves to Murmelo at the first quiet moment after 4am and back to Zidor Flow after noon, "
             "never during a dictation. Flip the switch above to override for the rest of the half-day."));
    // Double-tap latch is offered only in hold mode; chooseTrigger rebuilds so this row appears or
    // goes away.
    if (m_.triggerMode == TriggerMode::hold) {
        add(toggle("Double-tap to latch", m_.latch, [this](bool v) { setLatch(v); }));
        add(note("Tap the key, then press and speak: dictation stays on until you press again. Holding is still the "
                 "fast path and is not slowed by this."));
    }
    add(toggle("Escape cancels a dictation", m_.escapeCancels, [this](bool v) { setEscapeCancels(v); }));
    add(note("Press Escape while Murmelo is listening and nothing is typed; Undo brings it back for a few seconds. "
             "The rest of the time Escape works as usual."));
    add(note("Every other shortcut lives in the Go menu."));

    // Microphone.
    add(subhead("Microphone"));
    {
        const MicOptions o = micOptionsNow();
        // names is copied into the change callback, so pickMic gets the names offered by this
        // drawing even if devices change later.
        const auto names = o.names;
        std::vector<std::string> values = o.values;
        std::map<std::string, std::string> labels;
        // The labels map is keyed by value from the parallel vectors, so each label follows its
        // value into the title callback.
        for (size_t i = 0; i < o.values.size(); ++i) labels[o.values[i]] = o.labels[i];
        add(picker<std::string>(
            "Record from", m_.micChoice, values, [labels](std::string v) { return labels.at(v); },
            [this, names](std::string u) { pickMic(u, names); }));
        add(note(micNote(m_.micChoice)));
        items.back()->setObjectName("micNote");
    }
    add(toggle("Use the same microphone as Zidor Flow", m_.followZidorMic, [this](bool v) { setFollowZidorMic(v); }));
    add(note("Murmelo records from whichever microphone Zidor Flow is set to, so your DJI or any other mic works the "
             "same in both."));
    // The Corvinet switch is hidden while Murmelo follows Zidor Flow's microphone.
    if (!m_.followZidorMic) {
        add(toggle("Record through Corvinet when it is running", m_.recordThroughCorvinet,
                   [this](bool v) { setRecordThroughCorvinet(v); }));
        add(note("Corvinet picks the best microphone for you: your wireless mic when it can hear you, the built-in one "
                 "when it cannot, with typing sounds taken out."));
    }
    add(toggle("Only my voice", m_.onlyMyVoice, [this](bool v) { setOnlyMyVoice(v); }));
    add(note("Leaves out speech from people farther from your mic than you are, so a conversation nearby stays out "
             "of your text. Best on a clip-on or headset mic."));
    if (MicRoute::corvinetInstalled()) {
        auto* b = new QPushButton("Compare with Zidor Flow…");
        b->setObjectName("compareButton");
        QObject::connect(b, &QPushButton::clicked, b, [] { MicRoute::openComparison(); });
        add(b);
    }

    // The recording display's look.
    add(subhead("While you speak"));
    add(hudPreview());
    add(picker<HUDStyle>("Style", m_.hudStyle, allCases<HUDStyle>(), [](HUDStyle s) { return title(s); },
                         [this](HUDStyle s) { chooseStyle(s); }));
    add(note(detail(m_.hudStyle)));
    // Waveform is shown only for ribbon, colour only for compact styles, and the text and meter
    // switches only for caption.
    if (m_.hudStyle == HUDStyle::ribbon) {
        add(picker<HUDWave>("Waveform", m_.hudWave, allCases<HUDWave>(), [](HUDWave w) { return title(w); },
                            [this](HUDWave w) { chooseWave(w); }));
        add(note(detail(m_.hudWave)));
    }
    add(picker<HUDSize>("Size", m_.hudSize, allCases<HUDSize>(), [](HUDSize s) { return title(s); },
                        [this](HUDSize s) { chooseSize(s); }));
    add(note(detail(m_.hudSize)));
    if (isCompact(m_.hudStyle)) {
        add(picker<PillColor>("Color", m_.pillColor, allCases<PillColor>(), [](PillColor c) { return title(c); },
                              [this](PillColor c) { choosePillColor(c); }));
        if (m_.pillColor == PillColor::custom) {
            auto* row = new QWidget;
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(0, 0, 0, 0);
            h->addWidget(CardText::line("Custom color", CardText::font(13), Brand::ink(dark_), false, row));
            auto* well = new QPushButton(row);
            well->setObjectName("colorWell");
            well->setFixedSize(44, 22);
            // The well's fill uses QColor::name, a #rrggbb string, and its border uses the line
            // colour through css.
            well->setStyleSheet(QString("QPushButton { background: %1; border: 1px solid %2; border-radius: 5px; }")
                                    .arg(m_.pillCustom.name(), css(Brand::line(dark_))));
            QObject::connect(well, &QPushButton::clicked, this, [this] {
                // The dialog returns an invalid colour on cancel, and then nothing is stored.
                const QColor c = QColorDialog::getColor(m_.pillCustom, this, "Custom color");
                if (c.isValid()) pickCustomColor(c);
            });
            h->addWidget(well);
            h->addStretch(1);
            add(row);
        }
        add(note("The color of the pill. A light color is deepened until white on it reads clearly."));
    }
    add(picker<HUDPosition>("Position", m_.hudPosition, allCases<HUDPosition>(),
                            [](HUDPosition p) { return title(p); }, [this](HUDPosition p) { choosePosition(p); }));
    add(note(positionNote(m_.hudPosition)));
    if (m_.hudStyle == HUDStyle::caption) {
        add(toggle("Show the words as you speak", m_.hudShowsText, [this](bool v) { setShowsText(v); }));
        add(note(showsTextNote(m_.hudShowsText)));
        items.back()->setObjectName("showsTextNote");
        add(toggle("Show the level meter", m_.hudShowsMeter, [this](bool v) { setShowsMeter(v); }));
    }
    return items;
}

// The preview box: the caption miniature drawn, or the live pill placed where it stands on screen.
class SettingsPanePreviewBox : public QWidget {
public:
    // Mirrors is held by value, so the box is a snapshot of the settings: a change shows only
    // after a rebuild makes a new box.
    SettingsPanePreviewBox(const SettingsPane::Mirrors& m, bool dark, QWidget* parent)
        : QWidget(parent), m_(m), dark_(dark) {
        setFixedHeight(int(SettingsPane::previewHeight));
        setMaximumWidth(int(SettingsPane::previewMaxWidth));
        setObjectName("hudPreview");
    }
    void hold(QWidget* pill, Size size) {
        pill_ = pill;
        pillSize_ = size;
        pill->setParent(this);
        // The size is rounded up to whole pixels so a fractional natural size is not cut off.
        pill->setFixedSize(int(std::ceil(size.width)), int(std::ceil(size.height)));
        place();
        pill->show();
    }
    // Where the display stands in this box now.
    QRectF displayRect() const {
        const Size box{double(width()), double(height())};
        // A compact style places the live pill at its natural size; caption places the drawn
        // miniature.
        if (isCompact(m_.hudStyle)) return SettingsPane::displayRect(box, pillSize_, m_.hudPosition, true);
        return SettingsPane::displayRect(box, SettingsPane::captionMiniature(m_.hudSize, m_.hudShowsText),
                                         m_.hudPosition, false);
    }

protected:
    // Keeps the pill on its spot as the layout resizes the box.
    void resizeEvent(QResizeEvent*) override { place(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(CardText::ink(Brand::line(dark_).withAlpha(0.5)), 0.5));
        p.setBrush(CardText::ink(Brand::line(dark_).withAlpha(0.22)));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 8, 8);
        const QRectF d = displayRect();
        if (isCompact(m_.hudStyle)) {
            // For compact styles only a shadow is drawn here, with radius half the height, and the
            // pill widget draws itself on top.
            drawShadow(p, d, d.height() / 2, dark_ ? 0.5 : 0.22, 6, 2);
            return;
        }
        const double h = d.height();
        drawShadow(p, d, 0.2 * h, dark_ ? 0.55 : 0.18, 4, 1);
        p.setPen(Qt::NoPen);
        p.setBrush(CardText::ink(Brand::ground(dark_)));
        p.drawRoundedRect(d, 0.2 * h, 0.2 * h);
        // The row: the symbol column, then the sample line, from 9 pt in.
        const double symbol = 0.3 * h;
        // The meter bar is 2.5 high with a 3-point gap above it, so together they add 5.5 to the
        // column.
        const double meterH = m_.hudShowsMeter ? 2.5 + 3 : 0;
        // Centres the symbol and meter column vertically. For h=27.6: symbol 8.28, meter 5.5, so
        // colTop = top + 6.91.
        const double colTop = d.top() + (h - symbol - meterH) / 2;
        const double x = d.left() + 9;
        p.setBrush(CardText::ink(Brand::accent(dark_)));
        // The waveform symbol: five bars of varied height.
        const double bars[] = {0.45, 0.8, 1.0, 0.7, 0.4};
        // With bar width symbol/9 and a spacing of two bar widths, the five bars span nine widths,
        // exactly the symbol's width.
        const double bw = symbol / 9;
        for (int i = 0; i < 5; ++i) {
            const double bh = symbol * bars[i];
            p.drawRoundedRect(QRectF(x + i * 2 * bw, colTop + (symbol - bh) / 2, bw, bh), bw / 2, bw / 2);
        }
        if (m_.hudShowsMeter) p.drawRoundedRect(QRectF(x, colTop + symbol + 3, symbol, 2.5), 1.25, 1.25);
        if (m_.hudShowsText) {
            QFont f = CardText::font(SettingsPane::sampleFontSize(m_.hudSize));
            p.setFont(f);
            p.setPen(CardText::ink(Brand::ink(dark_)));
            // The text starts 7 past the symbol column and stops 9 before the right edge.
            const QRectF text(x + symbol + 7, d.top(), d.right() - 9 - (x + symbol + 7), h);
            p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap,
                       "Let's move the board memo to Thursday.");
        }
    }

private:
    // Four layers are drawn from widest to narrowest, each with alpha/(4×1.6). Overlaps build up
    // toward the centre, giving a soft edge shifted down by down.
    static void drawShadow(QPainter& p, const QRectF& r, double radius, double alpha, double blur, double down) {
        p.setPen(Qt::NoPen);
        const int steps = 4;
        for (int i = steps; i >= 1; --i) {
            const double grow = blur * i / steps;
            p.setBrush(QColor::fromRgbF(0, 0, 0, float(alpha / (steps * 1.6))));
            p.drawRoundedRect(r.translated(0, down).adjusted(-grow / 2, -grow / 2, grow / 2, grow / 2), radius + grow / 2,
                              radius + grow / 2);
        }
    }
    void place() {
        // Does nothing for caption styles, which have no pill.
        if (pill_) pill_->move(displayRect().topLeft().toPoint());
    }

    const SettingsPane::Mirrors m_;
    bool dark_;
    QWidget* pill_ = nullptr;
    Size pillSize_;
};

// preview_ outlives each rebuild. It is reused while the identity holds, so its animation keeps
// running, remade when style, size or wave change, and taken down when the style is not compact.
QWidget* SettingsPane::hudPreview() {
    auto* holder = new QWidget;
    auto* h = new QHBoxLayout(holder);
    h->setContentsMargins(0, 0, 0, 4);
    auto* box = new SettingsPanePreviewBox(m_, dark_, holder);
    h->addStretch(1);
    // A stretch factor of 1000 against 1 on each side lets the box take nearly all the width up to
    // its maximum, and centres it beyond that.
    h->addWidget(box, 1000);
    h->addStretch(1);
    if (isCompact(m_.hudStyle)) {
        // The size is worked out on every call, even when the existing pill is reused.
        const Size size = compactSize(m_.hudStyle, m_.hudSize);
        const std::string id = previewIdentity(m_.hudStyle, m_.hudSize, m_.hudWave);
        if (!preview_ || previewId_ != id) {
            // A different look makes a fresh pill with a fresh animation; the old one is taken down.
            if (preview_) {
                preview_->takeDown();
                preview_->deleteLater();
            }
            preview_ = new CompactHUDPreview(m_.hudStyle, m_.hudSize, m_.hudWave);
            previewId_ = id;
        }
        // Moves the pill, new or reused, into this build's box and places it.
        box->hold(preview_, size);
    } else if (preview_) {
        preview_->takeDown();
        preview_->deleteLater();
        preview_ = nullptr;
        previewId_.clear();
    }
    return holder;
}

}  // namespace murmelo
