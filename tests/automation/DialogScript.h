#pragma once
// Answers the kit's modal dialog cards as the person would, for tests whose other headers may not
// meet the window stand-in's (the card lookup lives in DialogScript.cpp).
#include "QMMenuKit/Dialog.h"

#include <functional>
#include <optional>

namespace murmelo::test {

// Answers the next card with `act` once it is up, recording what it showed. Answers given for several
// dialogs of one action wait their turn: while no card is up (the one before has just closed), the
// answer looks again a moment later on the clock.
void answerNext(std::function<void(QMDialogCard&)> act, std::optional<QMDialogContent>* shown = nullptr);
// Whether a modal card is up now.
bool dialogShowing();

}  // namespace murmelo::test
