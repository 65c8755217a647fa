// The Transforms pane's editor card for the transform shown: the explanation and before-and-after
// example on the left, the controls on the right (name, key, the kind's own group, delete). Controls
// made for one transform are kept while it is typed into, and made again for another.
#include "window/TransformsPane.h"

#include "QMMenuKit/MurmeloPicker.h"
#include "core/Brand.h"
#include "delivery/TypeAssistPrefs.h"
#include "polishsettings/CardText.h"
#include "window/MurmeloStore.h"
#include "window/TransformsCardKit.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>

namespace murmelo {

using namespace transformskit;

// Builds the example block: the before text struck out and muted, and, only when the after text is
// non-empty, the after text inside a green tinted box below it. The returned widget has no parent,
// so the caller must set one, as rebuildExplanation does.
QWidget* TransformsPane::diff(const std::string& before, const std::string& after) {
    auto* w = new QWidget;
    w->setObjectName("diff");
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    QFont struck = sys(11.5);
    struck.setStrikeOut(true);
    auto* b = CardText::line(before, struck, Brand::inkMuted(dark_), true, w);
    b->setObjectName("diffBefore");
    col->addWidget(b);
    if (!after.empty()) {
        auto* box = new Surface(w);
        box->setObjectName("diffAfter");
        // The green fill is given more opacity in dark mode (0.22 against 0.16 in light mode).
        box->look(QColor::fromRgbF(0.2f, 0.65f, 0.35f, dark_ ? 0.22f : 0.16f), Qt::transparent, 0, 6);
        auto* in = new QVBoxLayout(box);
        in->setContentsMargins(8, 7, 8, 7);
        in->addWidget(CardText::line(after, sys(11.5), Brand::ink(dark_), true, box));
        col->addWidget(box);
    }
    return w;
}

// Refills the left column on every redraw, even when the controls on the right are kept. It shows
// the name, the key caps with their note, the blurb, an optional blocked reason, a divider, and
// the example. Every widget is parented to the widget that owns explanation_, which is the
// "explanation" column.
void TransformsPane::rebuildExplanation(const Transform& t) {
    clear(explanation_);
    QWidget* host = explanation_->parentWidget();
    auto* name = new CappedText(t.name, serif(24), CardText::ink(Brand::ink(dark_)), unlimited, host);
    name->setObjectName("explanationName");
    explanation_->addWidget(name);
    auto* keyRow = new QHBoxLayout;
    keyRow->setSpacing(7);
    keyRow->addWidget(keyCaps(t.caps(), host), 0, Qt::AlignVCenter);
    auto* note = CardText::line(TransformsPaneState::keyNote(t), sys(12), Brand::inkMuted(dark_), false, host);
    note->setObjectName("keyNote");
    keyRow->addWidget(note, 0, Qt::AlignVCenter);
    keyRow->addStretch(1);
    explanation_->addLayout(keyRow);
    auto* blurb = new CappedText(TransformsPaneState::blurbOrNote(t), sys(12.5), CardText::ink(Brand::inkMuted(dark_)),
                                 unlimited, host);
    blurb->setObjectName("explanationBlurb");
    explanation_->addWidget(blurb);
    // blockedReason returns an optional, and the warning line is added only when it holds a value.
    if (const auto reason = t.blockedReason())
        explanation_->addWidget(
            symbolLine("exclamationmark.triangle", *reason, 11.5, Brand::accent(dark_), true, "blockedReason", host));
    explanation_->addSpacing(2);
    explanation_->addWidget(divider(Brand::line(dark_), host));
    explanation_->addSpacing(2);
    explanation_->addWidget(CardText::line("Example of transformed text", sys(12.5, QFont::Medium), Brand::ink(dark_),
                                           false, host));
    // Only exampleBefore decides which branch runs. A transform with a before text and an empty
    // after text gets the diff with just the struck-out line.
    if (t.exampleBefore.empty()) {
        auto* none = CardText::line("This one has no example yet. Run it on some text to see what it does.", sys(12),
                                    Brand::inkMuted(dark_), true, host);
        none->setObjectName("noExample");
        explanation_->addWidget(none);
    } else {
        QWidget* d = diff(t.exampleBefore, t.exampleAfter);
        d->setParent(host);
        explanation_->addWidget(d);
    }
}

// Puts a medium-weight title above the content and reparents the content into a new wrapper.
// titleName becomes the title label's object name, and rebuildControls finds the "groupTitle"
// label by that name. The wrapper has no parent until the caller gives it one.
QWidget* TransformsPane::field(const std::string& title, QWidget* content, const char* titleName) {
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    auto* t = CardText::line(title, sys(12.5, QFont::Medium), Brand::ink(dark_), true, w);
    t->setObjectName(titleName);
    col->addWidget(t);
    content->setParent(w);
    // No alignment: an aligned item is not given its height for the width, and wrapped text would be
    // cut. Contents capped in width sit at the leading edge anyway.
    col->addWidget(content);
    return w;
}

// Builds the fixed-height framed template editor. An optional placeholder label shares grid cell
// (0,0) with the editor, so it lies over the top-left of the text. As side effects it sets box_ to
// the editor and placeholder_ to the label, or to null when no placeholder text is given.
QWidget* TransformsPane::editorBox(const Transform& t, double height, const std::string& placeholder) {
    auto* box = new Surface;
    box->setObjectName("editorBox");
    box->look(tint(Brand::line(dark_), 0.16), tint(Brand::line(dark_), 0.5), 0.5, 8);
    // The height is truncated to whole pixels.
    box->setFixedHeight(int(height));
    box->setMinimumWidth(300);
    box->setMaximumWidth(520);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* stack = new QGridLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    auto* edit = new QPlainTextEdit(box);
    edit->setObjectName("editorText");
    edit->setFont(mono(12));
    edit->setFrameShape(QFrame::NoFrame);
    // The viewport and the style sheet are both made transparent so the Surface's tint shows
    // through behind the text.
    edit->viewport()->setAutoFillBackground(false);
    edit->setStyleSheet("QPlainTextEdit { background: transparent; }");
    edit->document()->setDocumentMargin(8);
    {
        QPalette pal = edit->palette();
        pal.setColor(QPalette::Text, CardText::ink(Brand::ink(dark_)));
        edit->setPalette(pal);
    }
    // The initial text comes through state_, not straight from t.
    edit->setPlainText(QString::fromStdString(state_.read(t, &Transform::template_)));
    stack->addWidget(edit, 0, 0);
    placeholder_ = nullptr;
    if (!placeholder.empty()) {
        auto* ph = CardText::line(placeholder, sys(12), Brand::inkMuted(dark_), false, box);
        ph->setObjectName("placeholder");
        ph->setContentsMargins(13, 16, 13, 16);
        // The label lets clicks through to the editor lying under it.
        ph->setAttribute(Qt::WA_TransparentForMouseEvents);
        ph->setMinimumWidth(0);
        // An Ignored width policy keeps a long placeholder from asking the box for more width than
        // it is given.
        ph->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        stack->addWidget(ph, 0, 0, Qt::AlignTop | Qt::AlignLeft);
        // The placeholder starts hidden when the template already holds text.
        ph->setVisible(edit->toPlainText().isEmpty());
        placeholder_ = ph;
    }
    // t is copied because the lambda outlives this call. The reference passed in points into
    // redraw's local optional.
    const Transform shown = t;
    // Each change writes the whole text back through state_, which is what the "Saved as you type"
    // note refers to. The placeholder is shown again as soon as the text becomes empty.
    QObject::connect(edit, &QPlainTextEdit::textChanged, this, [this, edit, shown] {
        const std::string text = edit->toPlainText().toStdString();
        if (placeholder_) placeholder_->setVisible(text.empty());
        state_.write(shown, &Transform::template_, text);
    });
    // box_ holds the QPlainTextEdit rather than the Surface, so refreshControls can compare its
    // text and replace it.
    box_ = edit;
    return box;
}

// Clears the right column and builds it again: name, key, the group for the transform's kind, then
// the delete button and the saved note. redraw calls this only when the transform's id, kind or
// built-in flag differs from the last build; otherwise refreshControls updates these same widgets
// in place.
void TransformsPane::rebuildControls(const Transform& t) {
    clear(controls_);
    // Every cached pointer is nulled first. A control this kind doesn't get (for example box_ for
    // the rule switches) then stays null, and refreshControls skips it.
    name_ = nullptr, box_ = nullptr, delete_ = nullptr, groupTitle_ = nullptr, placeholder_ = nullptr,
    signIn_ = nullptr, picker_ = nullptr;
    ruleSwitches_.clear();
    QWidget* host = controls_->parentWidget();
    const Transform shown = t;

    // Name.
    name_ = new QLineEdit;
    name_->setObjectName("nameField");
    name_->setMaximumWidth(380);
    name_->setMinimumWidth(200);
    name_->setText(QString::fromStdString(state_.read(t, &Transform::name)));
    // textEdited fires for user edits but not for setText. When refreshControls sets the text,
    // nothing is written back.
    QObject::connect(name_, &QLineEdit::textEdited, this,
                     [this, shown](const QString& text) { state_.write(shown, &Transform::name, text.toStdString()); });
    QWidget* nameGroup = field("Name", name_, "nameTitle");
    nameGroup->setParent(host);
    controls_->addWidget(nameGroup);

    // Key.
    auto* keyRow = new QWidget;
    auto* kr = new QHBoxLayout(keyRow);
    kr->setContentsMargins(0, 0, 0, 0);
    kr->setSpacing(9);
    auto* cap = new Surface(keyRow);
    cap->look(tint(Brand::line(dark_), 0.3), Qt::transparent, 0, 5);
    auto* capIn = new QHBoxLayout(cap);
    capIn->setContentsMargins(6, 5, 6, 5);
    auto* capText = CardText::line("⌥", rounded(12, QFont::Medium), Brand::ink(dark_), false, cap);
    capText->setAlignment(Qt::AlignCenter);
    capIn->addWidget(capText);
    cap->setMinimumWidth(22);
    kr->addWidget(cap, 0, Qt::AlignVCenter);
    std::vector<QMMenuOption<std::string>> options;
    // Each pair from keyOptions becomes one picker option with its label and value.
    for (const auto& [label, value] : TransformsPaneState::keyOptions()) options.emplace_back(label, value);
    // The binding reads and writes shortcutKey through state_, using the copied transform so the
    // lambdas stay valid after this call.
    auto* picker = new MurmeloPicker<std::string>(
        "Keyboard shortcut number",
        QMBinding<std::string>{[this, shown] { return state_.read(shown, &Transform::shortcutKey); },
                               [this, shown](const std::string& key) { state_.write(shown, &Transform::shortcutKey, key); }},
        std::move(options), 110.0, keyRow);
    picker->setObjectName("keyPicker");
    // Kept so refreshControls can redraw the picker's face when the key changes elsewhere.
    picker_ = picker;
    kr->addWidget(picker, 0, Qt::AlignVCenter);
    kr->addWidget(CardText::line("while your text is selected, in any app", sys(11.5), Brand::inkMuted(dark_), false,
                                 keyRow),
                  0, Qt::AlignVCenter);
    kr->addStretch(1);
    QWidget* keyGroup = field("Choose a keyboard shortcut", keyRow, "keyTitle");
    keyGroup->setParent(host);
    controls_->addWidget(keyGroup);

    // The kind's group.
    QWidget* group = nullptr;
    // The name is read through state_, like the name field, and is used in the group title that
    // refreshControls later renews.
    const std::string name = state_.read(t, &Transform::name);
    switch (TransformsPaneState::editorGroup(t)) {
        case TransformsPaneState::EditorGroup::ruleSwitches: {
            auto* rules = new QWidget;
            rules->setMaximumWidth(460);
            auto* rc = new QVBoxLayout(rules);
            rc->setContentsMargins(0, 0, 0, 0);
            rc->setSpacing(0);
            // One row per PolishRule, each with its label and a checkbox. A divider goes only
            // between rows, so three rules give two dividers.
            const auto& all = PolishRule::all();
            for (size_t i = 0; i < all.size(); ++i) {
                auto* row = new QWidget(rules);
                auto* r = new QHBoxLayout(row);
                r->setContentsMargins(0, 9, 0, 9);
                r->addWidget(CardText::line(all[i].label, sys(12.5), Brand::ink(dark_), false, row));
                r->addStretch(1);
                auto* sw = new QCheckBox(row);
                sw->setObjectName("ruleSwitch");
                // ruleSwitches_ pairs each rule id with its checkbox so refreshControls can set
                // every checkbox from state_.
                sw->setProperty("ruleId", QString::fromStdString(all[i].id));
                sw->setAccessibleName(QString::fromStdString(all[i].label));
                sw->setChecked(state_.ruleOn(t, all[i].id));
                const std::string rule = all[i].id;
                // clicked is emitted only by user action, not by setChecked, so the refresh does
                // not write rules back.
                QObject::connect(sw, &QCheckBox::clicked, this,
                                 [this, shown, rule](bool on) { state_.setRule(shown, rule, on); });
                ruleSwitches_.emplace_back(rule, sw);
                r->addWidget(sw);
                rc->addWidget(row);
                if (i + 1 < all.size()) rc->addWidget(divider(Brand::line(dark_), rules));
            }
            // refreshControls rebuilds this exact title string when the name changes.
            group = field("Select rules for " + name, rules, "groupTitle");
            group->setObjectName("ruleSwitches");
            break;
        }
        case TransformsPaneState::EditorGroup::polishExplanation: {
            auto* about = new QWidget;
            about->setMaximumWidth(460);
            auto* ac = new QVBoxLayout(about);
            ac->setContentsMargins(0, 0, 0, 0);
            ac->setSpacing(8);
            auto* note = CardText::line(Transform::improveNote(TypeAssistPrefs::style()), sys(12.5), Brand::ink(dark_),
                                        true, about);
            note->setObjectName("improveNote");
            ac->addWidget(note);
            signIn_ = symbolLine("exclamationmark.triangle", Transform::improveSignInNote, 11.5, Brand::accent(dark_),
                                 true, "signInNote", about);
            // The sign-in note is visible only while seats are not linked. refreshControls
            // re-checks this on each redraw.
            signIn_->setVisible(!TransformsPaneState::seatsLinked());
            ac->addWidget(signIn_);
            group = field("How " + name + " rewrites", about, "groupTitle");
            group->setObjectName("polishExplanation");
            break;
        }
        case TransformsPaneState::EditorGroup::outputShape:
            // The output-shape editor is 220 px tall and has no placeholder. The prompt editor
            // below is 160 px tall and has a placeholder.
            group = field("Customize the output shape. This is what the result will look like.",
                          editorBox(t, 220, ""), "groupTitle");
            group->setObjectName("outputShape");
            break;
        case TransformsPaneState::EditorGroup::prompt:
            group = field("Customize prompt", editorBox(t, 160, "How do you want this transform to change your text?"),
                          "groupTitle");
            group->setObjectName("prompt");
            break;
    }
    // Found by the object name that field gives its title. refreshControls renews the text only
    // for the rule-switch and explanation kinds.
    groupTitle_ = group->findChild<QLabel*>("groupTitle");
    group->setParent(host);
    controls_->addWidget(group);

    // Delete and the note.
    auto* bottom = new QWidget(host);
    auto* br = new QHBoxLayout(bottom);
    br->setContentsMargins(0, 0, 0, 0);
    br->setSpacing(12);
    // Built-in transforms get no delete button, so delete_ stays null for them.
    if (!t.builtIn) {
        delete_ = new QPushButton("Delete this transform", bottom);
        delete_->setObjectName("deleteTransform");
        QPalette pal = delete_->palette();
        pal.setColor(QPalette::ButtonText, QColor(0xd7, 0x3a, 0x32));
        delete_->setPalette(pal);
        // After the removal, redraw shows whatever state_ now reports as current, or hides the
        // editor card if there is none.
        QObject::connect(delete_, &QPushButton::clicked, this, [this, shown] {
            state_.remove(shown);
            redraw();
        });
        br->addWidget(delete_, 0, Qt::AlignVCenter);
    }
    br->addStretch(1);
    auto* saved = CardText::line("Saved as you type", sys(11), Brand::inkMuted(dark_), false, bottom);
    saved->setObjectName("savedNote");
    br->addWidget(saved, 0, Qt::AlignVCenter);
    controls_->addWidget(bottom);
    // The trailing stretch keeps the controls packed at the top of the right column.
    controls_->addStretch(1);
}

// Brings the kept controls up to date with state_ without building them again. Each field is set
// only when its text differs. For example, typing "ab" in the name stores "ab", the store's redraw
// finds name_ already reads "ab", and leaves it alone, so the cursor and focus stay put.
void TransformsPane::refreshControls(const Transform& t) {
    const std::string name = state_.read(t, &Transform::name);
    if (name_ && name_->text().toStdString() != name) name_->setText(QString::fromStdString(name));
    const std::string text = state_.read(t, &Transform::template_);
    if (box_ && box_->toPlainText().toStdString() != text) box_->setPlainText(QString::fromStdString(text));
    if (groupTitle_) {
        switch (TransformsPaneState::editorGroup(t)) {
            case TransformsPaneState::EditorGroup::ruleSwitches:
                groupTitle_->setText(QString::fromStdString("Select rules for " + name));
                break;
            case TransformsPaneState::EditorGroup::polishExplanation:
                groupTitle_->setText(QString::fromStdString("How " + name + " rewrites"));
                break;
            // The prompt and output-shape titles contain no name, so they are left unchanged.
            default: break;
        }
    }
    // Every rule checkbox is set from state_. A user click that was just stored leaves it as it
    // is.
    for (auto& [rule, sw] : ruleSwitches_) sw->setChecked(state_.ruleOn(t, rule));
    if (signIn_) signIn_->setVisible(!TransformsPaneState::seatsLinked());
    if (picker_) picker_->refreshFace();
}

}  // namespace murmelo
