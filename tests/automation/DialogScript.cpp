/*
 * Finds the dialog card of the current modal popup panel and answers it once it shows: answerNext
 * posts a first attempt to the main loop, each attempt that finds no card reposts itself 0.01 s
 * later, and after 100 retries the test fails; dialogShowing uses the same lookup.
 */
#include "tests/automation/DialogScript.h"

#include "QMMenuKit/DialogWindows.h"
#include "platform/AppWindow.h"
#include "platform/RunLoop.h"

#include <gtest/gtest.h>

namespace murmelo::test {

namespace {
QMDialogCard* upNow() {
    auto* panel = dynamic_cast<QMPopupPanel*>(platform::AppWindows::modalWindow());
    return panel ? QMDialogWindows::cardOf(*panel) : nullptr;
}

void attempt(std::function<void(QMDialogCard&)> act, std::optional<QMDialogContent>* shown, int triesLeft) {
    QMDialogCard* card = upNow();
    if (!card) {
        if (triesLeft == 0) {
            ADD_FAILURE() << "no dialog came to answer";
            return;
        }
        platform::RunLoop::main().postAfter(0.01, [act, shown, triesLeft] { attempt(act, shown, triesLeft - 1); });
        return;
    }
    if (shown) *shown = card->content();
    act(*card);
}
}  // namespace

void answerNext(std::function<void(QMDialogCard&)> act, std::optional<QMDialogContent>* shown) {
    platform::RunLoop::main().post([act, shown] { attempt(act, shown, 100); });
}

bool dialogShowing() { return upNow() != nullptr; }

}  // namespace murmelo::test
