#pragma once
// What every group of the settings pane is drawn with, shared by the pane's sources only: the card
// look, the hairline rule, the notice a settings write posts, and the labelled picker row (a
// template, so each section instantiates it for its own value type).
#include "QMMenuKit/MurmeloPicker.h"
#include "core/Brand.h"
#include "platform/Defaults.h"
#include "polishsettings/CardText.h"
#include "window/SettingsPane.h"

#include <QHBoxLayout>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace murmelo {

namespace settingskit {

// The settings list's column never grows wider than this.
constexpr double columnMax = 640;

// Defaults keys the pane owns itself.
inline constexpr const char* onlyMyVoiceKey = "onlyMyVoice";
inline constexpr const char* mornings = "mornings";

// Tells the app a listening setting changed, so the running parts pick it up.
void postConfigChanged();
platform::Defaults& defaults();
// A colour as a style sheet's rgba().
QString css(const BrandColor& c);
std::string lowerCase(const std::string& text);

// The card look: radius 12, a faint fill and a hairline outline, per appearance.
class CardFrame : public QWidget {
public:
    CardFrame(bool dark, QWidget* parent) : QWidget(parent), dark_(dark) {}

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool dark_;
};

// A hairline rule across the width.
class Rule : public QWidget {
public:
    Rule(bool dark, QWidget* parent) : QWidget(parent), dark_(dark) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool dark_;
};

}  // namespace settingskit

template <class Value>
QWidget* SettingsPane::picker(const std::string& label, Value selection, const std::vector<Value>& options,
                              std::function<std::string(Value)> title, std::function<void(Value)> onChange,
                              double width) {
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);
    h->addWidget(CardText::line(label, CardText::font(13), Brand::ink(dark_), false, row));
    h->addStretch(1);
    std::vector<QMMenuOption<Value>> opts;
    for (const auto& o : options) opts.emplace_back(title(o), o);
    auto current = std::make_shared<Value>(selection);
    QMBinding<Value> binding{[current] { return *current; },
                             [current, onChange](const Value& v) {
                                 if (v == *current) return;  // the shown value again: nothing
                                 *current = v;
                                 onChange(v);
                             }};
    auto* p = new MurmeloPicker<Value>(label, binding, std::move(opts), width, row);
    p->setObjectName(QString::fromStdString("picker:" + label));
    h->addWidget(p);
    row->setObjectName(QString::fromStdString("row:" + label));
    return row;
}

}  // namespace murmelo
