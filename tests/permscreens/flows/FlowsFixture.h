#pragma once
// The root view's widget shown on the virtual desktop over scripted permissions (the root view's own
// fixture), with a fresh-copy hook whose answers a test scripts and may hold back, a quiet-restart hook
// that is only counted, and helpers that press the screens' own buttons and let the clock run.
#include "tests/permscreens/root/RootViewFixture.h"
#include "tests/support/HeldFreshAnswers.h"

#include "permscreens/ChecklistRowWidget.h"
#include "permscreens/ChecklistScreenWidget.h"
#include "permscreens/DoneScreenWidget.h"
#include "permscreens/PermissionScreenWidget.h"
#include "permscreens/QMChecklistButton.h"
#include "permscreens/QMChecklistFit.h"
#include "permscreens/QMPermissionWizardViewWidget.h"
#include "permscreens/SummaryScreenWidget.h"
#include "platform/AccessibilityDisplay.h"
#include "platform/Files.h"
#include "platform/Task.h"

#include <QLayout>
#include <QPushButton>

#include <mutex>

namespace murmelo::test {

using Answer = QMPermissionWizard::FreshAnswer;
using Grants = std::map<std::string, bool>;
using Content = View::Content;

// Every widget of type T under `root`. By dynamic type: the wizard's widget classes carry no
// meta-object, so Qt's own lookup by class would answer every widget.
template <class T>
std::vector<T*> widgetsOf(const QWidget* root) {
    std::vector<T*> out;
    for (QWidget* w : root->findChildren<QWidget*>())
        if (auto* t = dynamic_cast<T*>(w)) out.push_back(t);
    return out;
}

class FlowsTest : public RootViewTest, protected HeldFreshAnswers {
protected:
    void SetUp() override {
        RootViewTest::SetUp();
        QMChecklistFit::setGrowRows(true);
        QMChecklistFit::clearCutRows();
        platform::AccessibilityDisplay::reset();
        restarts = platform::Paths::temporaryDirectory() + "/wizardflows-restarts";
        platform::Files::makeDirs(restarts);
        W::StaleRestarts::fileURLOverride = restarts + "/stale-grant-restarts.json";
        W::StaleRestarts::settlingNow = [] { return false; };
        RS::store(RS::Failures{});
        RS::clearPending();
        W::restartThisProcess = std::function<bool()>([this] {
            ++restartCalls;
            return restartStarts;
        });
        W::freshProcessGrants = hook([this] { ++asksEntered; });
    }
    void TearDown() override {
        release();
        platform::Task::waitAll();
        platform::RunLoop::main().drainPosted();
        widget.reset();
        W::freshProcessGrants.reset();
        W::restartThisProcess.reset();
        W::StaleRestarts::fileURLOverride.reset();
        W::StaleRestarts::settlingNow = [] { return W::StaleRestarts::duringLoginSettle(); };
        RS::store(RS::Failures{});
        RS::clearPending();
        platform::Files::removeTree(restarts);
        platform::AccessibilityDisplay::reset();
        QMChecklistFit::setGrowRows(true);
        QMChecklistFit::clearCutRows();
        RootViewTest::TearDown();
    }

    // `list` configured and hosted in a shown root widget of `style`, opening on `step`.
    QMPermissionWizardViewWidget& host(std::vector<QMPermission> list, QMWizardStyle style,
                                       std::optional<int> step = std::nullopt) {
        widget.reset();
        W::configure({"App", "app"}, Brand::wizard(), list, false);
        widget = std::make_unique<QMPermissionWizardViewWidget>(
            std::make_unique<View>(Brand::wizard(), QMWizardProduct("App", "app"), std::move(list),
                                   [this] { ++closes; }, step, std::nullopt, false, std::nullopt, false, false, false,
                                   style),
            false);
        widget->show();
        settle();
        return *widget;
    }
    // Three screen-recording permissions p0, p1, p2: one drag-capable list, so the helper serves each.
    QMPermissionWizardViewWidget& hostThree(QMWizardStyle style, std::optional<int> step = std::nullopt) {
        return host({perm("p0"), perm("p1"), perm("p2")}, style, step);
    }

    // Posted work and deferred deletes run, as the event loop would between clicks.
    void settle() const {
        platform::RunLoop::main().drainPosted();
        QApplication::sendPostedEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (widget && widget->layout()) widget->layout()->activate();
    }
    // Background work (System Settings opening, fresh-copy questions) finished and its results applied.
    void settleTasks() const {
        platform::Task::waitAll();
        settle();
    }
    // `seconds` on the clock in 10 ms steps, the widgets settled after.
    void run(double seconds) const {
        advance(seconds);
        settle();
    }

    // One second of the shown permission screen's wait: a question it sends this second reaches the
    // hook before the next; unless answers are held, the answer is applied on the main loop. The
    // screen's count of seconds at each question is recorded in `asks`.
    void second() {
        auto* screen = widget->permissionScreen();
        const auto state = screen ? screen->screen().state : nullptr;
        const bool wasOut = state && state->freshInFlight;
        int before;
        {
            std::lock_guard lock(mutex);
            before = asksEntered;
        }
        run(1.0);
        bool asked;
        {
            std::lock_guard lock(mutex);
            asked = asksEntered > before;
        }
        // A question sent this second may not have reached the hook yet; its answer may already be in.
        if (state && (asked || (!wasOut && state->freshInFlight))) {
            std::unique_lock lock(mutex);
            entered.wait(lock, [&] { return asksEntered > before; });
            asks.push_back(state->waitedSeconds);
        }
        if (!holding()) settleTasks();
    }
    void seconds(int n) {
        for (int i = 0; i < n; ++i) second();
    }
    bool holding() {
        std::lock_guard lock(mutex);
        return holdAnswers;
    }
    void hold() {
        std::lock_guard lock(mutex);
        holdAnswers = true;
    }
    // Held answers go back now and are applied on the main loop.
    void release() {
        letAnswersGo();
        platform::Task::waitAll();
        settle();
    }

    PermissionScreen::ViewState& shownState() const {
        auto* screen = widget->permissionScreen();
        EXPECT_NE(screen, nullptr);
        return *screen->screen().state;
    }
    ChecklistRowWidget* row(const std::string& id) const {
        auto* list = widget->checklist();
        if (!list) return nullptr;
        for (auto* r : list->rows())
            if (r->item().id == id) return r;
        return nullptr;
    }
    // The row's own button, pressed the way a click does.
    void pressRow(const std::string& id) {
        ChecklistRowWidget* r = row(id);
        ASSERT_NE(r, nullptr) << id;
        QAbstractButton* b = r->trailingButton() ? static_cast<QAbstractButton*>(r->trailingButton())
                                                 : static_cast<QAbstractButton*>(r->placeholderButton());
        ASSERT_NE(b, nullptr) << id;
        b->click();
        settleTasks();
    }

    std::unique_ptr<QMPermissionWizardViewWidget> widget;
    std::string restarts;
    int restartCalls = 0;
    bool restartStarts = true;
    int asksEntered = 0;
    std::vector<int> asks;
};

}  // namespace murmelo::test
