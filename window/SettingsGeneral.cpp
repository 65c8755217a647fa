// The General group of the settings list: how Murmelo shows itself, opening at login, and the
// account row that signs in and out through the Account seam.
#include "window/SettingsPane.h"
#include "window/SettingsCardKit.h"

#include "account/NorvanePro.h"
#include "core/AppPresencePicker.h"
#include "core/Startup.h"
#include "platform/AppWindow.h"
#include "platform/RunLoop.h"
#include "polishsettings/CardText.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace murmelo {

using namespace settingskit;

// Wires the Account seam to NorvanePro, with the sign-in anchored to the current key window. The
// done callback gets two optionals; signIn below reads only the second, as an error text.
SettingsPane::Account SettingsPane::norvaneAccount() {
    Account a;
    a.signedIn = [] { return NorvanePro::signedIn(); };
    a.signIn = [](std::function<void(std::optional<std::string>, std::optional<std::string>)> done) {
        NorvanePro::signIn(platform::AppWindows::keyWindow(), std::move(done));
    };
    a.signOut = [] { NorvanePro::signOut(); };
    return a;
}

SettingsPane::Account& SettingsPane::account() {
    // A function-local static, built on the first call and shared by every pane afterwards. Its
    // signedIn member may be empty, which generalCard checks before calling it.
    static Account a = norvaneAccount();
    return a;
}

void SettingsPane::setOpenAtLogin(bool on) {
    if (on == m_.openAtLogin) return;
    m_.openAtLogin = on;
    // The switch mirror already holds the new position before Startup is asked. If the state reads
    // on, the note comes from afterARestart(report()); otherwise it shows the text setApp
    // returned.
    const std::string said = Startup::setApp(on);
    // The switch keeps the person's position even when the system did not follow; the note tells.
    m_.openAtLoginNote =
        Startup::appState().first == Startup::State::on ? Startup::afterARestart(Startup::report()) : said;
    rebuild();
}

void SettingsPane::signIn() {
    // accountBusy blocks a second sign-in while one is pending. The rebuild right after it redraws
    // the button disabled.
    if (m_.accountBusy) return;
    m_.accountBusy = true;
    rebuild();
    // The weak_ptr lets the posted block tell that the pane was destroyed before the completion
    // arrived, so it never touches a dead pane.
    std::weak_ptr<bool> alive = alive_;
    account().signIn([this, alive](std::optional<std::string>, std::optional<std::string> error) {
        // The completion may come on any thread: the pane is touched on the main loop only.
        platform::RunLoop::main().post([this, alive, error] {
            if (alive.expired()) return;
            m_.accountBusy = false;
            // With no error the status becomes empty, and generalCard then drops the accountStatus
            // note. accountTick counts each finished account change.
            m_.accountStatus = error.value_or("");
            ++m_.accountTick;
            rebuild();
        });
    });
}

void SettingsPane::signOut() {
    // Sign-out is synchronous here: the counter and redraw follow at once, with no busy state.
    account().signOut();
    ++m_.accountTick;
    rebuild();
}

std::vector<QWidget*> SettingsPane::generalCard() {
    std::vector<QWidget*> items;
    AppPresencePicker::Style look;
    look.accent = CardText::ink(Brand::accent(dark_));
    look.ground = CardText::ink(Brand::line(dark_).withAlpha(0.18));
    items.push_back(new AppPresencePicker(look));
    items.push_back(toggle(Startup::Product::appSwitchTitle, m_.openAtLogin, [this](bool v) { setOpenAtLogin(v); }));
    items.push_back(note(m_.openAtLoginNote));
    items.back()->setObjectName("openAtLoginNote");
    auto* accountRow = new QWidget;
    auto* col = new QVBoxLayout(accountRow);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(9);
    // Guards against an unset signedIn function, which is treated as signed out.
    const bool signedIn = account().signedIn && account().signedIn();
    auto* button = new QPushButton(signedIn ? "Sign out" : "Sign in…", accountRow);
    button->setObjectName("accountButton");
    // Sign out stays enabled even while busy; only Sign in is disabled while a sign-in is pending.
    button->setEnabled(signedIn || !m_.accountBusy);
    // signedIn is captured when the card is built. Every rebuild makes a new button, so the click
    // action always matches the label shown.
    QObject::connect(button, &QPushButton::clicked, this, [this, signedIn] { signedIn ? signOut() : signIn(); });
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(button);
    row->addStretch(1);
    col->addLayout(row);
    if (!m_.accountStatus.empty()) {
        QWidget* n = note(m_.accountStatus);
        n->setObjectName("accountStatus");
        col->addWidget(n);
    }
    items.push_back(accountRow);
    return items;
}

}  // namespace murmelo
